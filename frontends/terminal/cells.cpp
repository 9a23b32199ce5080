/*
 * Turns a page of pixels into text cells and the escape sequences that show them. LayoutFor fits
 * the picture to the terminal, RenderCells folds the page into cells by that layout, and
 * CellScreen::Draw compares them with the cells it last wrote and appends only the differences.
 * RenderCells and Draw must get the same Layout, since both number cells row by row with its
 * cellsWide. Between calls, CellScreen keeps the cells written, their layout and the place where a
 * frame was cut short.
 */
#include "frontends/terminal/cells.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "frontends/terminal/sequences.h"
#include "output/pixel_scale.h"

namespace starburst::terminal {

ColourDepth ColourDepthFrom(const char* colorterm, const char* term) {
  std::string_view ct = colorterm != nullptr ? colorterm : "";
  if (ct == "truecolor" || ct == "24bit") return ColourDepth::kTrue;
  std::string_view t = term != nullptr ? term : "";
  // TERM is searched, not compared whole, so "xterm-256color" and "screen-256color" both match;
  // COLORTERM has to match exactly.
  if (t.find("256color") != std::string_view::npos) return ColourDepth::k256;
  return ColourDepth::kAnsi16;
}

Layout LayoutFor(int columns, int rows, TextCells text) {
  Layout l;
  l.text = text;
  // The layout stays at zero cells, for which RenderCells and Draw do no work and never divide by
  // cellsWide.
  if (columns <= 0 || rows <= 0) return l;
  // The last line stays free for the host's captions.
  const int usable = rows > 1 ? rows - 1 : rows;
  const int dotRows = text == TextCells::kBraille ? 4 : 2;
  const int wide = columns * 2, high = usable * dotRows;
  if (text == TextCells::kBlocks) {
    // A block dot is twice as tall as wide: 4:3 is 8 dots across for 3 down.
    l.dotsHigh = std::min({high, std::min(wide, kScreenColumns) * 3 / 8, kScreenRows});
    l.dotsWide = std::min({wide, (l.dotsHigh * 8 + 2) / 3, kScreenColumns});
  } else if (const int scale = std::min(wide / ImageWidth(1), high / ImageHeight(1)); scale > 0) {
    // Braille dots are square: the 4:3 picture, enlarged by a whole factor
    // as the image files are.
    l.dotsWide = ImageWidth(scale);
    l.dotsHigh = ImageHeight(scale);
  } else {
    // Smaller: 4:3 as large as fits, each pixel row at most one dot row.
    l.dotsHigh = std::min({high, wide * 3 / 4, kScreenRows});
    // At 80 x 25 cells of braille, 24 usable lines give 160 x 96 dots of room. The height is
    // min(96, 120, 200) = 96 and the width (96 * 4 + 1) / 3 = 128, so the picture takes 64 x 24
    // cells and starts at column 8.
    l.dotsWide = std::min({wide, (l.dotsHigh * 4 + 1) / 3, kScreenColumns});
  }
  // Integer division can reach zero: one column of blocks gives 2 * 3 / 8 = 0 dot rows.
  l.dotsHigh = std::max(l.dotsHigh, 1);
  l.dotsWide = std::max(l.dotsWide, 1);
  l.cellsWide = (l.dotsWide + 1) / 2;
  // Rounded up, so dots that fill only part of a last cell still get one.
  l.cellsHigh = (l.dotsHigh + dotRows - 1) / dotRows;
  l.left = std::max(0, (columns - l.cellsWide) / 2);
  l.top = std::max(0, (usable - l.cellsHigh) / 2);
  return l;
}

std::uint8_t DotBit(TextCells text, int dx, int dy) {
  // Unicode numbers the upper three rows of dots first, column by column, and the bottom row last,
  // so the bits follow no simple formula: column 1, row 2 is 0x20, but column 0, row 3 is 0x40.
  static constexpr std::uint8_t kBraille[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20},
                                                 {0x40, 0x80}};
  if (text == TextCells::kBlocks) return static_cast<std::uint8_t>(1 << (dy * 2 + dx));
  return kBraille[dy][dx];
}

