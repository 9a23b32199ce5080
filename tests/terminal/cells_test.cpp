#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "machine/hardware/surface.h"
#include "frontends/terminal/cells.h"

namespace starburst::terminal {
namespace {

struct LayoutCase {
  int columns, rows;
  Layout expected;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, CentreThePicture) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(LayoutFor(c.columns, c.rows, c.expected.text), c.expected);
}

constexpr TextCells kBlocks = TextCells::kBlocks;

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
        LayoutCase{200, 49, {261, 196, 131, 49, 34, 0}},
        // Blocks: dots twice as tall as wide, 4:3 at every size; every
        // column a dot from 160 x 60 cells on.
        LayoutCase{160, 60, {320, 120, 160, 60, 0, 0, kBlocks}},
        LayoutCase{200, 70, {320, 120, 160, 60, 20, 5, kBlocks}},
        LayoutCase{80, 24, {128, 48, 64, 24, 8, 0, kBlocks}},
        LayoutCase{40, 40, {80, 30, 40, 15, 0, 12, kBlocks}}));

int RaisedDots(const std::vector<Cell>& cells) {
  int n = 0;
  for (const Cell& c : cells) n += __builtin_popcount(c.dots);
  return n;
}

// Any one lit pixel raises exactly one dot, whatever the scale: none vanishes.
TEST(Braille, EveryLitPixelRaisesADot) {
  std::mt19937 random(7);
  for (auto [columns, rows] : {std::pair{160, 50}, {80, 24}, {40, 10}, {13, 4}, {159, 49}}) {
   for (TextCells text : {TextCells::kBraille, kBlocks}) {
    const Layout layout = LayoutFor(columns, rows, text);
    std::vector<Cell> cells;
    for (int i = 0; i < 400; ++i) {
      // The corners first, then anywhere.
      const PixelPoint p = i < 4 ? PixelPoint{i % 2 * 319, i / 2 * 199}
                                 : PixelPoint{int(random() % 320), int(random() % 200)};
      Page page;
      page.Set(p, 9);
      RenderCells(page, layout, cells);
      ASSERT_EQ(RaisedDots(cells), 1) << columns << "x" << rows << " pixel " << p.column << ","
                                      << p.row;
    }
   }
  }
}

TEST(Braille, OnePixelADotAtFullSize) {
  const Layout layout = LayoutFor(160, 50);
  Page page;
  page.Set({3, 6}, 9);  // cell (1, 1), dot column 1, dot row 2
  std::vector<Cell> cells;
  RenderCells(page, layout, cells);
  EXPECT_EQ(cells[160 + 1], (Cell{0x20, 9}));
  EXPECT_EQ(RaisedDots(cells), 1);
}

TEST(Braille, ACellOfBothColoursTakesTheHigherNumber) {
  Page page;
  page.Set({0, 0}, 12);
  page.Set({1, 3}, 9);
  std::vector<Cell> cells;
  RenderCells(page, LayoutFor(160, 50), cells);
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
    AppendColour(out, depth, palette, colour, Layer::kForeground);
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
  RenderCells(page, layout, cells);
  CellScreen screen;
  std::string first, same, changed;
  screen.Draw(cells, layout, ColourDepth::kTrue, palette, first);
  EXPECT_GT(first.size(), 8000u);  // every cell of the first frame
  screen.Draw(cells, layout, ColourDepth::kTrue, palette, same);
  EXPECT_EQ(same, "");
  page.Set({200, 40}, 12);
  RenderCells(page, layout, cells);
  screen.Draw(cells, layout, ColourDepth::kTrue, palette, changed);
  EXPECT_EQ(changed, "\x1b[11;101H\x1b[48;2;0;0;0m\x1b[38;2;255;85;85m\xe2\xa0\x81\x1b[0m");
}

// The first frame clears the screen to black, so that the bands beside the
// picture are black on a light-themed terminal as well.
TEST(CellScreen, ClearsToBlack) {
  const Layout layout = LayoutFor(200, 60);
  std::vector<Cell> cells;
  RenderCells(Page{}, layout, cells);
  std::string first;
  CellScreen().Draw(cells, layout, ColourDepth::k256, StandardPalette(), first);
  EXPECT_EQ(first.rfind("\x1b[0m\x1b[48;5;16m\x1b[2J", 0), 0u) << ::testing::PrintToString(first);
}

// Blocks show each quarter of a cell as its quadrant character.
TEST(CellScreen, BlocksAreQuadrants) {
  const Layout layout = LayoutFor(160, 60, kBlocks);
  Page page;
  page.Set({0, 0}, 9);      // cell (0, 0), upper left
  page.Set({3, 199}, 12);   // cell (1, 59), lower right
  page.Set({2, 199}, 12);   // and lower left
  std::vector<Cell> cells;
  RenderCells(page, layout, cells);
  std::string first;
  CellScreen().Draw(cells, layout, ColourDepth::kTrue, StandardPalette(), first);
  EXPECT_NE(first.find("\xe2\x96\x98"), std::string::npos);  // U+2598, upper left
  EXPECT_NE(first.find("\xe2\x96\x84"), std::string::npos);  // U+2584, lower half
  EXPECT_EQ(first.find("\xe2\xa0"), std::string::npos);       // no braille
}

}  // namespace
}  // namespace starburst::terminal
