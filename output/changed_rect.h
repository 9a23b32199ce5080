// Where two pictures of the screen differ.
#pragma once

#include <algorithm>
#include <cstring>

#include "machine/hardware/frontend.h"

namespace starburst {

// Columns x0 to x1 and rows y0 to y1 of the page, ends excluded.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

inline constexpr PixelRect kWholeScreen{0, 0, kScreenColumns, kScreenRows};

// The smallest rectangle that holds every pixel in which `a` and `b` differ;
// empty when they are the same.
inline PixelRect ChangedRect(const Page& a, const Page& b) {
  PixelRect r{kScreenColumns, kScreenRows, 0, 0};
  for (int row = 0; row < kScreenRows; ++row) {
    const std::uint8_t* p = a.Data() + row * kScreenColumns;
    const std::uint8_t* q = b.Data() + row * kScreenColumns;
    if (std::memcmp(p, q, kScreenColumns) == 0) continue;
    int left = 0, right = kScreenColumns;
    while (p[left] == q[left]) ++left;
    while (p[right - 1] == q[right - 1]) --right;
    r.y0 = std::min(r.y0, row);
    r.y1 = row + 1;
    r.x0 = std::min(r.x0, left);
    r.x1 = std::max(r.x1, right);
  }
  if (r.x1 == 0) return PixelRect{};
  return r;
}

}  // namespace starburst
