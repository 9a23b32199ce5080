// The rectangle in which two pages differ: what a recording or a terminal
// image needs to send again when the screen changes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "machine/hardware/page.h"

namespace starburst {

// Columns [x0, x1) of rows [y0, y1).
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0; }
};

// The smallest rectangle that holds every pixel in which `a` and `b` differ;
// empty (all zero) when the pages are the same.
inline PixelRect ChangedRect(const Page& a, const Page& b) {
  PixelRect r{kScreenColumns, kScreenRows, 0, 0};
  for (int y = 0; y < kScreenRows; ++y) {
    const std::uint8_t* p = a.Data() + y * kScreenColumns;
    const std::uint8_t* q = b.Data() + y * kScreenColumns;
    if (std::memcmp(p, q, kScreenColumns) == 0) continue;
    int left = 0, right = kScreenColumns;
    while (p[left] == q[left]) ++left;
    while (p[right - 1] == q[right - 1]) --right;
    r.x0 = std::min(r.x0, left);
    r.x1 = std::max(r.x1, right);
    r.y0 = std::min(r.y0, y);
    r.y1 = y + 1;
  }
  if (r.Empty()) return PixelRect{};
  return r;
}

}  // namespace starburst
