// The paged 16-colour display surface: eight 320 x 200 pages of colour
// numbers, the palette, the active and visible pages, and the world window
// through which dots are plotted.
//
// Coordinate spaces: world units (x right, y up, Real) are what the figures
// compute; pixel columns and rows (column 0 left, row 0 top) are what a page
// holds. WorldWindow::ToPixel is the one conversion between them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/hardware/frontend.h"
#include "machine/hardware/numeric.h"
#include "machine/hardware/pacing.h"

namespace starburst {

inline constexpr int kPageCount = 8;

// The graphics mode: 320 x 200 in 16 colours with eight pages.
inline constexpr std::int16_t kGraphicsMode = 7;

const Palette& StandardPalette();

// The display operations, numbered so that a failure report can name one.
enum class Operation : std::uint16_t {
  kSetScreen = 1,
  kClearScreen,
  kSetColour,
  kSetWindow,
  kPlotDot,
  kCopyPage,
};

// Why an operation failed; the runner turns it into the failure report.
struct SurfaceFailure {
  Operation operation;
  std::uint16_t call;  // which call of that operation, counted from 1
};

// The failure report without its line breaks: the module, padded to eight
// characters, and the failing call, the operation's number as the segment
// and the count of its calls as the offset.
std::string FailureLine(const SurfaceFailure& failure);

// The world rectangle mapped onto the whole screen, held in double precision.
class WorldWindow {
 public:
  // The corners may come in any order; they must differ in both coordinates.
  static std::optional<WorldWindow> FromCorners(Real xa, Real ya, Real xb, Real yb);

  // The pixel that a world point lands on, before the screen bounds are
  // checked. The difference and the product are rounded to 64 significant
  // bits and the product then to the nearest integer, ties to even.
  PixelPoint ToPixel(Real x, Real y) const;

  double x1() const { return x1_; }
  double y2() const { return y2_; }
  double sx() const { return sx_; }
  double sy() const { return sy_; }

 private:
  double x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0, sx_ = 0, sy_ = 0;
};

// A hash over the arguments of every PlotDot call, the Real bits of x and y
// in call order (FNV-1a over their bytes, low byte first). It tells number
// models apart where the pages cannot: a coordinate one unit off in its last
// place seldom moves a pixel.
struct DotTrace {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  void Add(Real x, Real y) {
    for (std::uint32_t bits : {BitsOf(x), BitsOf(y)}) {
      for (int i = 0; i < 4; ++i) {
        hash ^= (bits >> (8 * i)) & 0xFF;
        hash *= 0x100000001b3ull;
      }
    }
  }
};

class Surface final : public PageSource {
 public:
  // `dotTrace`, when given, takes every PlotDot call.
  Surface(FrontEnd& frontEnd, MachineClock& clock, DotTrace* dotTrace = nullptr);

  // The seven display operations. A failing one throws SurfaceFailure.
  void SetScreen(std::int16_t mode, std::int16_t activePage, std::int16_t visiblePage);
  void ClearScreen();
  void SetColour(std::int16_t colour);
  void SetWindow(Real x1, Real y1, Real x2, Real y2);
  void PlotDot(Real x, Real y, std::int16_t colour);
  void CopyPage(std::int16_t source, std::int16_t destination);
  [[noreturn]] void EndProgram();

  // Read side, for front ends, tests and the page export.
  bool InGraphicsMode() const { return graphics_; }
  int ActivePage() const { return active_; }
  int VisiblePage() const { return visible_; }
  int DefaultForeground() const { return foreground_; }
  const std::optional<WorldWindow>& Window() const { return window_; }
  const Page& PageAt(int index) const;
  const Page& VisiblePixels() const override { return PageAt(visible_); }
  const Palette& CurrentPalette() const { return StandardPalette(); }
  MachineClock& Clock() { return clock_; }
  std::uint64_t PlotCalls() const { return plotCalls_; }
  // How many pages the display offers; fewer than eight stands in for a
  // display with less memory.
  void SetPagesOffered(int pages) { pagesOffered_ = pages; }

 private:
  [[noreturn]] static void Fail(Operation operation, std::uint64_t call);
  bool ValidPage(int p) const { return p >= 0 && p < pagesOffered_; }
  void PresentVisible(bool costsFrame);
  void Write(int page, PixelPoint p, std::uint8_t colour);
  // A copy onto the visible page is often overwritten by the next copy before
  // anyone looks at it, so a copy is deferred: its destination then reads as
  // its source page less the writes logged on the source since the copy.
  // Materialising makes the destination real again.
  void Materialise() const;
  // Called before a page is written; `whole` when every pixel is replaced.
  void BeforeWrite(int page, bool whole);

  FrontEnd& frontEnd_;
  MachineClock& clock_;
  bool graphics_ = false;
  int active_ = 0;
  int visible_ = 0;
  int foreground_ = 15;
  int pagesOffered_ = kPageCount;
  std::optional<WorldWindow> window_;
  DotTrace* dotTrace_ = nullptr;
  mutable std::array<Page, kPageCount> pages_{};

  struct LoggedWrite {
    int index;
    std::uint8_t old;
  };
  mutable int deferredSource_ = -1;  // -1 when no copy is deferred
  mutable int deferredDestination_ = -1;
  mutable std::vector<LoggedWrite> sinceCopy_;

  // Calls of each operation so far; a failure names its call by the count.
  std::uint64_t setScreenCalls_ = 0, setColourCalls_ = 0, setWindowCalls_ = 0,
                plotCalls_ = 0, copyCalls_ = 0, clearCalls_ = 0;
};

}  // namespace starburst
