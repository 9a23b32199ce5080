#include <gtest/gtest.h>
#include <sixel/sixel.h>

#include <cstdlib>
#include <random>

#include "machine/hardware/surface.h"
#include "frontends/terminal/cells.h"
#include "frontends/terminal/graphics.h"

namespace starburst::terminal {
namespace {

struct LayoutCase {
  int columns, rows;
  Layout expected;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, CentreThePicture) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(LayoutFor(c.columns, c.rows), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, Layouts,
    ::testing::Values(
        // From 160 x 50 cells on, one dot a pixel.
        LayoutCase{160, 50, {320, 200, 160, 50, 0, 0}},
        LayoutCase{171, 55, {320, 200, 160, 50, 5, 2}},
        // Smaller: 4:3 in square dots, as large as fits.
        LayoutCase{80, 24, {128, 96, 64, 24, 8, 0}},
        LayoutCase{40, 10, {53, 40, 27, 10, 6, 0}},
        LayoutCase{159, 60, {267, 200, 134, 50, 12, 5}},
        LayoutCase{200, 49, {261, 196, 131, 49, 34, 0}}));

int RaisedDots(const std::vector<Cell>& cells) {
  int n = 0;
  for (const Cell& c : cells) n += __builtin_popcount(c.dots);
  return n;
}

// Any one lit pixel raises exactly one dot, whatever the scale: none vanishes.
TEST(Braille, EveryLitPixelRaisesADot) {
  std::mt19937 random(7);
  for (auto [columns, rows] : {std::pair{160, 50}, {80, 24}, {40, 10}, {13, 4}, {159, 49}}) {
    const Layout layout = LayoutFor(columns, rows);
    std::vector<Cell> cells;
    for (int i = 0; i < 400; ++i) {
      // The corners first, then anywhere.
      const PixelPoint p = i < 4 ? PixelPoint{i % 2 * 319, i / 2 * 199}
                                 : PixelPoint{int(random() % 320), int(random() % 200)};
      Page page;
      page.Set(p, 9);
      RenderBraille(page, layout, cells);
      ASSERT_EQ(RaisedDots(cells), 1) << columns << "x" << rows << " pixel " << p.column << ","
                                      << p.row;
    }
  }
}

TEST(Braille, OnePixelADotAtFullSize) {
  const Layout layout = LayoutFor(160, 50);
  Page page;
  page.Set({3, 6}, 9);  // cell (1, 1), dot column 1, dot row 2
  std::vector<Cell> cells;
  RenderBraille(page, layout, cells);
  EXPECT_EQ(cells[160 + 1], (Cell{0x20, 9}));
  EXPECT_EQ(RaisedDots(cells), 1);
}

TEST(Braille, ACellOfBothColoursTakesTheHigherNumber) {
  Page page;
  page.Set({0, 0}, 12);
  page.Set({1, 3}, 9);
  std::vector<Cell> cells;
  RenderBraille(page, LayoutFor(160, 50), cells);
  EXPECT_EQ(cells[0], (Cell{0x01 | 0x80, 12}));
}

TEST(Colours, FollowWhatTheTerminalAnnounces) {
  EXPECT_EQ(ColourDepthFrom("truecolor", "xterm"), ColourDepth::kTrue);
  EXPECT_EQ(ColourDepthFrom("24bit", nullptr), ColourDepth::kTrue);
  EXPECT_EQ(ColourDepthFrom(nullptr, "xterm-256color"), ColourDepth::k256);
  EXPECT_EQ(ColourDepthFrom("", "xterm"), ColourDepth::kAnsi16);
  EXPECT_EQ(ColourDepthFrom(nullptr, nullptr), ColourDepth::kAnsi16);
}

TEST(Colours, PickTheNearestOfEachSet) {
  const Palette& palette = StandardPalette();
  auto text = [&](ColourDepth depth, int colour) {
    std::string out;
    AppendColour(out, depth, palette, colour, false);
    return out;
  };
  EXPECT_EQ(text(ColourDepth::kTrue, 9), "\x1b[38;2;85;85;255m");
  EXPECT_EQ(text(ColourDepth::k256, 12), "\x1b[38;5;203m");  // 255, 95, 95
  EXPECT_EQ(text(ColourDepth::kAnsi16, 9), "\x1b[94m");      // bright blue
  EXPECT_EQ(text(ColourDepth::kAnsi16, 12), "\x1b[91m");     // bright red
  EXPECT_EQ(text(ColourDepth::kAnsi16, 6), "\x1b[33m");      // brown as yellow
}

// A frame writes only the cells that changed since the one before.
TEST(CellScreen, WritesOnlyChangedCells) {
  const Layout layout = LayoutFor(160, 50);
  const Palette& palette = StandardPalette();
  Page page;
  page.Set({100, 100}, 9);
  std::vector<Cell> cells;
  RenderBraille(page, layout, cells);
  CellScreen screen;
  std::string first, same, changed;
  screen.Draw(cells, layout, ColourDepth::kTrue, palette, first);
  EXPECT_GT(first.size(), 8000u);  // every cell of the first frame
  screen.Draw(cells, layout, ColourDepth::kTrue, palette, same);
  EXPECT_EQ(same, "");
  page.Set({200, 40}, 12);
  RenderBraille(page, layout, cells);
  screen.Draw(cells, layout, ColourDepth::kTrue, palette, changed);
  EXPECT_EQ(changed, "\x1b[11;101H\x1b[48;2;0;0;0m\x1b[38;2;255;85;85m\xe2\xa0\x81\x1b[0m");
}

// The sixel image holds the page's pixels exactly, each repeated `scale`
// times: decoded again, no pixel is blurred or lost.
TEST(Sixel, IsPixelExact) {
  Page page;
  std::mt19937 random(3);
  for (int i = 0; i < 500; ++i) {
    page.Set({int(random() % 320), int(random() % 200)}, i % 2 ? 9 : 12);
  }
  for (int scale : {1, 2, 3}) {
    std::string sixel;
    AppendSixel(page, StandardPalette(), scale, sixel);
    unsigned char *pixels = nullptr, *palette = nullptr;
    int width = 0, height = 0, colours = 0;
    ASSERT_EQ(sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()), int(sixel.size()),
                               &pixels, &width, &height, &palette, &colours, nullptr),
              SIXEL_OK);
    ASSERT_EQ(width, 320 * scale);
    ASSERT_EQ(height, 200 * scale);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        wrong += pixels[y * width + x] != page.At({x / scale, y / scale});
      }
    }
    EXPECT_EQ(wrong, 0) << "scale " << scale;
    std::free(pixels);
    std::free(palette);
  }
}

