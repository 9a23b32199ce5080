// The real program in a window on a virtual X server: keys typed into the
// window, a screenshot checked pixel by pixel against the pages the program
// writes, and the ways it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/process.h"
#include "tests/temp_dir.h"
#include "tests/xserver.h"
#include "tests/window/screen_check.h"

namespace starburst {
namespace {

using namespace std::chrono_literals;

using testing::Image;
using testing::Output;
using testing::Reap;
using testing::Rect;
using testing::XServer;


class XvfbWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (!testing::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    server_.emplace();
    ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_->Display().c_str(), 1);
  }

  void TearDown() override {
    if (pid_ > 0) Reap(pid_, 1s);
  }

  // Starts the program with a terminal as its standard input, so that its
  // keys come from the window. Returns the window's id.
  std::string Start(const std::vector<std::string>& args, const std::string& renderer = "") {
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
    std::string secondary = ptsname(terminal);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      int in = open(secondary.c_str(), O_RDWR);
      int devnull = open("/dev/null", O_RDWR);
      dup2(in, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("SDL_VIDEODRIVER");
      setenv("STARBURST_FRAME_LOG", FrameLog().c_str(), 1);
      // Libraries behind SDL (D-Bus among them) keep memory to the end, which
      // a leak check would report; the program's own memory is checked by
      // the tests that run in process.
      const auto [sanitizer, withoutLeakCheck] = testing::WithoutLeakCheck();
      setenv(sanitizer.c_str(), withoutLeakCheck.c_str(), 1);
      if (renderer.empty()) {
        unsetenv("SDL_RENDER_DRIVER");
      } else {
        setenv("SDL_RENDER_DRIVER", renderer.c_str(), 1);
      }
      std::vector<std::string> all{STARBURST_BINARY};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      signal(SIGINT, SIG_DFL);
      execv(argv[0], argv.data());
      _exit(127);
    }
    terminal_ = terminal;
    std::optional<std::string> id =
        Output("timeout 20 xdotool search --sync --onlyvisible --name '^starburst$' 2>/dev/null");
    if (!id) return {};
    return id->substr(0, id->find('\n'));
  }

  std::string FrameLog() const { return dir_.Path() + "/frames"; }

  static bool Keys(const std::string& window, const std::string& keys) {
    return Output("xdotool windowfocus --sync " + window + " key --delay 0 " + keys).has_value();
  }

  std::optional<Image> Screenshot(const std::string& window) {
    std::string path = dir_.Path() + "/shot.ppm";
    if (!Output("import -window " + window + " -depth 8 ppm:" + path)) return std::nullopt;
    return testing::ReadPpm(path);
  }

  std::optional<XServer> server_;
  testing::TempDir dir_;
  pid_t pid_ = -1;
  int terminal_ = -1;
};

// The renderer SDL is told to use: the one the program picks (on a virtual X
// server, SDL's software renderer with the enlargement done by the program),
// and OpenGL, which enlarges through a render target.
class XvfbRenderer : public XvfbWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(XvfbRenderer, ShowsTheScreen4To3AtEverySizeAndEscEnds) {
  std::string pages = dir_.Path() + "/pages";
  std::string window = Start({"--pages", pages}, GetParam());
  ASSERT_FALSE(window.empty()) << "no window appeared";
  EXPECT_EQ(Output("xdotool getwindowname " + window), "starburst\n");

  // Let the drawing grow for 600 frames, then start the playback with keypad Enter.
  // The interrupt signal and Ctrl+C in the window change nothing.
  ASSERT_TRUE(testing::AwaitFrames(FrameLog(), 600, 60s)) << "600 frames were not shown";
  kill(pid_, SIGINT);
  ASSERT_TRUE(Keys(window, "ctrl+c KP_Enter Right"));
  std::this_thread::sleep_for(500ms);
  std::optional<Image> start = Screenshot(window);
  ASSERT_TRUE(start) << "no screenshot";

  // Wider than 4:3 at first, then taller, both by a size that is no whole
  // multiple of the page.
  ASSERT_TRUE(Output("xdotool windowsize --sync " + window + " 1000 800"));
  std::this_thread::sleep_for(500ms);
  std::optional<Image> resized = Screenshot(window);
  ASSERT_TRUE(resized) << "no screenshot";

  // Two, so that one reaches the poll that acts on it.
  ASSERT_TRUE(Keys(window, "Escape Escape"));
  EXPECT_EQ(Reap(pid_, 20s), 0);
  pid_ = -1;

  // During the playback page 0 shows one of the pages 1 to 6.
  const std::vector<Image> shown = testing::PlaybackPages(pages);
  ASSERT_FALSE(shown.empty());
  struct Shot {
    const Image& image;
    Rect picture;
  };
  const Shot shots[] = {{*start, {0, 0, 960, 720}}, {*resized, {0, 25, 1000, 750}}};
  for (const Shot& s : shots) {
    EXPECT_TRUE(testing::ShowsOneOf(s.image, s.picture, shown))
        << s.image.width << " x " << s.image.height;
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, XvfbRenderer, ::testing::Values("", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param ? info.param : "chosen");
                         });

TEST_F(XvfbWindow, TerminationSignalClosesTheWindow) {
  std::string window = Start({});
  ASSERT_FALSE(window.empty()) << "no window appeared";
  kill(pid_, SIGTERM);
  EXPECT_EQ(Reap(pid_, 20s), 128 + SIGTERM);
  pid_ = -1;
  EXPECT_FALSE(Output("xdotool search --onlyvisible --name '^starburst$'"));
}

}  // namespace
}  // namespace starburst
