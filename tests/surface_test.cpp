// The display surface: the world-to-pixel rounding, the page operations and
// their failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "machine/hardware/changed_rect.h"
#include "machine/hardware/surface.h"
#include "tests/rig.h"

namespace starburst::testing {
namespace {

// A world point and the pixel it must land on. World y grows upward and rows grow downward, so a
// window's top edge is row 0. The pixel may lie off the 320 by 200 screen, since the conversion
// does not clip.
struct PixelCase {
  float x, y;
  int column, row;
};

// The scene's window, (0, 1)-(600, 400), at its corners, centre, quarters and
// just beyond its edges.
const PixelCase kPixelCases[] = {
    {0, 1, 0, 199},        {600, 400, 319, 0},     {300, 200, 159, 100},
    {150, 300, 80, 50},    {450, 100, 239, 150},   {0, 200, 0, 100},
    {-1, 0, -1, 199},      {601, 401, 320, 0},     {-0.94f, 200, 0, 100},
    {-0.95f, 200, -1, 100}, {600.94f, 200, 319, 100}, {600.95f, 200, 320, 100},
    {300, 401.0f, 159, 0}, {300, 401.01f, 159, -1}, {300, 0, 159, 199},
    {300, -0.01f, 159, 200},
};

// A window around the origin, wider than it is tall: its corners, centre
// and quarters, none of them on a half pixel.
const PixelCase kCentredCases[] = {
    {-10, -5, 0, 199},  {10, 5, 319, 0},      {-10, 5, 0, 0},   {10, -5, 319, 199},
    {-5, 2.5f, 80, 50}, {5, -2.5f, 239, 149}, {2.5f, -1.25f, 199, 124},
};

// An example in the first window: its 600 units of x span 319 pixel steps, so x 150 gives 150 *
// 319 / 600 = 79.75 and column 80. Its 399 units of y span 199 steps, so y 300, which is 100 below
// the top, gives 49.87 and row 50.
TEST(WorldWindow, MapsWorldPointsToPixels) {
  struct Window {
    float x1, y1, x2, y2;
    const PixelCase* begin;
    const PixelCase* end;
  };
  const Window kWindows[] = {
      {0, 1, 600, 400, std::begin(kPixelCases), std::end(kPixelCases)},
      {-10, -5, 10, 5, std::begin(kCentredCases), std::end(kCentredCases)},
  };
  for (const Window& window : kWindows) {
    WorldWindow w = *WorldWindow::FromCorners(window.x1, window.y1, window.x2, window.y2);
    for (const PixelCase* c = window.begin; c != window.end; ++c) {
      PixelPoint p = w.ToPixel(c->x, c->y);
      EXPECT_EQ(p.column, c->column) << c->x << "," << c->y;
      EXPECT_EQ(p.row, c->row) << c->x << "," << c->y;
    }
  }
  WorldWindow w = *WorldWindow::FromCorners(0, 1, 600, 400);
  // The centre's product lies a hair below the half pixel 159.5 (plain
  // doubles round it onto 159.5 and on to column 160); the next float up is
  // past the half pixel.
  const float pastCentre = std::nextafter(300.0f, 1000.0f);
  EXPECT_EQ(w.ToPixel(pastCentre, 200).column, 160);
}

// Far off the screen, a coordinate saturates at 2^30 either way, whether it
// still fits a 64-bit integer or not; a NaN counts as far to the left.
TEST(WorldWindow, FarOffPointsSaturate) {
  constexpr int kFar = 1 << 30;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Because rows run against y, a huge y saturates at the negative end. A NaN y lands at the
  // positive end, where -1e30 lands too.
  const PixelCase kFarCases[] = {
      {1e12f, 200, kFar, 100},  {-1e12f, 200, -kFar, 100}, {1e30f, 200, kFar, 100},
      {-1e30f, 200, -kFar, 100}, {inf, 200, kFar, 100},    {-inf, 200, -kFar, 100},
      {nan, 200, -kFar, 100},   {300, 1e30f, 159, -kFar},  {300, -1e30f, 159, kFar},
      {300, nan, 159, kFar},
  };
  WorldWindow w = *WorldWindow::FromCorners(0, 1, 600, 400);
  for (const PixelCase& c : kFarCases) {
    PixelPoint p = w.ToPixel(c.x, c.y);
    EXPECT_EQ(p.column, c.column) << c.x << "," << c.y;
    EXPECT_EQ(p.row, c.row) << c.x << "," << c.y;
  }
}

// Equal scales and edges show that exchanged corners are put in order and do not mirror the
// picture.
TEST(WorldWindow, CornersInAnyOrderGiveTheSameWindow) {
  WorldWindow a = *WorldWindow::FromCorners(0, 1, 600, 400);
  WorldWindow b = *WorldWindow::FromCorners(600, 400, 0, 1);
  EXPECT_EQ(a.sx(), b.sx());
  EXPECT_EQ(a.sy(), b.sy());
  EXPECT_EQ(a.x1(), b.x1());
  EXPECT_EQ(a.y2(), b.y2());
  // A window without width or height would need a division by zero for its scale, so FromCorners
  // gives nothing.
  EXPECT_FALSE(WorldWindow::FromCorners(5, 1, 5, 400));
  EXPECT_FALSE(WorldWindow::FromCorners(0, 7, 600, 7));
}

// The order of the members matters: the front end and the clock are built before the surface that
// is made from them, and destroyed after it.
struct SurfaceTest : ::testing::Test {
  ScriptedFrontEnd frontEnd;
  MachineClock clock;
  Surface surface{frontEnd, clock};