TEST(Graphics, FollowsWhatTheEnvironmentAnnounces) {
  EXPECT_EQ(GraphicsFrom({"xterm-256color", nullptr, "3"}), GraphicsKind::kKitty);
  EXPECT_EQ(GraphicsFrom({"xterm-kitty", nullptr, nullptr}), GraphicsKind::kKitty);
  EXPECT_EQ(GraphicsFrom({"foot", nullptr, nullptr}), GraphicsKind::kSixel);
  EXPECT_EQ(GraphicsFrom({"xterm-256color", "tmux", nullptr}), GraphicsKind::kNone);
  EXPECT_EQ(GraphicsFrom({nullptr, nullptr, nullptr}), GraphicsKind::kNone);
  EXPECT_EQ(WholeScale(640, 400), 2);
  EXPECT_EQ(WholeScale(1000, 399), 1);
  EXPECT_EQ(WholeScale(319, 1000), 0);
}

struct ReplyCase {
  std::string text;
  bool sixel;
  std::size_t begin, end;  // where the reply stands; end 0: no whole reply
};

class AttributeReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(AttributeReplies, TellSixel) {
  const ReplyCase& c = GetParam();
  std::size_t begin = 9, end = 9;
  EXPECT_EQ(RepliesSixel(c.text, &begin, &end), c.sixel);
  EXPECT_EQ(end, c.end);
  if (c.end != 0) {
    EXPECT_EQ(begin, c.begin);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, AttributeReplies,
    ::testing::Values(ReplyCase{"\x1b[?62;4;22c", true, 0, 11},
                      ReplyCase{"x\x1b[?1;2c", false, 1, 8},   // a key typed first
                      ReplyCase{"\x1b[?64;44;4c", true, 0, 11},
                      ReplyCase{"\x1b[?62;14c", false, 0, 9},
                      ReplyCase{"\x1b[?62;4", false, 0, 0},     // not complete yet
                      ReplyCase{"\x1b[A", false, 0, 0}, ReplyCase{"", false, 0, 0}));

}  // namespace
}  // namespace starburst::terminal
