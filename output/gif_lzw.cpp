#include "output/gif_lzw.h"

#include <algorithm>

namespace starburst {
namespace {

// Sixteen colours: 4-bit codes to start with, then the two control codes.
constexpr int kCodeSize = 4;
constexpr int kColours = 1 << kCodeSize;
constexpr int kClear = kColours, kEnd = kColours + 1, kFirstFree = kColours + 2;
constexpr int kLongestCode = 12;
constexpr int kTableCodes = 1 << kLongestCode;
// giflib clears the table once it holds this many codes, one short of full.
constexpr int kGiflibFull = kTableCodes - 1;
// The base of a string that is one colour repeated.
constexpr int kEmpty = kTableCodes;
// Every chain's room doubles from 2 as it grows, so the pool holds less than
// 2 entries a chain plus 4 a code: under 25,000.
constexpr int kPoolSize = 1 << 15;
// A full table is judged by the pixels its last this many codes covered, and
// cleared once they cost this many times the bits a pixel that filling it
// did. A kept table nearly always codes the rest of a frame of the run
// better than a fresh one, which has to learn its long runs again: so it is
// cleared only when the picture has plainly changed its character.
constexpr int kWindowCodes = 1024;
constexpr int kWorseBy = 3;

}  // namespace

GifLzw::GifLzw(Clear clear)
    : clear_(clear),
      base_(std::make_unique<std::uint16_t[]>(kTableCodes)),
      tailLength_(std::make_unique<std::uint16_t[]>(kTableCodes)),
      tail_(std::make_unique<std::uint8_t[]>(kTableCodes)),
      chainOf_(std::make_unique<std::uint16_t[]>((kTableCodes + 1) * kColours)),
      pool_(std::make_unique<std::uint16_t[]>(kPoolSize)),
      pixelsOf_(std::make_unique<std::uint16_t[]>(kTableCodes)) {
  chains_.reserve(kTableCodes + kColours);
}

GifLzw::~GifLzw() = default;

GifLzw::Chain* GifLzw::ChainOf(int base, int colour) {
  const int index = chainOf_[base * kColours + colour];
  return index != 0 ? &chains_[index - 1] : nullptr;
}

void GifLzw::Reset() {
  for (const Chain& chain : chains_) chainOf_[chain.key] = 0;
  chains_.clear();
  poolUsed_ = 0;
  // Each colour alone is its own code, the first of its chain.
  for (int c = 0; c < kColours; ++c) {
    base_[c] = kEmpty;
    tail_[c] = static_cast<std::uint8_t>(c);
    tailLength_[c] = 1;
    pixelsOf_[c] = 1;
    const auto key = static_cast<std::uint32_t>(kEmpty * kColours + c);
    chains_.push_back({key, static_cast<std::uint16_t>(poolUsed_), 1, 2});
    chainOf_[key] = static_cast<std::uint16_t>(chains_.size());
    pool_[poolUsed_] = static_cast<std::uint16_t>(c);
    poolUsed_ += 2;
  }
  free_ = kFirstFree;
  width_ = kCodeSize + 1;
  bitsSent_ = pixelsSent_ = 0;
  fillBits_ = fillPixels_ = 0;
  windowPixels_ = 0;
  windowCodes_ = 0;
}

void GifLzw::Put(int code) {
  bits_ |= static_cast<std::uint64_t>(code) << bitCount_;
  bitCount_ += width_;
  bitsSent_ += width_;
  if (bitCount_ >= 32) {
    const char word[4] = {static_cast<char>(bits_), static_cast<char>(bits_ >> 8),
                          static_cast<char>(bits_ >> 16), static_cast<char>(bits_ >> 24)};
    bytes_.append(word, 4);
    bits_ >>= 32;
    bitCount_ -= 32;
  }
  // The decoder widens its codes once the next code to be defined needs it.
  if (free_ >= 1 << width_ && width_ < kLongestCode) ++width_;
}

void GifLzw::Start() {
  bytes_.clear();
  bits_ = 0;
  bitCount_ = 0;
  Reset();
  Put(kClear);
  code_ = -1;
}

void GifLzw::Define(int code, int colour) {
  // The string is new, so its chain holds exactly the codes up to `code`.
  int base = code, length = 0;
  if (tail_[code] == colour) {
    base = base_[code];
    length = tailLength_[code];
  }
  Chain* chain = ChainOf(base, colour);
  if (chain == nullptr) {
    const auto key = static_cast<std::uint32_t>(base * kColours + colour);
    chains_.push_back({key, static_cast<std::uint16_t>(poolUsed_), 0, 2});
    chainOf_[key] = static_cast<std::uint16_t>(chains_.size());
    poolUsed_ += 2;
    chain = &chains_.back();
  } else if (chain->length == chain->room) {
    // Moved to the end of the pool with twice the room.
    std::copy_n(&pool_[chain->at], chain->length, &pool_[poolUsed_]);
    chain->at = static_cast<std::uint16_t>(poolUsed_);
    chain->room = static_cast<std::uint16_t>(chain->room * 2);
    poolUsed_ += chain->room;
  }
  const int added = free_++;
  pool_[chain->at + chain->length++] = static_cast<std::uint16_t>(added);
  base_[added] = static_cast<std::uint16_t>(base);
  tail_[added] = static_cast<std::uint8_t>(colour);
  tailLength_[added] = static_cast<std::uint16_t>(length + 1);
  pixelsOf_[added] = static_cast<std::uint16_t>(pixelsOf_[code] + 1);
}

void GifLzw::Emit(int next) {
  Put(code_);
  pixelsSent_ += pixelsOf_[code_];
  if (clear_ == Clear::kAtOnce) {
    if (free_ >= kGiflibFull) {
      Put(kClear);
      Reset();
    } else {
      // The decoder defines the next code as this one and `next`.
      Define(code_, next);
    }
    return;
  }
  if (free_ < kTableCodes) {
    Define(code_, next);
    if (free_ == kTableCodes) {
      fillBits_ = bitsSent_;
      fillPixels_ = pixelsSent_;
    }
    return;
  }
  // Full: every code now takes the longest width.
  windowPixels_ += pixelsOf_[code_];
  if (++windowCodes_ < kWindowCodes) return;
  if (static_cast<long long>(kLongestCode) * kWindowCodes * fillPixels_ >
      kWorseBy * fillBits_ * windowPixels_) {
    Put(kClear);
    Reset();
    return;
  }
  windowPixels_ = 0;
  windowCodes_ = 0;
}

void GifLzw::Run(int colour, int length) {
  if (code_ < 0) {
    code_ = colour;
    --length;
  }
  while (length > 0) {
    // The code's string is `base` followed by `have` pixels of this colour.
    int base = code_, have = 0;
    if (tail_[code_] == colour) {
      base = base_[code_];
      have = tailLength_[code_];
    }
    const Chain* chain = ChainOf(base, colour);
    const int more = chain != nullptr ? chain->length - have : 0;
    if (more >= length) {
      code_ = pool_[chain->at + have + length - 1];
      return;
    }
    if (more > 0) {
      code_ = pool_[chain->at + chain->length - 1];
      length -= more;
    }
    // The next pixel is one the code cannot take: it starts the next code.
    Emit(colour);
    code_ = colour;
    --length;
  }
}

void GifLzw::Row(const std::uint8_t* pixels, int count, int across, int copies) {
  runs_.clear();
  for (int i = 0; i < count;) {
    int j = i + 1;
    while (j < count && pixels[j] == pixels[i]) ++j;
    runs_.push_back({pixels[i], (j - i) * across});
    i = j;
  }
  for (int copy = 0; copy < copies; ++copy) {
    for (const auto& [colour, length] : runs_) Run(colour, length);
  }
}

void GifLzw::Finish(std::string& out) {
  if (code_ >= 0) Put(code_);
  Put(kEnd);
  while (bitCount_ > 0) {
    bytes_ += static_cast<char>(bits_);
    bits_ >>= 8;
    bitCount_ -= 8;
  }
  bitCount_ = 0;
  bits_ = 0;
  out += static_cast<char>(kCodeSize);
  for (std::size_t at = 0; at < bytes_.size(); at += 255) {
    const std::size_t length = std::min<std::size_t>(255, bytes_.size() - at);
    out += static_cast<char>(length);
    out.append(bytes_, at, length);
  }
  out += '\0';
}

}  // namespace starburst
