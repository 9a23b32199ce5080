// The real program in a real xterm with sixel graphics (as a VT340), on a
// virtual X server: a screenshot after Enter shows every lit pixel of the
// page at its place, at 4:3, in the page's colours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/terminal/graphics.h"
#include "machine/hardware/surface.h"
#include "tests/terminal/picture_match.h"
#include "tests/process.h"
#include "tests/temp_dir.h"
#include "tests/xserver.h"

namespace starburst::testing {
namespace {

using namespace std::chrono_literals;

// Forks and runs `argv`, standard streams on /dev/null.
pid_t Spawn(std::vector<std::string> argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The shell line a terminal runs: the program in `dir`, writing its pages
// there, with its process id in DIR/pid.
std::string RunInDir(const TempDir& dir) {
  return "cd " + dir.Path() + " && echo $$ > pid && unset COLORTERM WAYLAND_DISPLAY && exec " +
         STARBURST_BINARY + " --terminal --pages " + dir.Path();
}

// `count` screenshots of `window` through `path`, `pause` after each.
void Shoot(const std::string& window, const std::string& path, int count,
           std::chrono::milliseconds pause, std::vector<Shot>& shots) {
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(Output("import -window " + window + " -depth 8 ppm:" + path));
    std::optional<Shot> shot = ReadPpm(path);
    ASSERT_TRUE(shot);
    shots.push_back(*shot);
    std::this_thread::sleep_for(pause);
  }
}

// SIGTERM ends the program that RunInDir started at once, and it writes its
// pages; waits up to ten seconds for it to go.
void EndProgram(const TempDir& dir) {
  std::ifstream pidFile(dir.File("pid"));
  pid_t pid = 0;
  pidFile >> pid;
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
}

// The eight pages the program wrote in `dir`.
void ReadPages(const TempDir& dir, std::vector<Page>& pages) {
  for (int k = 0; k < 8; ++k) {
    std::optional<Page> page = ReadPage(dir.File("page" + std::to_string(k) + ".png"));
    ASSERT_TRUE(page) << "page " << k;
    pages.push_back(*page);
  }
}

// The closest any page comes to a screenshot at any scale, and the first
// page and scale that come that close: `wrong` is 0 when the screenshot
// shows a page exactly, -1 when it shows none at all.
struct Match {
  long wrong = -1;
  int page = -1, scale = 0;
};
Match Closest(const Shot& shot, const std::vector<Page>& pages) {
  Match best;
  for (std::size_t k = 0; k < pages.size() && best.wrong != 0; ++k) {
    for (int scale = 1; scale <= 4; ++scale) {
      const long wrong = Mismatches(shot, pages[k], scale);
      if (wrong >= 0 && (best.wrong < 0 || wrong < best.wrong)) {
        best = {wrong, static_cast<int>(k), scale};
      }
    }
  }
  return best;
}

// xterm started at a size, and grown (or not) before the picture is looked at.
struct XtermCase {
  const char* name;
  const char* geometry;
  const char* grownTo;  // "W H" in pixels, or null
  int scale;            // the scale expected; 0: the largest the window takes
};

void PrintTo(const XtermCase& c, std::ostream* os) { *os << c.name; }

class Xterm : public ::testing::TestWithParam<XtermCase> {};

TEST_P(Xterm, SixelPictureShowsThePageAtFourToThree) {
  const XtermCase& c = GetParam();
  for (const char* tool : {"Xvfb", "xterm", "xdotool", "import"}) {
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  XServer server("1600x1200x24");
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);

  // xterm as it comes, told only to be a VT340; the program finds out that
  // it draws sixel, and how large, by asking it.
  const std::string run = RunInDir(dir);
  const pid_t xterm = Spawn({"xterm", "-ti", "vt340", "-geometry", c.geometry, "-e", "sh", "-c", run});
  std::optional<std::string> id =
      Output("timeout 20 xdotool search --sync --onlyvisible --class xterm 2>/dev/null");
  ASSERT_TRUE(id) << "no xterm window";
  const std::string window = id->substr(0, id->find('\n'));
  auto keys = [&](const std::string& names) {
    return Output("xdotool windowfocus --sync " + window + " key --delay 20 " + names).has_value();
  };

  if (c.grownTo != nullptr) {
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(Output("xdotool windowsize " + window + " " + c.grownTo));
  }

  // Part of the figure drawn; then the playback, slowed so far that a frame
  // stands for many seconds.
  std::this_thread::sleep_for(15s);
  ASSERT_TRUE(keys("Return"));
  std::this_thread::sleep_for(500ms);
  std::string lefts;
  for (int i = 0; i < 12; ++i) lefts += " Left";
  ASSERT_TRUE(keys(lefts));
  std::this_thread::sleep_for(2s);

  // Screenshots, a second apart, until one shows a page whole: xterm may
  // still be drawing the image when the first is taken on a busy machine.
  std::vector<Shot> shots;
  ASSERT_NO_FATAL_FAILURE(Shoot(window, dir.File("shot.ppm"), 5, 1s, shots));
  ASSERT_NO_FATAL_FAILURE(EndProgram(dir));
  End(xterm);
  server.Kill();

  // A screenshot shows one of the pages of the playback, whole, at the
  // largest scale that leaves the last line free in the window (and under
  // xterm's own limit of 1000 x 1000).
  std::vector<Page> pages;
  ASSERT_NO_FATAL_FAILURE(ReadPages(dir, pages));
  Match best;
  const Shot* shot = &shots[0];
  for (const Shot& s : shots) {
    if (best.wrong == 0) break;
    const Match match = Closest(s, pages);
    if (match.wrong >= 0 && (best.wrong < 0 || match.wrong < best.wrong)) best = match, shot = &s;
  }
  EXPECT_EQ(best.wrong, 0) << "closest: page " << best.page << " at scale " << best.scale
                           << "; screenshot " << shot->width << " x " << shot->height;
  if (c.scale > 0) {
    EXPECT_EQ(best.scale, c.scale);
  } else {
    const int rowsHigh = (shot->height - 4) / 60;  // xterm's border is 2 pixels
    EXPECT_EQ(best.scale, terminal::ImageScale(terminal::GraphicsKind::kSixel, shot->width - 4,
                                               59 * rowsHigh, std::nullopt));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sixel, Xterm,
    ::testing::Values(XtermCase{"Large", "200x60", nullptr, 0},
                      // Started small (480 x 312 pixels), then grown: the picture
                      // grows to xterm's limit of 1000 x 1000, 960 x 720.
                      XtermCase{"Grown", "80x24", "1500 1100", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// mlterm on a light theme: its image cells show the part of the last row
// that a sixel picture leaves in the theme's white, whatever the cells held
// before, so the picture fills that row down with black. Nothing inside the
// window's margins is white (the captions, white text, are left out).
TEST(Mlterm, NoWhiteStripUnderThePictureOnALightTheme) {
  for (const char* tool : {"Xvfb", "mlterm", "xdotool", "import"}) {
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  XServer server("1600x1200x24");
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  const pid_t mlterm = Spawn({"mlterm", "-g", "200x60", "--bg=white", "--fg=black", "-e", "sh",
                              "-c", RunInDir(dir) + " --quiet-screen"});
  std::optional<std::string> id =
      Output("timeout 20 xdotool search --sync --onlyvisible --class mlterm 2>/dev/null");
  ASSERT_TRUE(id && !id->empty()) << "no mlterm window";
  const std::string window = id->substr(0, id->find('\n'));
  // The first dots come after about five seconds of black.
  std::vector<Shot> shots;
  for (int i = 0; i < 30 && (shots.empty() || LitPixels(shots.back()) == 0); ++i) {
    std::this_thread::sleep_for(1s);
    ASSERT_NO_FATAL_FAILURE(Shoot(window, dir.File("shot.ppm"), 1, 0ms, shots));
  }
  ASSERT_NO_FATAL_FAILURE(EndProgram(dir));
  End(mlterm);
  server.Kill();
  const Shot& shot = shots.back();
  ASSERT_GT(LitPixels(shot), 0) << "no picture";
  // The scroll bar and the margins are mlterm's own.
  constexpr int kMargin = 16;
  long white = 0;
  int firstY = -1;
  for (int y = kMargin; y < shot.height - kMargin; ++y) {
    for (int x = kMargin; x < shot.width - kMargin; ++x) {
      const std::array<int, 3> c = shot.At(x, y);
      if (std::min({c[0], c[1], c[2]}) >= 240) {
        ++white;
        if (firstY < 0) firstY = y;
      }
    }
  }
  EXPECT_EQ(white, 0) << "white from row " << firstY << " of " << shot.height;
}

// Kitty whose reading stops now and then during the drawing (as a loaded
// machine makes it), so that frames are skipped and held images take large
// changes at once: every playback screenshot shows one of the pages
// exactly, before a resize and after it.
TEST(Kitty, PlaybackIsExactAfterSkippedFramesAndAResize) {
  for (const char* tool : {"Xvfb", "kitty", "xdotool", "import"}) {
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  TempDir dir;
  XServer server("1600x1200x24");
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);  // kitty draws with OpenGL
  const std::string run = RunInDir(dir);
  const pid_t kitty = Spawn({"kitty", "-o", "initial_window_width=1400", "-o",
                             "initial_window_height=900", "-o", "remember_window_size=no", "sh",
                             "-c", run});
  std::optional<std::string> id = Output(
      "timeout 20 xdotool search --sync --onlyvisible --pid " + std::to_string(kitty) +
      " 2>/dev/null");
  ASSERT_TRUE(id && !id->empty()) << "no kitty window";
  const std::string window = id->substr(0, id->find('\n'));
  std::this_thread::sleep_for(6s);  // the rays come into the picture
  for (int i = 0; i < 8; ++i) {
    kill(kitty, SIGSTOP);
    std::this_thread::sleep_for(1s);
    kill(kitty, SIGCONT);
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(Output("xdotool windowfocus --sync " + window + " key Return"));
  std::this_thread::sleep_for(2s);
  std::vector<Shot> shots;
  const std::string path = dir.File("shot.ppm");
  ASSERT_NO_FATAL_FAILURE(Shoot(window, path, 4, 300ms, shots));
  const std::size_t beforeResize = shots.size();
  ASSERT_TRUE(Output("xdotool windowsize " + window + " 1100 800"));
  std::this_thread::sleep_for(2s);
  ASSERT_NO_FATAL_FAILURE(Shoot(window, path, 4, 300ms, shots));

  ASSERT_NO_FATAL_FAILURE(EndProgram(dir));
  End(kitty);
  server.Kill();

  std::vector<Page> pages;
  ASSERT_NO_FATAL_FAILURE(ReadPages(dir, pages));
  for (std::size_t i = 0; i < shots.size(); ++i) {
    EXPECT_EQ(Closest(shots[i], pages).wrong, 0)
        << "screenshot " << i << (i < beforeResize ? " before" : " after") << " the resize";
  }
}

}  // namespace
}  // namespace starburst::testing
