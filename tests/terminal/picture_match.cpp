/*
 * Loads reference pages from PNG files and counts the pixels in which a terminal screenshot
 * departs from one. The picture's place in the screenshot is not given: the topmost row and
 * leftmost column lit are found in page and screenshot separately, and their difference gives the
 * offset for a pixel-by-pixel comparison. Colour 0 never counts as lit.
 */
#include "tests/terminal/picture_match.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "frontends/terminal/graphics.h"
#include "machine/hardware/surface.h"
#include "tests/png_read.h"

namespace starburst::testing {

namespace {

// Within the rounding of sixel's percent levels.
bool Near(const std::uint8_t* p, Rgb c) {
  // Each channel is judged alone, limits included: a 170 accepts 167 to 173.
  return std::abs(p[0] - c.r) <= 3 && std::abs(p[1] - c.g) <= 3 && std::abs(p[2] - c.b) <= 3;
}

// Lit in one of the colours `present` (colour numbers 1 to 15), and not in
// the terminal's own border, scroll bar or background.
bool Lit(const Shot& shot, int x, int y, const bool present[16]) {
  const std::uint8_t* p = shot.Pixel(x, y);
  for (int c = 1; c < 16; ++c) {
    if (present[c] && Near(p, StandardPalette()[std::size_t(c)])) return true;
  }
  return false;
}

}  // namespace

std::optional<Page> ReadPage(const std::string& path) {
  std::optional<IndexedImage> image = ReadIndexedPng(path);
  // The copy below takes its length from the image alone, so any other size must be refused first.
  if (!image || image->width != kScreenColumns || image->height != kScreenRows) {
    return std::nullopt;
  }
  Page page;
  std::copy(image->indices.begin(), image->indices.end(), page.Data());
  return page;
}

long Mismatches(const Shot& shot, const Page& page, int scale) {
  using terminal::FirstImageRow;
  int firstRow = -1, firstColumn = kScreenColumns;
  for (int y = 0; y < kScreenRows; ++y) {
    for (int x = 0; x < kScreenColumns; ++x) {
      if (page.At({x, y}) == 0) continue;
      if (firstRow < 0) firstRow = y;
      // The leftmost lit pixel may lie below the first lit row, so the search goes on through the
      // whole page.
      firstColumn = std::min(firstColumn, x);
    }
  }
  bool present[16] = {};
  for (int i = 0; i < kPixelsPerPage; ++i) present[page.Data()[i] & 15] = true;
  int shotTop = -1, shotLeft = shot.width;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (!Lit(shot, x, y, present)) continue;
      if (shotTop < 0) shotTop = y;
      shotLeft = std::min(shotLeft, x);
    }
  }
  if (firstRow < 0 || shotTop < 0) return -1;
  // With the page's leftmost lit column at 10, scale 3 and the screenshot's at 50, left is 50 - 30
  // = 20.
  const int left = shotLeft - firstColumn * scale, top = shotTop - FirstImageRow(firstRow, scale);
  const int width = terminal::ImageWidth(scale), height = terminal::ImageHeight(scale);
  if (left < 0 || top < 0 || left + width > shot.width || top + height > shot.height) return -1;
  long wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = StandardPalette()[page.At({x / scale, terminal::PageRowOf(y, scale)})];
      const std::uint8_t* p = shot.Pixel(left + x, top + y);
      // Black pixels are compared too, so a stray lit one inside the picture counts; anything
      // outside it does not.
      wrong += !Near(p, c);
    }
  }
  return wrong;
}

long LitPixels(const Shot& shot) {
  // The figure's colours: the rays' light blue and the rosette's light red.
  bool present[16] = {};
  present[9] = present[12] = true;
  long lit = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) lit += Lit(shot, x, y, present);
  }
  return lit;
}

}  // namespace starburst::testing
