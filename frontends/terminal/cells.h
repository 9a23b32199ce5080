// The picture as braille cells: 2 x 4 dots a cell, laid out and centred on a
// terminal of any size, and the escape sequences that bring a terminal from
// the cells it shows to the cells of a new frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/hardware/frontend.h"

namespace starburst::terminal {

enum class ColourDepth { kAnsi16, k256, kTrue };

// 24-bit where COLORTERM announces it, the 256-colour set where TERM names
// it, else the 16 ANSI colours. Either argument may be null.
ColourDepth ColourDepthFrom(const char* colorterm, const char* term);

// The characters the picture is drawn in where no image is shown: braille,
// 2 x 4 dots a cell, or the quadrant block characters, 2 x 2 a cell, which
// nearly every font has (U+2580 to U+259F), for a font that lacks braille.
enum class TextCells { kBraille, kBlocks };

// Where the picture stands: its size in dots and in cells, and its first cell
// (0-based). In braille, a terminal of 160 x 50 cells or more shows every
// pixel as one dot; a smaller one gets a picture of 4:3 shape, taking a cell
// as twice as tall as wide, so that its dots are square. Block dots are
// twice as tall as wide, and the picture is 4:3 at every size.
struct Layout {
  int dotsWide = 0, dotsHigh = 0;
  int cellsWide = 0, cellsHigh = 0;
  int left = 0, top = 0;
  TextCells text = TextCells::kBraille;
  bool operator==(const Layout&) const = default;
};
Layout LayoutFor(int columns, int rows, TextCells text = TextCells::kBraille);

// One cell: the raised dots (for braille, the low byte of U+2800 + dots;
// for blocks, the four quarters) and the colour number that the cell takes.
struct Cell {
  std::uint8_t dots = 0;
  std::uint8_t colour = 0;
  bool operator==(const Cell&) const = default;
};

// The bit of a dot at column `dx` (0, 1) and row `dy` of a cell: 0 to 3 in
// braille, 0 and 1 in blocks.
std::uint8_t DotBit(TextCells text, int dx, int dy);

// Every pixel maps to exactly one dot, so no lit pixel vanishes when the
// picture is scaled down: a dot is raised when any pixel it covers is lit.
// A cell whose lit pixels differ in colour takes the highest colour number
// among them, so the rosette (12) shows over the rays (9).
void RenderCells(const Page& page, const Layout& layout, std::vector<Cell>& cells);

// Which colour of a cell a colour text sets.
enum class Layer { kForeground, kBackground };

// The text that sets the foreground or background to a palette colour.
void AppendColour(std::string& out, ColourDepth depth, const Palette& palette, int colour,
                  Layer layer);
// The nearest colour of the 6 x 6 x 6 cube and the grey ramp (16 to 255).
int Nearest256(Rgb c);
// The text that clears the whole screen to black. The clear takes the
// background in force, so the cleared cells are black on a light-themed
// terminal too; that black background stays set after it.
void AppendClearToBlack(std::string& out, ColourDepth depth, const Palette& palette);

// What the terminal shows, so that a frame writes only the cells that
// changed.
class CellScreen {
 public:
  // Forgets what the terminal shows: the next frame clears it to black, the
  // bands beside the picture too, and writes every cell.
  void Invalidate() { shown_.clear(); }
  // Forgets what the terminal rows from `top` to before `end` show (they
  // were cleared): their cells are written with the next frame.
  void ForgetRows(int top, int end);
  // Appends the bytes that bring the terminal to `cells`, or, once about
  // `budget` bytes are appended, as far as it got: the next call goes on
  // from there, so that every cell is reached however often the picture
  // changes. True when the terminal shows all of `cells`.
  bool Draw(const std::vector<Cell>& cells, const Layout& layout, ColourDepth depth,
            const Palette& palette, std::string& out, std::size_t budget = SIZE_MAX);

 private:
  std::vector<Cell> shown_;
  Layout layout_;
  std::size_t resume_ = 0;  // the cell a frame cut short goes on from
};

}  // namespace starburst::terminal
