// The enlargement on the processor: nearest neighbour to whole factors, then
// bilinear to the picture's size.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <vector>

#include "frontends/layout/layout.h"
#include "frontends/window/picture_cache.h"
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

// Pixels changed at the page's edges, at block edges and in between.
const PixelPoint kChanges[] = {{0, 0},     {319, 199}, {0, 199},  {319, 0},  {15, 7},
                               {16, 8},    {160, 100}, {161, 37}, {47, 120}, {300, 191}};

TEST(PictureScaler, RedrawingWhatAChangeReachesEqualsDrawingAnew) {
  std::vector<std::uint8_t> before = Checkered();
  std::vector<std::uint8_t> after = before;
  for (PixelPoint p : kChanges) after[std::size_t(Page::Index(p))] ^= 9;
  for (auto [w, h] : kSizes) {
    Scaled updated = Scale(before, w, h);
    PictureScaler scaler;
    scaler.Resize(updated.layout);
    for (PixelPoint p : kChanges) {
      PictureScaler::Area area = scaler.OutputOf({p.column, p.row, p.column + 1, p.row + 1});
      scaler.DrawArea(after.data(), kColours.data(), updated.pixels.data(), updated.layout.width,
                       area);
    }
    EXPECT_TRUE(updated.pixels == Scale(after, w, h).pixels) << w << " x " << h;
  }
}

// The cache on SDL's software renderer, which needs no display: the six
// pages shown in turn, each a few dots on, as the drawing shows them, then
// played again unchanged. Every picture equals the page scaled anew, and only
// the first six and the ones with a new colour are drawn whole.
TEST(PictureCache, EveryPictureIsThePageScaledAnew) {
  const PictureLayout layout = LayoutFor(960, 720);
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(target, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  {
    PictureCache cache;
    PictureScaler scaler;
    scaler.Resize(layout);
    std::array<WindowFrame, 6> pages{};
    for (WindowFrame& f : pages) std::copy(kColours.begin(), kColours.end(), f.colours.begin());
    const std::size_t whole = std::size_t(layout.width) * std::size_t(layout.height);
    for (int step = 0; step < 60; ++step) {
      WindowFrame& frame = pages[std::size_t(step % 6)];
      if (step < 42) {
        // A dot on this page, and every eighth step a short line.
        const int c = (step * 37) % 320, r = (step * 53) % 200;
        frame.page[std::size_t(r * 320 + c)] = std::uint8_t(1 + step % 15);
        if (step % 8 == 0) std::memset(&frame.page[std::size_t(r * 320)], 4, 40);
      }
      if (step == 30) frame.colours[4] = 0xFF123456;  // a palette change
      SDL_Texture* picture = cache.PictureFor(renderer, layout, frame);
      ASSERT_NE(picture, nullptr);
      void* pixels = nullptr;
      int pitch = 0;
      ASSERT_EQ(SDL_LockTexture(picture, nullptr, &pixels, &pitch), 0);
      std::vector<std::uint32_t> expected(whole);
      scaler.Draw(frame.page.data(), frame.colours.data(), expected.data(), layout.width);
      bool same = true;
      for (int y = 0; y < layout.height && same; ++y) {
        same = std::memcmp(static_cast<std::uint8_t*>(pixels) + std::ptrdiff_t(y) * pitch,
                           &expected[std::size_t(y) * std::size_t(layout.width)],
                           std::size_t(layout.width) * 4) == 0;
      }
      SDL_UnlockTexture(picture);
      EXPECT_TRUE(same) << "step " << step;
      const bool drawnWhole = step < 6 || step == 30;
      if (step >= 42) {
        EXPECT_EQ(cache.LastWritten(), 0u) << "step " << step;
      } else if (!drawnWhole) {
        EXPECT_LT(cache.LastWritten(), whole / 8) << "step " << step;
      }
    }
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(target);
}

// The picture drawn straight into a surface, as on SDL's software renderer:
// the six pages shown in turn, each a few dots on, every frame over the one
// before, with the host's lines drawn over one frame and a palette change.
// The surface always equals the whole picture drawn anew (enlarged by whole
// factors beyond the largest kept picture, black around it), and a frame
// that changes a few dots writes a small part of it.
TEST(SurfacePicture, EveryFrameEqualsThePictureDrawnAnew) {
  // Bars beside and below, below twice the page's size, and a drawable
  // beyond the largest kept picture.
  const std::pair<int, int> sizes[] = {{1000, 700}, {500, 420}, {2900, 2200}};
  for (auto [w, h] : sizes) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(SurfacePicture::Takes(surface));
    SDL_FillRect(surface, nullptr, 0xFF00FF00);  // what a new window surface may hold
    const CappedPicture capped = CapPicture(w, h);
    ASSERT_EQ(capped.times > 1, w > 2880) << w << " x " << h;
    PictureScaler kept;
    kept.Resize(capped.kept);
    SurfacePicture picture;
    std::array<WindowFrame, 6> pages{};
    const std::vector<std::uint8_t> checkered = Checkered();
    for (WindowFrame& f : pages) {
      std::copy(kColours.begin(), kColours.end(), f.colours.begin());
      std::copy(checkered.begin(), checkered.end(), f.page.begin());
    }
    const WindowFrame* held = nullptr;
    SDL_Rect overlaid{};
    const std::size_t whole = std::size_t(capped.shown.width) * std::size_t(capped.shown.height);
    for (int step = 0; step < 24; ++step) {
      WindowFrame& frame = pages[std::size_t(step % 6)];
      const int c = (step * 37) % 320, r = (step * 53) % 200;
      frame.page[std::size_t(r * 320 + c)] = std::uint8_t(1 + step % 15);
      if (step % 8 == 0) std::memset(&frame.page[std::size_t(r * 320)], 4, 40);
      if (step == 14) frame.colours[4] = 0xFF123456;
      const bool sameColours = held != nullptr && held->colours == frame.colours;
      std::vector<SDL_Rect> written;
      picture.Draw(surface, capped, frame, sameColours ? held : nullptr,
                   sameColours ? overlaid : SDL_Rect{}, &written);
      overlaid = {};
      if (step == 9) {
        // Lines over the picture and a bar, drawn as the overlay would.
        overlaid = {capped.shown.x - 5, capped.shown.y + capped.shown.height / 2, 60, 30};
        SDL_FillRect(surface, &overlaid, 0xFFFFFFFF);
      } else {
        std::vector<std::uint32_t> scaled(std::size_t(capped.kept.width) * capped.kept.height);
        kept.Draw(frame.page.data(), frame.colours.data(), scaled.data(), capped.kept.width);
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
          const auto* row = reinterpret_cast<const std::uint32_t*>(
              static_cast<const std::uint8_t*>(surface->pixels) + std::ptrdiff_t(y) * surface->pitch);
          for (int x = 0; x < w; ++x) {
            const int px = x - capped.shown.x, py = y - capped.shown.y;
            const bool in = px >= 0 && py >= 0 && px < capped.shown.width && py < capped.shown.height;
            const std::uint32_t want =
                in ? scaled[std::size_t(py / capped.times) * capped.kept.width + px / capped.times]
                   : 0xFF000000u;
            wrong += row[x] != want;
          }
        }
        EXPECT_EQ(wrong, 0) << w << " x " << h << ", step " << step;
      }
      if (sameColours) {
        EXPECT_LT(picture.LastWritten(), whole / 8) << w << " x " << h << ", step " << step;
      }
      held = &frame;
    }
    SDL_FreeSurface(surface);
  }
}

