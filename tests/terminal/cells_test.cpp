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
        // The last line is left free. From 160 x 61 cells on, the 4:3
        // picture, enlarged by whole factors (400 x 150: twice).
        LayoutCase{160, 61, {320, 240, 160, 60, 0, 0}},
        LayoutCase{171, 66, {320, 240, 160, 60, 5, 2}},
        LayoutCase{400, 150, {640, 480, 320, 120, 40, 14}},
        // Smaller: 4:3 in square dots, as large as fits.
        LayoutCase{160, 50, {261, 196, 131, 49, 14, 0}},
        LayoutCase{80, 24, {123, 92, 62, 23, 9, 0}},
        LayoutCase{120, 40, {208, 156, 104, 39, 8, 0}},
        LayoutCase{40, 10, {48, 36, 24, 9, 8, 0}},
        LayoutCase{159, 60, {267, 200, 134, 50, 12, 4}},
        LayoutCase{200, 49, {256, 192, 128, 48, 36, 0}},
        // Blocks: dots twice as tall as wide, 4:3 at every size; every
        // column a dot from 160 x 61 cells on.
        LayoutCase{160, 61, {320, 120, 160, 60, 0, 0, kBlocks}},
        LayoutCase{200, 70, {320, 120, 160, 60, 20, 4, kBlocks}},
        LayoutCase{80, 24, {123, 46, 62, 23, 9, 0, kBlocks}},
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

// At 320 x 240 dots a pixel is a dot wide and one or two high (rows 1.2
// high, as in the image files); twice as large at 640 x 480.
TEST(Braille, EachPixelWholeDotsWhenEnlarged) {
  struct Case {
    int columns, rows;
    PixelPoint pixel;
    std::size_t cell;
    Cell shown;
    int dots;
  };
  for (const Case& c : {
           // Row 6 is dot row 8 alone: cell (1, 2), dot column 1, dot row 0.
           Case{160, 61, {3, 6}, 2 * 160 + 1, {0x08, 9}, 1},
           // Row 5 is dot rows 6 and 7: cell (0, 1), dot rows 2 and 3.
           Case{160, 61, {0, 5}, 160, {0x04 | 0x40, 9}, 2},
           // Twice: dot columns 6 and 7, dot rows 20 and 21: cell (3, 5).
           Case{400, 150, {3, 8}, 5 * 320 + 3, {0x01 | 0x02 | 0x08 | 0x10, 9}, 4},
       }) {
    Page page;
    page.Set(c.pixel, 9);
    std::vector<Cell> cells;
    RenderCells(page, LayoutFor(c.columns, c.rows), cells);
    EXPECT_EQ(cells[c.cell], c.shown) << c.columns << "x" << c.rows;
    EXPECT_EQ(RaisedDots(cells), c.dots) << c.columns << "x" << c.rows;
  }
}

TEST(Braille, ACellOfBothColoursTakesTheHigherNumber) {
  Page page;
  page.Set({0, 0}, 12);
  page.Set({1, 2}, 9);  // dot row 3; row 0 is dot rows 0 and 1
  std::vector<Cell> cells;
  RenderCells(page, LayoutFor(160, 61), cells);
  EXPECT_EQ(cells[0], (Cell{0x01 | 0x02 | 0x80, 12}));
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
  const Layout layout = LayoutFor(160, 61);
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
  page.Set({200, 40}, 12);  // dot rows 48 and 49: cell (100, 12)
  RenderCells(page, layout, cells);
  screen.Draw(cells, layout, ColourDepth::kTrue, palette, changed);
  EXPECT_EQ(changed, "\x1b[13;101H\x1b[48;2;0;0;0m\x1b[38;2;255;85;85m\xe2\xa0\x83\x1b[0m");
}

// A frame cut short by its budget goes on where it stopped, so that every
// cell is reached even while the top of the picture changes with each frame.
TEST(CellScreen, ASliceGoesOnWhereTheLastStopped) {
  const Layout layout = LayoutFor(160, 61);
  const Palette& palette = StandardPalette();
  Page page;
  page.Set({319, 199}, 12);  // the last cell
  std::vector<Cell> cells;
  CellScreen screen;
  constexpr std::size_t kBudget = 1000;
  std::string all;
  int slices = 0;
  bool whole = false;
  for (; !whole && slices < 100; ++slices) {
    page.Set({0, 0}, slices % 2 ? 9 : 0);  // the first cell changes every frame
    RenderCells(page, layout, cells);
    std::string slice;
    whole = screen.Draw(cells, layout, ColourDepth::kTrue, palette, slice, kBudget);
    EXPECT_LT(slice.size(), kBudget + 64) << "slice " << slices;
    all += slice;
  }
  // Some 10,000 cells of a few bytes each.
  EXPECT_TRUE(whole);
  EXPECT_LT(slices, 40);
  // The last cell's dot is at the bottom right of the cell: U+28A0 or U+2880.
  EXPECT_NE(all.find("\xe2\xa2"), std::string::npos) << "the last cell was never reached";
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
  const Layout layout = LayoutFor(160, 61, kBlocks);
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
