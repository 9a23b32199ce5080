#include "output/gif_lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
      tail_(std::make_unique<std::uint8_t[]>(kTableCodes)),
      tailLength_(std::make_unique<std::uint16_t[]>(kTableCodes)),
      chainOf_(std::make_unique<std::uint16_t[]>(kTableCodes)),
      pixelsOf_(std::make_unique<std::uint16_t[]>(kTableCodes)),
      longer_(std::make_unique<std::uint16_t[]>(kTableCodes * kColours)),
      pool_(std::make_unique<std::uint16_t[]>(kPoolSize)) {
  chains_.reserve(kTableCodes);
  longerSet_.reserve(kTableCodes);
}

GifLzw::~GifLzw() = default;

int GifLzw::NewChain() {
  chains_.push_back({static_cast<std::uint16_t>(poolUsed_), 0, 2});
  poolUsed_ += 2;
  return static_cast<int>(chains_.size()) - 1;
}

void GifLzw::Reset() {
  for (std::uint32_t entry : longerSet_) longer_[entry] = 0;
  longerSet_.clear();
  chains_.clear();
  poolUsed_ = 0;
  // Each colour alone is its own code, the first of its chain.
  for (int c = 0; c < kColours; ++c) {
    const int chain = NewChain();
    pool_[chains_[chain].at] = static_cast<std::uint16_t>(c);
    chains_[chain].length = 1;
    tail_[c] = static_cast<std::uint8_t>(c);
    tailLength_[c] = 1;
    chainOf_[c] = static_cast<std::uint16_t>(chain);
    pixelsOf_[c] = 1;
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
  const int added = free_++;
  // The string is new: it starts a chain, or comes next in its code's.
  int index = 0, length = 0;
  if (tail_[code] == colour) {
    index = chainOf_[code];
    length = tailLength_[code];
  } else {
    index = NewChain();
    const std::uint32_t entry = static_cast<std::uint32_t>(code * kColours + colour);
    longer_[entry] = static_cast<std::uint16_t>(added);
    longerSet_.push_back(entry);
  }
  Chain& chain = chains_[index];
  if (chain.length == chain.room) {
    // Moved to the end of the pool with twice the room.
    std::copy_n(&pool_[chain.at], chain.length, &pool_[poolUsed_]);
    chain.at = static_cast<std::uint16_t>(poolUsed_);
    chain.room = static_cast<std::uint16_t>(chain.room * 2);
    poolUsed_ += chain.room;
  }
  pool_[chain.at + chain.length++] = static_cast<std::uint16_t>(added);
  tail_[added] = static_cast<std::uint8_t>(colour);
  tailLength_[added] = static_cast<std::uint16_t>(length + 1);
  chainOf_[added] = static_cast<std::uint16_t>(index);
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
    if (tail_[code_] != colour) {
      const int next = longer_[code_ * kColours + colour];
      if (next == 0) {
        // A pixel the code cannot take starts the next code.
        Emit(colour);
        code_ = colour;
      } else {
        code_ = next;
      }
      --length;
      continue;
    }
    // The code's chain holds its string with 1, 2, ... pixels of this
    // colour at the end; the code has `have` of them.
    const Chain& chain = chains_[chainOf_[code_]];
    const int have = tailLength_[code_];
    const int more = chain.length - have;
    if (more >= length) {
      code_ = pool_[chain.at + have + length - 1];
      return;
    }
    code_ = pool_[chain.at + chain.length - 1];
    length -= more;
    Emit(colour);
    code_ = colour;
    --length;
  }
}

namespace {

// Where the run of `pixels[from]`'s colour ends, eight pixels at a time.
int RunEnd(const std::uint8_t* pixels, int from, int count) {
  const std::uint8_t colour = pixels[from];
  int end = from + 1;
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t all = 0x0101010101010101ULL * colour;
    for (; end + 8 <= count; end += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, pixels + end, sizeof eight);
      // The lowest differing byte is the first pixel of another colour.
      if (const std::uint64_t differ = eight ^ all; differ != 0) {
        return end + std::countr_zero(differ) / 8;
      }
    }
  }
  while (end < count && pixels[end] == colour) ++end;
  return end;
}

}  // namespace

void GifLzw::Row(const std::uint8_t* pixels, int count, int across, int copies) {
  runs_.clear();
  for (int i = 0; i < count;) {
    const int end = RunEnd(pixels, i, count);
    runs_.push_back({pixels[i], (end - i) * across});
    i = end;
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
