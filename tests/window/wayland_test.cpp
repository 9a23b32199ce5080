// The real program in a window under a real Wayland compositor without a
// graphics card: sway's headless backend. The program is started the way a
// user would, with no option and only WAYLAND_DISPLAY; keys come from a
// virtual keyboard, and screenshots are checked pixel by pixel against the
// pages the program writes, also on a high-DPI output and full screen. sway
// refuses to run as root, so as root everything here runs as nobody.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/process.h"
#include "tests/second_user.h"
#include "tests/robust/pages.h"
#include "tests/temp_dir.h"
#include "tests/window/screen_check.h"
#include "tests/window/sway_session.h"

namespace starburst {
namespace {

using namespace std::chrono_literals;
using testing::Image;
using testing::Rect;
namespace fs = std::filesystem;

constexpr char kAppId[] = "\"app_id\": \"" STARBURST_APP_ID "\"";

class SwayWindow : public testing::SwaySession {
 protected:
  // Starts sway with its one output set up as `output` says.
  void StartSway(const std::string& output) { SwaySession::StartSway("output * " + output); }

  void TearDown() override {
    End(&program_pid_);
    if (terminal_ >= 0) close(terminal_);
    terminal_ = -1;
    SwaySession::TearDown();
  }

  // Starts the program with a terminal as its standard input, so that its
  // keys come from the window, and waits for its window.
  bool Start(const std::vector<std::string>& args) {
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return false;
    terminal_ = terminal;
    std::vector<std::string> argv{program_};
    argv.insert(argv.end(), args.begin(), args.end());
    program_pid_ =
        Spawn(argv, {"STARBURST_FRAME_LOG=" + FrameLog()}, out_ + "/program.err", ptsname(terminal));
    for (int i = 0; i < 200; ++i) {
      std::optional<std::string> tree = Run({"swaymsg", "-t", "get_tree"});
      // The desktop entry's id, so that a dock groups the window with it.
      if (tree && tree->find(kAppId) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  std::string FrameLog() const { return out_ + "/frames"; }

  // Presses Esc until the run ends, as a person would: a press that comes
  // during a playback pause is taken by the poll that looks only for Enter,
  // so one press often does nothing. The run's exit status, or -1.
  int EscapeUntilEnded() {
    for (int press = 0; press < 40; ++press) {
      if (!Keys({"Escape"})) break;
      for (int i = 0; i < 25; ++i) {
        int status = 0;
        if (waitpid(program_pid_, &status, WNOHANG) == program_pid_) {
          program_pid_ = -1;
          return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return -1;
  }

  bool Sway(const std::string& command) {
    return Run({"swaymsg", "output", "*", command}).has_value();
  }

  // The window's full-screen state as sway has it, or nothing without one.
  std::optional<bool> FullScreen() {
    std::optional<std::string> tree = Run({"swaymsg", "-t", "get_tree"});
    if (!tree) return std::nullopt;
    // The view's own fields come before its app_id.
    const std::size_t app = tree->find(kAppId);
    if (app == std::string::npos) return std::nullopt;
    const std::string key = "\"fullscreen_mode\": ";
    const std::size_t mode = tree->rfind(key, app);
    if (mode == std::string::npos) return std::nullopt;
    return tree->at(mode + key.size()) != '0';
  }

  // Whether sway holds the screen from going idle for the window.
  std::optional<bool> InhibitsIdle() {
    std::optional<std::string> tree = Run({"swaymsg", "-t", "get_tree"});
    if (!tree) return std::nullopt;
    const std::size_t app = tree->find(kAppId);
    if (app == std::string::npos) return std::nullopt;
    const std::string key = "\"inhibit_idle\": ";
    const std::size_t at = tree->find(key, app);
    if (at == std::string::npos) return std::nullopt;
    return tree->compare(at + key.size(), 4, "true") == 0;
  }
  bool BecomesInhibiting(bool wanted) {
    for (int i = 0; i < 50; ++i) {
      if (InhibitsIdle() == wanted) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Waits until sway reports the window's full-screen state as `wanted`.
  bool BecomesFullScreen(bool wanted) {
    for (int i = 0; i < 50; ++i) {
      if (FullScreen() == wanted) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The whole output, once it has the size asked for and the window has had
  // the time to draw at that size.
  std::optional<Image> Screenshot(int width, int height) {
    const std::string path = out_ + "/shot.png";
    for (int i = 0; i < 50; ++i) {
      if (Run({"grim", "-t", "png", path})) {
        std::optional<Image> shot = testing::ReadPng(path);
        if (shot && shot->width == width && shot->height == height) {
          std::this_thread::sleep_for(500ms);
          if (!Run({"grim", "-t", "png", path})) return std::nullopt;
          return testing::ReadPng(path);
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  pid_t program_pid_ = -1;
  int terminal_ = -1;
};

// Through the sizes on an output at scale 1: the sizes are pixels, and so are
// the window's.
TEST_F(SwayWindow, TheDefaultRunShowsTheScreen4To3AtEverySizeAndFullScreenAndEscEnds) {
  StartSway("resolution 1280x1024");
  const std::string pages = out_ + "/pages";
  // The picture alone, with no caption or notice over it.
  ASSERT_TRUE(Start({"--quiet-screen", "--pages", pages})) << "no window appeared: "
                                          << testing::ReadFile(out_ + "/program.err");

  // Let the drawing grow for 600 frames, then start the playback with keypad
  // Enter. Ctrl+C in the window changes nothing.
  ASSERT_TRUE(testing::AwaitFrames(FrameLog(), 600, 60s)) << "600 frames were not shown";
  ASSERT_TRUE(Run({"wtype", "-M", "ctrl", "-k", "c", "-m", "ctrl"}));
  ASSERT_TRUE(Keys({"KP_Enter", "Right"}));

  struct Shot {
    std::string what;
    Rect picture;
    std::optional<Image> image;
  };
  std::vector<Shot> shots;
  shots.push_back({"1280 x 1024", {0, 32, 1280, 960}, Screenshot(1280, 1024)});
  // Wider than 4:3, by a size that is no whole multiple of the page.
  ASSERT_TRUE(Sway("resolution 1000x800"));
  shots.push_back({"1000 x 800", {0, 25, 1000, 750}, Screenshot(1000, 800)});
  // Full screen and back; F11 gives the program no key. Only full screen
  // keeps the screen from going idle, as a video player does.
  EXPECT_TRUE(BecomesInhibiting(false)) << "a window kept the screen from going idle";
  ASSERT_TRUE(Keys({"F11"}));
  EXPECT_TRUE(BecomesFullScreen(true));
  EXPECT_TRUE(BecomesInhibiting(true)) << "full screen let the screen go idle";
  shots.push_back({"full screen", {0, 25, 1000, 750}, Screenshot(1000, 800)});
  ASSERT_TRUE(Keys({"F11"}));
  EXPECT_TRUE(BecomesFullScreen(false));
  EXPECT_TRUE(BecomesInhibiting(false)) << "the window held the screen after full screen";

  EXPECT_EQ(EscapeUntilEnded(), 0) << testing::ReadFile(out_ + "/program.err");

  // During the playback page 0 shows one of the pages 1 to 6.
  const std::vector<Image> shown = testing::PlaybackPages(pages);
  ASSERT_FALSE(shown.empty());
  for (const Shot& s : shots) {
    ASSERT_TRUE(s.image) << s.what << ": no screenshot";
    EXPECT_TRUE(testing::ShowsOneOf(*s.image, s.picture, shown)) << s.what;
  }
}

// On an output at scale 2 the window is half as large in points as in
// pixels, and its picture must still use every pixel.
TEST_F(SwayWindow, AScaledOutputGetsEveryPixelAndFullScreenFromTheStart) {
  StartSway("resolution 1000x800 scale 2");
  const std::string pages = out_ + "/pages";
  ASSERT_TRUE(Start({"--quiet-screen", "--fullscreen", "--pages", pages}))
      << "no window appeared: " << testing::ReadFile(out_ + "/program.err");
  EXPECT_TRUE(BecomesFullScreen(true));
  ASSERT_TRUE(testing::AwaitFrames(FrameLog(), 600, 60s)) << "600 frames were not shown";
  ASSERT_TRUE(Keys({"KP_Enter"}));
  std::optional<Image> shot = Screenshot(1000, 800);
  EXPECT_EQ(EscapeUntilEnded(), 0) << testing::ReadFile(out_ + "/program.err");
  const std::vector<Image> shown = testing::PlaybackPages(pages);
  ASSERT_FALSE(shown.empty());
  ASSERT_TRUE(shot) << "no screenshot";
  EXPECT_TRUE(testing::ShowsOneOf(*shot, {0, 25, 1000, 750}, shown));
}

// The compositor going away ends the run as a lost X display does: one line,
// status 1, and every output complete, with no temporary file left.
TEST_F(SwayWindow, LosingTheCompositorEndsThroughTheNormalEnding) {
  StartSway("resolution 1024x768");
  ASSERT_TRUE(Start({"--pages", out_ + "/pages", "--gif", out_ + "/run.gif"}))
      << "no window appeared: " << testing::ReadFile(out_ + "/program.err");
  // A second of the drawing, so that the pages and the recording have something.
  ASSERT_TRUE(testing::AwaitFrames(FrameLog(), 60, 60s)) << "60 frames were not shown";
  kill(sway_, SIGTERM);
  testing::Reap(sway_, 5s);
  sway_ = -1;
  EXPECT_EQ(testing::Reap(program_pid_, 20s), 1);
  program_pid_ = -1;
  // Standard output shares the log: the start-up line comes first.
  const std::string log = testing::ReadFile(out_ + "/program.err");
  EXPECT_TRUE(log.ends_with("\nstarburst: the display connection was lost\n")) << log;
  EXPECT_EQ(log.find("starburst:"), log.rfind("starburst:")) << log;
  EXPECT_TRUE(testing::PagesWritten(out_ + "/pages"));
  const std::string gif = testing::ReadFile(out_ + "/run.gif");
  EXPECT_TRUE(gif.starts_with("GIF89a") && gif.ends_with(";")) << gif.size() << " bytes";
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(out_)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }
}

}  // namespace
}  // namespace starburst
