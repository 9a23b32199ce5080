// Which parts of a screensaver's window get a picture of their own, for the
// monitors' places on the screen.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "frontends/window/monitors.h"

namespace starburst {
namespace {

// One row of the table: a window and the monitors, both in screen coordinates, and the parts
// expected for them.
struct Case {
  const char* name;
  SDL_Rect window;
  bool root;
  std::vector<SDL_Rect> monitors;
  // Relative to the window's own corner, unlike the monitors: in a window at 100,50 the monitor at
  // 1600,50 is the part at 1500,0.
  std::vector<SDL_Rect> parts;  // empty: one picture over the whole window
};

// SDL_Rect is a plain C struct without operator==, so the lists are compared as text, which also
// makes a failure readable. The order of the rectangles counts.
std::string Text(const std::vector<SDL_Rect>& rects) {
  std::string text;
  for (const SDL_Rect& r : rects) {
    text += std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" +
            std::to_string(r.y) + " ";
  }
  return text.empty() ? "(whole window)" : text;
}

TEST(MonitorParts, OnePictureForEachMonitorTheWindowCovers) {
  const SDL_Rect wide{0, 0, 3840, 1080};
  const SDL_Rect left{0, 0, 1920, 1080}, right{1920, 0, 1920, 1080};
  // A host's window is split only where it covers at least two monitors whole. The preview from x
  // 1820 to 2020 crosses the seam at 1920 but covers neither; the one 2400 wide covers the left
  // and just 480 of the right's 1920 columns.
  const Case cases[] = {
      {"the root over two monitors", wide, true, {left, right}, {left, right}},
      {"listed right to left", wide, true, {right, left}, {left, right}},
      {"one monitor", {0, 0, 1920, 1080}, true, {left}, {}},
      {"no monitors known", wide, true, {}, {}},
      {"a host's window over the screen", wide, false, {left, right}, {left, right}},
      {"a host's window on one monitor", {1920, 0, 1920, 1080}, false, {left, right}, {}},
      {"a preview across the seam", {1820, 500, 200, 150}, false, {left, right}, {}},
      {"a window over one monitor and part of another",
       {0, 0, 2400, 1080}, false, {left, right}, {}},
      {"a window over two of three",
       {0, 0, 3840, 1080}, false, {left, right, {3840, 0, 1280, 1024}}, {left, right}},
      {"a window placed off the origin",
       {100, 50, 3000, 1000}, false, {{100, 50, 1500, 1000}, {1600, 50, 1500, 1000}},
       {{0, 0, 1500, 1000}, {1500, 0, 1500, 1000}}},
      {"monitors of different sizes, one below",
       {0, 0, 2560, 2520}, true, {{0, 1080, 2560, 1440}, {0, 0, 1920, 1080}},
       {{0, 0, 1920, 1080}, {0, 1080, 2560, 1440}}},
      {"the root clips a monitor beyond it", wide, true, {left, {1920, 0, 2560, 1440}},
       {left, right}},
      {"a mirror counts once", {0, 0, 1920, 1080}, true, {left, left}, {}},
      {"a smaller mirror gives way", wide, true, {left, {0, 0, 1280, 1024}, right}, {left, right}},
      {"an empty monitor", wide, true, {left, {1920, 0, 0, 0}}, {}},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so that one failing row doesn't hide those after it.
    EXPECT_EQ(Text(MonitorParts(c.window, c.root, c.monitors)), Text(c.parts)) << c.name;
  }
}

}  // namespace
}  // namespace starburst