void RenderCells(const Page& page, const Layout& layout, std::vector<Cell>& cells) {
  cells.assign(static_cast<std::size_t>(layout.cellsWide) * layout.cellsHigh, Cell{});
  if (cells.empty()) return;
  const int dotRows = layout.text == TextCells::kBraille ? 4 : 2;
  // The dot of each pixel column, and the bit of each dot column and row.
  int dotOfColumn[kScreenColumns];
  // With 128 dots across, pixels 0 to 2 fall on dot 0, pixel 3 on dot 1 and pixel 319 on dot 127,
  // so the index stays inside the row.
  for (int x = 0; x < kScreenColumns; ++x) dotOfColumn[x] = x * layout.dotsWide / kScreenColumns;
  std::uint8_t bit[4][2];
  for (int dy = 0; dy < dotRows; ++dy) {
    for (int dx = 0; dx < 2; ++dx) bit[dy][dx] = DotBit(layout.text, dx, dy);
  }
  const std::uint8_t* pixels = page.Data();
  // Zero when the picture is narrower than the page. An enlarged picture is walked dot by dot,
  // because sending each pixel to a single dot would leave gaps between them.
  const int scale = layout.dotsWide / kScreenColumns;
  if (layout.text == TextCells::kBraille && scale > 0 && layout.dotsWide == ImageWidth(scale) &&
      layout.dotsHigh == ImageHeight(scale)) {
    // Enlarged: each dot shows the pixel under it.
    for (int dy = 0; dy < layout.dotsHigh; ++dy) {
      const std::uint8_t* line = pixels + PageRowOf(dy, scale) * kScreenColumns;
      Cell* row = &cells[static_cast<std::size_t>(dy / dotRows) * layout.cellsWide];
      const std::uint8_t* rowBits = bit[dy % dotRows];
      for (int dx = 0; dx < layout.dotsWide; ++dx) {
        const std::uint8_t colour = line[dx / scale];
        if (colour == 0) continue;
        Cell& cell = row[dx / 2];
        cell.dots |= rowBits[dx % 2];
        cell.colour = std::max(cell.colour, colour);
      }
    }
    return;
  }
  for (int y = 0; y < kScreenRows; ++y) {
    // Several page rows can share a dot row: with 96 dot rows, page rows 0 to 2 all give 0. Their
    // bits are ORed together, and the highest colour wins whatever the order.
    const int dy = y * layout.dotsHigh / kScreenRows;
    Cell* row = &cells[static_cast<std::size_t>(dy / dotRows) * layout.cellsWide];
    const std::uint8_t* rowBits = bit[dy % dotRows];
    const std::uint8_t* line = pixels + y * kScreenColumns;
    for (int x = 0; x < kScreenColumns; ++x) {
      const std::uint8_t colour = line[x];
      if (colour == 0) continue;
      const int dx = dotOfColumn[x];
      Cell& cell = row[dx / 2];
      cell.dots |= rowBits[dx % 2];
      cell.colour = std::max(cell.colour, colour);
    }
  }
}

// Tries each cube colour and then each grey by squared distance; on a tie the earlier one stays.
// For (255, 255, 85) the nearest levels are 255, 255 and 95, so i = 5 * 36 + 5 * 6 + 1 = 211 and
// the result is 227. Numbers 0 to 15 are passed over because terminals let themes change them.
int Nearest256(Rgb c) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto square = [](int v) { return v * v; };
  int best = 16, bestDistance = 1 << 30;
  for (int i = 0; i < 216; ++i) {
    const int r = kLevels[i / 36], g = kLevels[i / 6 % 6], b = kLevels[i % 6];
    const int d = square(r - c.r) + square(g - c.g) + square(b - c.b);
    if (d < bestDistance) bestDistance = d, best = 16 + i;
  }
  for (int i = 0; i < 24; ++i) {
    const int v = 8 + 10 * i;
    const int d = square(v - c.r) + square(v - c.g) + square(v - c.b);
    if (d < bestDistance) bestDistance = d, best = 232 + i;
  }
  return best;
}

void AppendColour(std::string& out, ColourDepth depth, const Palette& palette, int colour,
                  Layer layer) {
  const bool background = layer == Layer::kBackground;
  char text[32];
  const Rgb c = palette[static_cast<std::size_t>(colour & 15)];
  switch (depth) {
    case ColourDepth::kTrue:
      std::snprintf(text, sizeof text, seq::kTrueColour, background ? 48 : 38, c.r, c.g,
                    c.b);
      break;
    case ColourDepth::k256:
      std::snprintf(text, sizeof text, seq::k256Colour, background ? 48 : 38, Nearest256(c));
      break;
    case ColourDepth::kAnsi16: {
      // The PC's colour numbers run blue, green, red; the terminal's red,
      // green, blue.
      static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      // Swaps the lowest and highest of the three colour bits. Colour 9 as foreground has base 4
      // and is bright, giving 94; colour 12 as background gives 101. The palette's own values play
      // no part at this depth.
      const int base = kAnsi[colour & 7];
      const bool bright = (colour & 8) != 0;
      std::snprintf(text, sizeof text, seq::kAnsiColour,
                    (bright ? (background ? 100 : 90) : (background ? 40 : 30)) + base);
      break;
    }
  }
  out += text;
}

void AppendClearToBlack(std::string& out, ColourDepth depth, const Palette& palette) {
  // The reset has to come first: after the colour it would undo the black background that the
  // clear relies on.
  out += seq::kResetAttributes;
  AppendColour(out, depth, palette, 0, Layer::kBackground);
  out += seq::kClearScreen;
}

