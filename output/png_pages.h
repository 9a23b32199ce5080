// The pages as indexed-colour PNG images whose pixel indices are the colour
// numbers.
#pragma once

#include <string>

#include "machine/hardware/surface.h"

namespace starburst {

// Nearest-neighbour enlargement of the picture: 1 x 1 keeps it pixel-exact,
// 5 x 6 gives 1600 x 1200, the 4:3 of the original screen.
struct PixelScale {
  int x = 1;
  int y = 1;
};

inline constexpr PixelScale kAspectScale{5, 6};

bool WritePagePng(const std::string& path, const Page& page, const Palette& palette,
                  PixelScale scale, std::string* error);

// Writes DIR/page0.png to DIR/page7.png.
bool WriteAllPages(const std::string& dir, const Surface& surface, PixelScale scale,
                   std::string* error);

}  // namespace starburst
