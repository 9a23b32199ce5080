// The screen's data: one page of colour numbers, the palette that gives them
// their colours, and the pixel coordinates that address a page.
#pragma once

#include <array>
#include <cstdint>

namespace starburst {

inline constexpr int kScreenColumns = 320;
inline constexpr int kScreenRows = 200;
inline constexpr int kPixelsPerPage = kScreenColumns * kScreenRows;

struct Rgb {
  std::uint8_t r, g, b;
};
using Palette = std::array<Rgb, 16>;

struct PixelPoint {
  int column;
  int row;
};

// One page's pixels, one colour number a byte, row by row from the top left.
class Page {
 public:
  std::uint8_t At(PixelPoint p) const { return pixels_[Index(p)]; }
  void Set(PixelPoint p, std::uint8_t colour) { pixels_[Index(p)] = colour; }
  void Fill(std::uint8_t colour) { pixels_.fill(colour); }
  const std::uint8_t* Data() const { return pixels_.data(); }
  std::uint8_t* Data() { return pixels_.data(); }
  static int Index(PixelPoint p) { return p.row * kScreenColumns + p.column; }
  bool operator==(const Page& other) const { return pixels_ == other.pixels_; }

 private:
  std::array<std::uint8_t, kPixelsPerPage> pixels_{};
};

// Hands out the visible page's pixels only when someone looks at them.
class PageSource {
 public:
  virtual const Page& VisiblePixels() const = 0;

 protected:
  ~PageSource() = default;
};

}  // namespace starburst