  // Leaves page 1 active and page 0 visible, with the scene's window in force. The mode has to
  // come first, as SetWindow fails without it.
  void EnterMode() {
    surface.SetScreen(kGraphicsMode, 1, 0);
    surface.SetWindow(0, 1, 600, 400);
  }
  // Gives the operation named by the SurfaceFailure that `f` throws. If `f` throws nothing the
  // result is the enum's zero value, and an exception of another type goes on to the test.
  static Operation FailureOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const SurfaceFailure& failure) {
      return failure.operation;
    }
    return Operation{};
  }
};

TEST_F(SurfaceTest, EnteringTheModeClearsEveryPage) {
  surface.ClearScreen();  // text mode: clears the text screen
  EXPECT_EQ(frontEnd.textClears, 1);
  EnterMode();
  EXPECT_TRUE(surface.InGraphicsMode());
  EXPECT_EQ(frontEnd.opens, 1);
  EXPECT_EQ(surface.ActivePage(), 1);
  EXPECT_EQ(surface.VisiblePage(), 0);
  EXPECT_EQ(surface.DefaultForeground(), 15);
  // Every page has to start blank, not only the active and the visible one.
  for (int p = 0; p < kPageCount; ++p) EXPECT_EQ(LitPixels(surface.PageAt(p)), 0);
}

TEST_F(SurfaceTest, LaterSetScreenOnlyMovesTheActivePage) {
  EnterMode();
  surface.PlotDot(300, 200, 9);
  surface.SetColour(7);
  EXPECT_EQ(surface.DefaultForeground(), 7);
  // The same mode and pages: nothing at all happens.
  surface.SetScreen(kGraphicsMode, 1, 0);
  EXPECT_EQ(surface.DefaultForeground(), 7);
  // Moving from page 1 to page 3 puts the default colour back to 15, but neither opens the front
  // end again nor touches the dot on page 1.
  surface.SetScreen(kGraphicsMode, 3, 0);
  EXPECT_EQ(surface.ActivePage(), 3);
  EXPECT_EQ(surface.DefaultForeground(), 15);
  EXPECT_EQ(frontEnd.opens, 1);
  EXPECT_EQ(surface.PageAt(1).At({159, 100}), 9);
  surface.PlotDot(300, 200, 12);  // the window is still in force
  EXPECT_EQ(surface.PageAt(3).At({159, 100}), 12);
}

TEST_F(SurfaceTest, ClearScreenClearsTheActivePageAndKeepsTheWindow) {
  EnterMode();
  surface.PlotDot(300, 200, 9);
  surface.SetScreen(kGraphicsMode, 2, 0);
  surface.PlotDot(300, 200, 9);
  surface.ClearScreen();
  EXPECT_EQ(LitPixels(surface.PageAt(2)), 0);
  EXPECT_EQ(LitPixels(surface.PageAt(1)), 1);
  // This dot can reach column 80, row 50 only if the window outlived the clearing.
  surface.PlotDot(150, 300, 9);
  EXPECT_EQ(surface.PageAt(2).At({80, 50}), 9);
}

