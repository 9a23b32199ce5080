// The enlargement on the processor: nearest neighbour to whole factors, then
// bilinear to the picture's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "frontends/window/layout.h"
#include "frontends/window/scaler.h"

namespace starburst {
namespace {

constexpr std::array<std::uint32_t, 16> kColours = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA,
    0xFFAA5500, 0xFFAAAAAA, 0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
    0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};

struct Scaled {
  PictureLayout layout;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[std::size_t(y) * layout.width + x]; }
};

Scaled Scale(const std::vector<std::uint8_t>& page, int drawableWidth, int drawableHeight) {
  Scaled s{LayoutFor(drawableWidth, drawableHeight), {}};
  PictureScaler scaler;
  scaler.Resize(s.layout);
  s.pixels.resize(std::size_t(s.layout.width) * s.layout.height);
  scaler.Draw(page.data(), kColours.data(), s.pixels.data(), s.layout.width);
  return s;
}

// A page where neighbouring pixels never share a colour.
std::vector<std::uint8_t> Checkered() {
  std::vector<std::uint8_t> page(kPixelsPerPage);
  for (int r = 0; r < 200; ++r) {
    for (int c = 0; c < 320; ++c) page[std::size_t(r) * 320 + c] = std::uint8_t((c + 3 * r) % 16);
  }
  return page;
}

// From twice the page's size up; just above it, the smoothing step shrinks
// nearly by half and every output pixel mixes two page pixels.
const std::pair<int, int> kSizes[] = {{960, 720},   {1000, 800},  {640, 480},  {1366, 768},
                                      {1920, 1080}, {700, 500},   {1600, 1200}, {2880, 1800}};

TEST(PictureScaler, EveryPagePixelShowsItsColourAtTheCentreOfItsPlace) {
  std::vector<std::uint8_t> page = Checkered();
  for (auto [w, h] : kSizes) {
    Scaled s = Scale(page, w, h);
    int wrong = 0;
    for (int r = 0; r < 200; ++r) {
      for (int c = 0; c < 320; ++c) {
        int x = int((c + 0.5) * s.layout.width / 320);
        int y = int((r + 0.5) * s.layout.height / 200);
        wrong += s.At(x, y) != kColours[page[std::size_t(r) * 320 + c]];
      }
    }
    EXPECT_EQ(wrong, 0) << w << " x " << h;
  }
}

TEST(PictureScaler, WholeFactorsGiveNearestNeighbourExactly) {
  std::vector<std::uint8_t> page = Checkered();
  Scaled s = Scale(page, 1600, 1200);  // 5 x 6
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1600; ++x) {
      ASSERT_EQ(s.At(x, y), kColours[page[std::size_t(y / 6) * 320 + x / 5]]) << x << "," << y;
    }
  }
}

// Single dots stay crisp and evenly sized: wherever a dot lies, the run of
// pixels in its exact colour is as wide as anywhere else, give or take one.
TEST(PictureScaler, SingleDotsAreEvenlySizedAtEverySize) {
  for (auto [w, h] : kSizes) {
    std::vector<std::uint8_t> page(kPixelsPerPage, 0);
    for (int c = 1; c < 320; c += 2) page[100 * 320 + c] = 15;
    for (int r = 1; r < 200; r += 2) page[std::size_t(r) * 320 + 100] = 15;
    Scaled s = Scale(page, w, h);
    const int row = int(100.5 * s.layout.height / 200);
    const int column = int(100.5 * s.layout.width / 320);
    // The lengths of the runs of the dots' colour along a line of `count`
    // pixels.
    auto runs = [&](int count, auto pixel) {
      std::vector<int> lengths;
      for (int run = 0, i = 0; i <= count; ++i) {
        if (i < count && pixel(i) == kColours[15]) {
          ++run;
        } else if (run > 0) {
          lengths.push_back(run);
          run = 0;
        }
      }
      return lengths;
    };
    const std::vector<int> widths = runs(s.layout.width, [&](int x) { return s.At(x, row); });
    const std::vector<int> heights =
        runs(s.layout.height, [&](int y) { return s.At(column, y); });
    ASSERT_EQ(widths.size(), 160u) << w << " x " << h;
    ASSERT_EQ(heights.size(), 100u) << w << " x " << h;
    auto [minW, maxW] = std::minmax_element(widths.begin(), widths.end());
    auto [minH, maxH] = std::minmax_element(heights.begin(), heights.end());
    EXPECT_LE(*maxW - *minW, 1) << w << " x " << h;
    EXPECT_LE(*maxH - *minH, 1) << w << " x " << h;
  }
}

}  // namespace
}  // namespace starburst
