#include "machine/hardware/surface.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace starburst {

const Palette& StandardPalette() {
  // The 16 IRGB colours that entering the graphics mode loads.
  static const Palette kPalette{{
      {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
      {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
      {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
      {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
  }};
  return kPalette;
}

std::string FailureLine(const SurfaceFailure& failure) {
  char text[96];
  std::snprintf(text, sizeof text, "Illegal function call in module %-8s at address %04X:%04X",
                "surface", static_cast<unsigned>(failure.operation),
                static_cast<unsigned>(failure.call));
  return text;
}

std::optional<WorldWindow> WorldWindow::FromCorners(Real xa, Real ya, Real xb, Real yb) {
  double x1 = xa, y1 = ya, x2 = xb, y2 = yb;
  if (x1 == x2 || y1 == y2) return std::nullopt;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  WorldWindow w;
  w.x1_ = x1;
  w.y1_ = y1;
  w.x2_ = x2;
  w.y2_ = y2;
  // Width and height of the screen in pixels, less one, over the world's;
  // each is rounded to a double when computed.
  w.sx_ = 319.0 / (x2 - x1);
  w.sy_ = 199.0 / (y2 - y1);
  return w;
}

namespace {

// Saturates a rounded pixel coordinate that lies far off the screen, so the
// bounds check never meets a value that an int cannot hold. The value is
// whole already; going through double (exact here) lets the conversion use
// SSE instead of switching the x87 rounding mode for every dot.
int ToPixelIndex(Ext rounded) {
  const Ext kFar = 1 << 30;
  if (!(rounded > -kFar)) return -(1 << 30);
  if (!(rounded < kFar)) return 1 << 30;
  return static_cast<int>(static_cast<double>(rounded));
}

// The same for a whole number held as an integer.
int ToPixelIndex(long long whole) {
  if (whole <= -(1 << 30)) return -(1 << 30);
  if (whole >= 1 << 30) return 1 << 30;
  return static_cast<int>(whole);
}

}  // namespace

PixelPoint WorldWindow::ToPixel(Real x, Real y) const {
  // Each operation rounds to the 64-bit significand of the extended format,
  // and the product then to the nearest whole number, ties to even. For the
  // centre (300, 200) this gives column 159; plain doubles would give 160.
  Ext dx = Ext(x) - Ext(x1_);
  Ext px = dx * Ext(sx_);
  Ext dy = Ext(y) - Ext(y2_);
  Ext py = dy * Ext(sy_);
  long long wx, wy;
  if (ToWhole(px, &wx) && ToWhole(py, &wy)) return {ToPixelIndex(wx), -ToPixelIndex(wy)};
  return {ToPixelIndex(RoundToInteger(px)), -ToPixelIndex(RoundToInteger(py))};
}

Surface::Surface(FrontEnd& frontEnd, MachineClock& clock, DotTrace* dotTrace)
    : frontEnd_(frontEnd), clock_(clock), dotTrace_(dotTrace) {}

void Surface::Fail(Operation operation, std::uint64_t call) {
  // The report has four hex digits for the call.
  throw SurfaceFailure{operation, static_cast<std::uint16_t>(call)};
}

void Surface::SetScreen(std::int16_t mode, std::int16_t activePage, std::int16_t visiblePage) {
  ++setScreenCalls_;
  if (graphics_ && mode == kGraphicsMode && activePage == active_ && visiblePage == visible_) {
    return;
  }
  if (mode != kGraphicsMode || !ValidPage(activePage) || !ValidPage(visiblePage)) {
    Fail(Operation::kSetScreen, setScreenCalls_);
  }
  bool entering = !graphics_;
  if (entering) {
    try {
      frontEnd_.Open();
    } catch (const DisplayUnavailable&) {
      Fail(Operation::kSetScreen, setScreenCalls_);
    }
    graphics_ = true;
    deferredSource_ = deferredDestination_ = -1;
    sinceCopy_.clear();
    for (Page& page : pages_) page.Fill(0);
    window_.reset();
  }
  foreground_ = 15;
  bool visibleChanged = visiblePage != visible_;
  active_ = activePage;
  visible_ = visiblePage;
  // The screen changes to another page at once; only copies cost a frame.
  if (entering || visibleChanged) PresentVisible(false);
}

void Surface::ClearScreen() {
  ++clearCalls_;
  if (!graphics_) {
    frontEnd_.ClearText();
    return;
  }
  BeforeWrite(active_, true);
  pages_[active_].Fill(0);
}

void Surface::SetColour(std::int16_t colour) {
  ++setColourCalls_;
  if (colour < 0 || colour > 15) Fail(Operation::kSetColour, setColourCalls_);
  foreground_ = colour;
}

void Surface::SetWindow(Real x1, Real y1, Real x2, Real y2) {
  ++setWindowCalls_;
  window_.reset();
  if (!graphics_) Fail(Operation::kSetWindow, setWindowCalls_);
  window_ = WorldWindow::FromCorners(x1, y1, x2, y2);
  if (!window_) Fail(Operation::kSetWindow, setWindowCalls_);
}

void Surface::PlotDot(Real x, Real y, std::int16_t colour) {
  ++plotCalls_;
  if (dotTrace_ != nullptr) dotTrace_->Add(x, y);
  if (!graphics_ || !window_) Fail(Operation::kPlotDot, plotCalls_);
  if (colour < 0 || colour > 255) Fail(Operation::kPlotDot, plotCalls_);
  if (colour > 15) colour = 15;
  PixelPoint p = window_->ToPixel(x, y);
  if (p.column < 0 || p.column >= kScreenColumns || p.row < 0 || p.row >= kScreenRows) return;
  Write(active_, p, static_cast<std::uint8_t>(colour));
}

void Surface::CopyPage(std::int16_t source, std::int16_t destination) {
  ++copyCalls_;
  if (!graphics_ || !ValidPage(source) || !ValidPage(destination)) {
    Fail(Operation::kCopyPage, copyCalls_);
  }
  if (source != destination) {
    BeforeWrite(destination, true);
    if (source == deferredDestination_) Materialise();
    if (deferredSource_ < 0) {
      deferredSource_ = source;
      deferredDestination_ = destination;
      sinceCopy_.clear();
    } else {
      pages_[destination] = pages_[source];
    }
  }
  // Every copy onto the visible page is a frame the screen shows, the copy
  // of page 0 onto itself in the first frame advance included.
  if (destination == visible_) PresentVisible(true);
}

void Surface::EndProgram() { throw ProgramEnd{0, true}; }

void Surface::PresentVisible(bool costsFrame) {
  frontEnd_.Show(ScreenView{*this, StandardPalette(), clock_.Now()});
  if (costsFrame) clock_.Advance(kShownFrameTicks);
}

const Page& Surface::PageAt(int index) const {
  if (index == deferredDestination_) Materialise();
  return pages_[index];
}

void Surface::Write(int page, PixelPoint p, std::uint8_t colour) {
  BeforeWrite(page, false);
  int i = Page::Index(p);
  std::uint8_t& pixel = pages_[page].Data()[i];
  if (page == deferredSource_ && pixel != colour) sinceCopy_.push_back({i, pixel});
  pixel = colour;
}

void Surface::BeforeWrite(int page, bool whole) {
  if (page == deferredDestination_) {
    if (whole) {
      deferredSource_ = deferredDestination_ = -1;  // the copy would be lost anyway
    } else {
      Materialise();
    }
  } else if (page == deferredSource_ && (whole || sinceCopy_.size() >= kPixelsPerPage / 16)) {
    // Past this many logged writes a real copy is cheaper than the log.
    Materialise();
  }
}

void Surface::Materialise() const {
  if (deferredSource_ < 0) return;
  Page& destination = pages_[deferredDestination_];
  destination = pages_[deferredSource_];
  for (auto it = sinceCopy_.rbegin(); it != sinceCopy_.rend(); ++it) {
    destination.Data()[it->index] = it->old;
  }
  sinceCopy_.clear();
  deferredSource_ = deferredDestination_ = -1;
}

}  // namespace starburst