TEST_F(SurfaceTest, DotsReplaceColoursAndOutsideDotsChangeNothing) {
  EnterMode();
  surface.PlotDot(300, 200, 9);
  surface.PlotDot(300, 200, 12);
  EXPECT_EQ(surface.PageAt(1).At({159, 100}), 12);
  surface.PlotDot(150, 300, 200);  // above 15 draws 15
  EXPECT_EQ(surface.PageAt(1).At({80, 50}), 15);
  for (const PixelCase& c : kPixelCases) {
    // The cases left over lie beyond all four edges, such as column -1, column 320, row -1 and row
    // 200.
    if (c.column >= 0 && c.column < 320 && c.row >= 0 && c.row < 200) continue;
    surface.PlotDot(c.x, c.y, 9);
  }
  // Only the dots at (159, 100) and (80, 50) are lit, so no outside dot was wrapped or clamped
  // onto the page.
  EXPECT_EQ(LitPixels(surface.PageAt(1)), 2);
}

// Copying a page onto itself neither changes it nor shows a picture; copying onto the visible page
// 0 does show one.
TEST_F(SurfaceTest, CopyPage) {
  EnterMode();
  surface.PlotDot(300, 200, 9);
  surface.CopyPage(1, 1);
  EXPECT_EQ(LitPixels(surface.PageAt(1)), 1);
  surface.CopyPage(1, 0);
  EXPECT_EQ(surface.PageAt(0), surface.PageAt(1));
  EXPECT_EQ(frontEnd.shownAt.size(), 2u);  // the mode's first picture, then the copy
}

// The surface defers copies; an eager model of the same operations must
// agree with it after every step of a long random sequence.
TEST_F(SurfaceTest, DeferredCopiesMatchAnEagerModel) {
  EnterMode();
  std::array<Page, kPageCount> model{};
  // Has to agree with the page that EnterMode makes active, or the model would draw on the wrong
  // one.
  int active = 1;
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> op(0, 9), page(0, 7), coord(0, 599), colour(0, 15);
  for (int i = 0; i < 20000; ++i) {
    // Of ten equally likely values, 0 moves the active page, 1 copies, 2 may clear and the other
    // seven plot a dot.
    switch (op(gen)) {
      case 0:
        active = page(gen);
        surface.SetScreen(kGraphicsMode, active, 0);
        break;
      case 1: {
        // At least two copies in three go to the visible page 0. The others go to a random page,
        // which may be the source itself or the source of a later copy, so copies form chains.
        int s = page(gen), d = gen() % 3 == 0 ? page(gen) : 0;
        surface.CopyPage(s, d);
        model[d] = model[s];
        break;
      }
      case 2:
        // Clearing is kept rare, about 100 times in the 20000 steps, so that the pages have time
        // to fill with differing dots.
        if (gen() % 20 == 0) {
          surface.ClearScreen();
          model[active].Fill(0);
        }
        break;
      default: {
        // The y is worked out in integers: 599 * 2 / 3 + 1 is 400 and 0 gives 1, so the dots cover
        // the window's whole height.
        float x = coord(gen), y = coord(gen) * 2 / 3 + 1;
        std::uint8_t c = colour(gen);
        surface.PlotDot(x, y, c);
        PixelPoint p = surface.Window()->ToPixel(x, y);
        if (p.column >= 0 && p.column < 320 && p.row >= 0 && p.row < 200) model[active].Set(p, c);
      }
    }
    // Pages are compared at every 97th step and at each of the last 99. In between, long stretches
    // run without a PageAt call, which lets copies pile up.
    if (i % 97 == 0 || i > 19900) {
      for (int p = 0; p < kPageCount; ++p) ASSERT_EQ(surface.PageAt(p), model[p]) << i << " page " << p;
    }
  }
}