namespace {

// Writes the three-byte form of UTF-8, which is right only from U+0800 to U+FFFF; U+2588 becomes
// E2 96 88.
void AppendCodePoint(std::string& out, unsigned cp) {
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

void AppendGlyph(std::string& out, TextCells text, std::uint8_t dots) {
  // A blank cell needs no foreground colour, and the space, a one-byte character, must not reach
  // AppendCodePoint.
  if (dots == 0) {
    out += ' ';
    return;
  }
  if (text == TextCells::kBlocks) {
    // By the quarters raised: upper left 1, upper right 2, lower left 4,
    // lower right 8.
    static constexpr unsigned kQuadrants[16] = {
        0x20,   0x2598, 0x259D, 0x2580, 0x2596, 0x258C, 0x259E, 0x259B,
        0x2597, 0x259A, 0x2590, 0x259C, 0x2584, 0x2599, 0x259F, 0x2588};
    AppendCodePoint(out, kQuadrants[dots & 15]);
    return;
  }
  AppendCodePoint(out, 0x2800u + dots);
}

}  // namespace

void CellScreen::ForgetRows(int top, int end) {
  // With nothing remembered, the next Draw clears and writes everything anyway.
  if (shown_.empty()) return;
  // Terminal rows become picture rows, clipped to the picture; rows above or below it have no
  // cells to forget.
  const int first = std::max(top - layout_.top, 0);
  const int last = std::min(end - layout_.top, layout_.cellsHigh);
  for (int r = first; r < last; ++r) {
    const auto row = shown_.begin() + static_cast<std::ptrdiff_t>(r) * layout_.cellsWide;
    std::fill(row, row + layout_.cellsWide, Cell{0xFF, 0xFF});
  }
}

bool CellScreen::Draw(const std::vector<Cell>& cells, const Layout& layout, ColourDepth depth,
                      const Palette& palette, std::string& out, std::size_t budget) {
  const std::size_t start = out.size();
  // An invalidated screen differs in size. The layouts are compared as well, because a picture
  // that only moved can have just as many cells.
  const bool full = shown_.size() != cells.size() || !(layout_ == layout);
  if (full) {
    // The bands beside the picture are black too.
    AppendClearToBlack(out, depth, palette);
    // Every cell differs from this, so all of them are written.
    shown_.assign(cells.size(), Cell{0xFF, 0xFF});
    layout_ = layout;
    resume_ = 0;
  }
  // The attributes in force and the cursor are unknown at the start of a
  // frame: other output (a resize, a resume) may have moved them.
  int fg = -1;
  bool bgSet = full;
  int cursorRow = -1, cursorColumn = -1;
  const std::size_t count = cells.size();
  bool whole = true, drawn = false;
  std::size_t i = resume_ < count ? resume_ : 0;
  // Starts at the resume point and wraps round, so each cell is visited at most once a call and
  // those before that point get their turn too.
  for (std::size_t seen = 0; seen < count; ++seen, i = i + 1 < count ? i + 1 : 0) {
    if (shown_[i] == cells[i]) continue;
    // At least one changed cell is written per call, so even a budget of 0 makes progress. The
    // check comes before a cell, so the output can pass the budget by one cell's bytes.
    if (drawn && out.size() - start >= budget) {
      resume_ = i;
      whole = false;
      break;
    }
    const int row = layout.top + static_cast<int>(i) / layout.cellsWide;
    const int column = layout.left + static_cast<int>(i) % layout.cellsWide;
    if (row == cursorRow && column > cursorColumn) {
      // A short gap of unchanged cells is cheaper to write again than to
      // move over, when none of them needs a colour change.
      const int gap = column - cursorColumn;
      bool rewrite = gap <= 2;
      for (int k = 1; rewrite && k <= gap; ++k) {
        // The skipped cells already match the terminal, so writing them again changes nothing as
        // long as the foreground in force is theirs; a blank one shows no foreground.
        const Cell& skipped = cells[i - static_cast<std::size_t>(k)];
        rewrite = skipped.dots == 0 || skipped.colour == fg;
      }
      if (rewrite) {
        for (int k = gap; k >= 1; --k) {
          AppendGlyph(out, layout.text, cells[i - static_cast<std::size_t>(k)].dots);
        }
      } else {
        char move[16];
        std::snprintf(move, sizeof move, gap == 1 ? seq::kCursorRight : seq::kCursorRightBy,
                      gap);
        out += move;
      }
    } else if (row != cursorRow || column != cursorColumn) {
      char move[32];
      // Terminal positions count from 1. A new row always gets this absolute move, so it doesn't
      // matter where the cursor rests after a row's last column.
      std::snprintf(move, sizeof move, seq::kCursorTo, row + 1, column + 1);
      out += move;
    }
    // Set only once a cell is to be written, so an unchanged frame appends nothing, which
    // FramePump::Render recognises by the unchanged length.
    if (!bgSet) {
      AppendColour(out, depth, palette, 0, Layer::kBackground);
      bgSet = true;
    }
    if (cells[i].dots != 0 && cells[i].colour != fg) {
      AppendColour(out, depth, palette, cells[i].colour, Layer::kForeground);
      fg = cells[i].colour;
    }
    AppendGlyph(out, layout.text, cells[i].dots);
    // Recorded cell by cell, so after a cut the cells not yet written still count as different.
    shown_[i] = cells[i];
    drawn = true;
    cursorRow = row;
    cursorColumn = column + 1;
  }
  if (bgSet) out += seq::kResetAttributes;
  return whole;
}

}  // namespace starburst::terminal
