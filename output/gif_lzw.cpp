#include "output/gif_lzw.h"

#include <algorithm>

namespace starburst {
namespace {

// Sixteen colours: 4-bit codes to start with, then the two control codes.
constexpr int kCodeSize = 4;
constexpr int kColours = 1 << kCodeSize;
constexpr int kClear = kColours, kEnd = kColours + 1, kFirstFree = kColours + 2;
// The table is cleared once it holds this many codes, as giflib clears it.
constexpr int kTableFull = 4095;
constexpr int kLongestCode = 12;
constexpr int kTableCodes = 4096;

}  // namespace

GifLzw::GifLzw()
    : longer_(std::make_unique<std::uint16_t[]>(kTableCodes * kColours)),
      run_(std::make_unique<std::uint16_t[]>(kTableCodes * kColours)) {}

GifLzw::~GifLzw() = default;

void GifLzw::Reset() {
  // Only the codes defined so far have longer codes to forget.
  std::fill_n(longer_.get(), static_cast<std::size_t>(free_) * kColours, 0);
  std::fill_n(run_.get(), static_cast<std::size_t>(free_) * kColours, 0);
  free_ = kFirstFree;
  width_ = kCodeSize + 1;
}

void GifLzw::Put(int code) {
  bits_ |= static_cast<std::uint64_t>(code) << bitCount_;
  bitCount_ += width_;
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
  // The tables start out empty, and each image leaves codes below free_.
  Reset();
  Put(kClear);
  pending_ = -1;
}

bool GifLzw::Emit(int next) {
  Put(pending_);
  if (free_ >= kTableFull) {
    Put(kClear);
    Reset();
    return false;
  }
  // The decoder defines the next code as the pending one and `next`, even
  // when that string has a code already; the table keeps the older one.
  std::uint16_t& longer = longer_[pending_ * kColours + next];
  if (longer == 0) longer = static_cast<std::uint16_t>(free_);
  ++free_;
  return true;
}

void GifLzw::EndCode(int code, int pixel, int at) {
  copy_.push_back({static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(start_)});
  pending_ = code;
  if (!Emit(pixel)) clean_ = false;
  start_ = at;
}

bool GifLzw::Walk(const std::uint8_t* pixels, int count, int across, int from,
                  bool boundary) {
  copy_.clear();
  clean_ = boundary;
  start_ = from;
  const int width = count * across;
  int x = from;
  if (pending_ < 0 || boundary) {
    // A clear here leaves the codes of the row to come valid.
    if (pending_ >= 0) Emit(pixels[from / across]);
    pending_ = pixels[from / across];
    ++x;
  }
  const std::uint16_t* const longer = longer_.get();
  std::uint16_t* const run = run_.get();
  int code = pending_;
  // One pixel more, at image column `at`: a longer code, or the code ends
  // and the pixel starts the next one (false).
  auto step = [&](int pixel, int at) {
    const int next = longer[code * kColours + pixel];
    if (next != 0) {
      code = next;
      return true;
    }
    EndCode(code, pixel, at);
    code = pixel;
    return false;
  };
  // The rest of the page pixel the walk starts in.
  for (; x < width && x % across != 0; ++x) step(pixels[x / across], x);
  if (across == 1) {
    for (; x < width; ++x) step(pixels[x], x);
  } else {
    for (int i = x / across; i < count; ++i) {
      const int pixel = pixels[i];
      const int known = run[code * kColours + pixel];
      if (known != 0) {
        code = known;
        continue;
      }
      // Pixel by pixel, and remembered when no code ended on the way.
      const int before = code;
      bool whole = true;
      for (int k = 0; k < across; ++k) {
        if (!step(pixel, i * across + k)) whole = false;
      }
      if (whole) run[before * kColours + pixel] = static_cast<std::uint16_t>(code);
    }
  }
  pending_ = code;
  copy_.push_back({static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(start_)});
  return clean_;
}

bool GifLzw::Replay(const std::uint8_t* pixels, int count, int across) {
  for (std::size_t i = 0; i < copy_.size(); ++i) {
    const int start = copy_[i].start;
    if (!Emit(pixels[start / across])) {
      // The codes of the row before are gone with the table: the rest of
      // the row is looked up from its pixels.
      pending_ = pixels[start / across];
      Walk(pixels, count, across, start + 1, false);
      return false;
    }
    pending_ = copy_[i].code;
  }
  return true;
}

void GifLzw::Row(const std::uint8_t* pixels, int count, int across, int copies) {
  if (across != runAcross_) {
    std::fill_n(run_.get(), kTableCodes * kColours, 0);
    runAcross_ = across;
  }
  // The first two copies are looked up as giflib would, the second starting
  // a code when more follow; those send its codes again. Sending the first
  // copy's would be cheaper still, but the second finds the longer codes
  // that the first defined, which makes the file a fifth smaller.
  Walk(pixels, count, across, 0, false);
  if (copies < 2) return;
  bool again = Walk(pixels, count, across, 0, copies > 2);
  for (int copy = 2; copy < copies; ++copy) {
    again = again ? Replay(pixels, count, across) : Walk(pixels, count, across, 0, true);
  }
}

void GifLzw::Finish(std::string& out) {
  if (pending_ >= 0) Put(pending_);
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