// The runs cover exactly the pixels that differ, one row high each.
TEST(SurfacePicture, ChangedRunsCoverWhatDiffers) {
  std::vector<std::uint8_t> before = Checkered();
  std::vector<std::uint8_t> after = before;
  for (PixelPoint p : kChanges) after[std::size_t(Page::Index(p))] ^= 9;
  after[50 * 320 + 100] ^= 1, after[50 * 320 + 103] ^= 1;  // two pixels apart: one run
  std::vector<std::uint8_t> covered(kPixelsPerPage);
  const std::vector<PictureScaler::Area> runs = ChangedRuns(before.data(), after.data());
  for (const PictureScaler::Area& a : runs) {
    EXPECT_EQ(a.y1, a.y0 + 1);
    for (int x = a.x0; x < a.x1; ++x) covered[std::size_t(a.y0 * 320 + x)] = 1;
  }
  int missed = 0, extra = 0;
  for (int i = 0; i < kPixelsPerPage; ++i) {
    missed += before[std::size_t(i)] != after[std::size_t(i)] && !covered[std::size_t(i)];
    extra += covered[std::size_t(i)] && before[std::size_t(i)] == after[std::size_t(i)];
  }
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(extra, 2);  // the gap inside the one run
  EXPECT_EQ(runs.size(), std::size(kChanges) + 1);
  EXPECT_TRUE(ChangedRuns(before.data(), before.data()).empty());
}

}  // namespace
}  // namespace starburst