TEST_F(SurfaceTest, OperationsRejectWhatTheDisplayCannotDo) {
  // Before the graphics mode.
  EXPECT_EQ(FailureOf([&] { surface.SetWindow(0, 1, 600, 400); }), Operation::kSetWindow);
  EXPECT_EQ(FailureOf([&] { surface.PlotDot(1, 1, 9); }), Operation::kPlotDot);
  EXPECT_EQ(FailureOf([&] { surface.SetScreen(3, 1, 0); }), Operation::kSetScreen);
  // Pages are numbered from 0 to 7, so 8 is the first one out of range.
  EXPECT_EQ(FailureOf([&] { surface.SetScreen(kGraphicsMode, 8, 0); }), Operation::kSetScreen);
  EnterMode();
  EXPECT_EQ(FailureOf([&] { surface.SetScreen(kGraphicsMode, -1, 0); }), Operation::kSetScreen);
  EXPECT_EQ(FailureOf([&] { surface.CopyPage(8, 0); }), Operation::kCopyPage);
  // SetColour refuses a colour above 15, whereas PlotDot accepts one and draws 15.
  EXPECT_EQ(FailureOf([&] { surface.SetColour(16); }), Operation::kSetColour);
  EXPECT_EQ(FailureOf([&] { surface.SetWindow(5, 1, 5, 400); }), Operation::kSetWindow);
  EXPECT_FALSE(surface.Window());  // a rejected window leaves none in force
}

// With 4 pages offered, pages 0 to 3 can be made active and page 4 fails. The smallest offer is 2
// because the mode is entered with page 1 active.
TEST_F(SurfaceTest, ADisplayWithLessMemoryFailsAtTheFirstPageBeyondIt) {
  for (int pages : {2, 4, 6}) {
    ScriptedFrontEnd fe;
    MachineClock c;
    Surface s(fe, c);
    s.SetPagesOffered(pages);
    s.SetScreen(kGraphicsMode, 1, 0);
    for (int p = 0; p < pages; ++p) s.SetScreen(kGraphicsMode, p, 0);
    EXPECT_EQ(FailureOf([&] { s.SetScreen(kGraphicsMode, pages, 0); }), Operation::kSetScreen);
  }
}

TEST_F(SurfaceTest, ADisplayThatCannotShowTheModeFailsTheFirstSetScreen) {
  frontEnd.failOpen = true;
  try {
    surface.SetScreen(kGraphicsMode, 1, 0);
    FAIL() << "SetScreen went through";
  } catch (const SurfaceFailure& f) {
    EXPECT_EQ(f.operation, Operation::kSetScreen);
    EXPECT_EQ(f.call, 1);
  }
  // A failed opening must not leave the surface believing that it is in the mode.
  EXPECT_FALSE(surface.InGraphicsMode());
}

// Pixels changed on a blank page, and the rectangle that must hold them.
struct ChangeCase {
  std::vector<PixelPoint> changed;
  PixelRect want;
};

// The rectangle's x1 and y1 lie one past the last changed pixel. Changes at (40, 7), (12, 9) and
// (33, 30) span columns 12 to 40 and rows 7 to 30, which gives {12, 7, 41, 31}. With no change all
// four are 0.
TEST(ChangedRect, HoldsEveryChangedPixelAndNoMore) {
  const ChangeCase kCases[] = {
      {{}, {0, 0, 0, 0}},
      {{{0, 0}}, {0, 0, 1, 1}},
      {{{319, 199}}, {319, 199, 320, 200}},
      {{{0, 199}, {319, 0}}, {0, 0, 320, 200}},
      {{{40, 7}, {12, 9}, {33, 30}}, {12, 7, 41, 31}},
      {{{5, 100}, {250, 100}}, {5, 100, 251, 101}},
  };
  for (const ChangeCase& c : kCases) {
    Page blank, page;
    for (PixelPoint p : c.changed) page.Set(p, 9);
    // Each case is compared in both directions, as a pixel that goes dark is as much a change as
    // one that lights up.
    for (const Page* a : {&blank, &page}) {
      const PixelRect r = ChangedRect(*a, a == &blank ? page : blank);
      EXPECT_EQ(r.x0, c.want.x0);
      EXPECT_EQ(r.y0, c.want.y0);
      EXPECT_EQ(r.x1, c.want.x1);
      EXPECT_EQ(r.y1, c.want.y1);
    }
  }
}

// The operation's number stands before the colon and the call after it, each as four upper-case
// hex digits: 0x2A is padded to 002A, and 0xFFFF fills the field.
TEST(FailureLine, NamesTheOperationAndItsCallInHex) {
  EXPECT_EQ(FailureLine({Operation::kPlotDot, 0x2A}),
            "Illegal function call in module surface  at address 0005:002A");
  EXPECT_EQ(FailureLine({Operation::kSetScreen, 0xFFFF}),
            "Illegal function call in module surface  at address 0001:FFFF");
}

}  // namespace
}  // namespace starburst::testing
