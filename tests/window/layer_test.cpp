// The wallpaper and the Wayland screensaver under a real compositor with
// two outputs and no graphics card: sway's headless backend. Screenshots of
// each output are checked pixel by pixel against the pages the program
// writes; keys come from a virtual keyboard and pointer motion from a
// virtual pointer. sway refuses to run as root, so as root everything here
// runs as nobody.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/process.h"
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
// Each output is 1280 x 720: the picture 960 x 720 between black bars.
constexpr Rect kPicture{160, 0, 960, 720};
constexpr Rect kOutput{0, 0, 1280, 720};
// The ordinary window floats over the top left of the first output.
constexpr Rect kWindow{0, 0, 640, 480};

class SwayLayers : public testing::SwaySession {
 protected:
  void SetUp() override {
    SwaySession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The virtual pointer, where the compositor's user reaches it.
    pointer_ = user_.Folder() + "/starburst_test_pointer";
    fs::copy_file(STARBURST_TEST_POINTER, pointer_);
    std::ostringstream config;
    config << "output * resolution 1280x720\n"
           << "for_window [app_id=\"" STARBURST_APP_ID "\"] floating enable, resize set "
           << kWindow.width << " " << kWindow.height << ", move position " << kWindow.x << " "
           << kWindow.y;
    StartSway(config.str(), {"WLR_HEADLESS_OUTPUTS=2"});
  }

  void TearDown() override {
    for (pid_t* pid : {&window_, &wallpaper_, &saver_}) End(pid);
    SwaySession::TearDown();
  }

  // Starts the program as `name`, with its frame log and its errors named
  // after it, and waits for its first frame on screen.
  pid_t Program(const std::string& name, const std::vector<std::string>& args,
                const std::string& input = "/dev/null") {
    std::vector<std::string> argv{program_};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = Spawn(argv, {"STARBURST_FRAME_LOG=" + Log(name)}, Errors(name), input);
    EXPECT_TRUE(testing::AwaitFrames(Log(name), 1, 30s))
        << name << " showed nothing: " << testing::ReadFile(Errors(name));
    return pid;
  }
  std::string Log(const std::string& name) const { return out_ + "/" + name + ".frames"; }
  std::string Errors(const std::string& name) const { return out_ + "/" + name + ".err"; }

  // A screenshot of one output.
  std::optional<Image> Shot(const std::string& output) {
    const std::string path = out_ + "/" + output + ".png";
    if (!Run({"grim", "-t", "png", "-o", output, path})) return std::nullopt;
    return testing::ReadPng(path);
  }

  // Waits until sway has the window.
  bool WindowShown() {
    for (int i = 0; i < 100; ++i) {
      std::optional<std::string> tree = Run({"swaymsg", "-t", "get_tree"});
      if (tree && tree->find(kAppId) != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  bool MovePointer(int dx, int dy) {
    return Run({pointer_, std::to_string(dx), std::to_string(dy)}).has_value();
  }

  std::string pointer_;
  pid_t wallpaper_ = -1, window_ = -1, saver_ = -1;
};

Image Crop(const Image& image, const Rect& r) {
  Image part;
  part.width = r.width;
  part.height = r.height;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const std::uint8_t* row = image.Pixel(r.x, y);
    part.rgb.insert(part.rgb.end(), row, row + std::size_t(r.width) * 3);
  }
  return part;
}

// How many pixels of `r` are not black.
int Lit(const Image& image, const Rect& r) {
  int lit = 0;
  for (int y = r.y; y < r.y + r.height; ++y) {
    for (int x = r.x; x < r.x + r.width; ++x) lit += image.At(x, y) != std::array<int, 3>{0, 0, 0};
  }
  return lit;
}

// The wallpaper on both outputs below an ordinary window, on an output
// added while it runs, and under the screensaver, which covers everything
// and ends at the first key, at a pointer moved, or on SIGTERM.
TEST_F(SwayLayers, TheWallpaperLiesBelowWindowsOnEveryOutputAndTheScreensaverAboveThem) {
  const std::string pages = out_ + "/pages";
  // Cycles enough that the playback lasts the whole test.
  wallpaper_ = Program("wallpaper", {"--wallpaper", "--cycles", "100000", "--pages", pages});
  // The window's keys come from a key script it holds open itself, so that
  // it waits at its first poll without one: the 3056 polls of the whole
  // drawing hold it on the playback's first page. (SDL's window falls over
  // a keymap of a virtual keyboard that comes and goes, as wtype's do.)
  const std::string keys = out_ + "/window.keys";
  ASSERT_EQ(mkfifo(keys.c_str(), 0666), 0);
  ASSERT_EQ(chmod(keys.c_str(), 0666), 0);
  window_ = Program("window", {"--window", "--quiet-screen"}, keys);
  ASSERT_TRUE(WindowShown()) << "the window is not on the desktop";
  {
    const int script = open(keys.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(script, 0);
    const std::string bytes = std::string(3056, 'x');
    EXPECT_EQ(write(script, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(script);
  }
  // The whole drawing, about 3060 frames, then well into the playback.
  ASSERT_TRUE(testing::AwaitFrames(Log("wallpaper"), 3200, 90s))
      << testing::ReadFile(Errors("wallpaper"));
  std::optional<Image> first = Shot("HEADLESS-1"), second = Shot("HEADLESS-2");

  ASSERT_TRUE(Run({"swaymsg", "create_output"}));
  std::optional<Image> added;
  for (int i = 0; i < 50 && !(added && Lit(*added, kPicture) > 1000); ++i) {
    std::this_thread::sleep_for(100ms);
    added = Shot("HEADLESS-3");
  }

  // The screensaver's first frames are nearly black, over the window and
  // the wallpaper alike.
  saver_ = Program("saver", {"--root"});
  ASSERT_TRUE(testing::AwaitFrames(Log("saver"), 10, 30s));
  std::optional<Image> coveredFirst = Shot("HEADLESS-1"), coveredSecond = Shot("HEADLESS-2");
  ASSERT_TRUE(Keys({"a"}));
  EXPECT_EQ(testing::Reap(saver_, 20s), 0) << testing::ReadFile(Errors("saver"));
  saver_ = -1;

  // A pointer that drifts a pixel or two is no reason to stop; one that
  // moves is.
  saver_ = Program("saver", {"--root"});
  ASSERT_TRUE(MovePointer(40, 0));
  EXPECT_EQ(testing::Reap(saver_, 20s), 0) << testing::ReadFile(Errors("saver"));
  saver_ = -1;

  // SIGTERM ends either, and SIGINT (Ctrl+C where it was started) too.
  saver_ = Program("saver", {"--root"});
  kill(saver_, SIGTERM);
  EXPECT_EQ(testing::Reap(saver_, 20s), 143) << testing::ReadFile(Errors("saver"));
  saver_ = Program("saver", {"--wallpaper"});
  kill(saver_, SIGINT);
  EXPECT_EQ(testing::Reap(saver_, 20s), 130) << testing::ReadFile(Errors("saver"));
  saver_ = -1;

  kill(wallpaper_, SIGTERM);
  EXPECT_EQ(testing::Reap(wallpaper_, 20s), 143) << testing::ReadFile(Errors("wallpaper"));
  wallpaper_ = -1;
  const std::vector<Image> shown = testing::PlaybackPages(pages);
  ASSERT_FALSE(shown.empty());
  ASSERT_TRUE(first && second && added && coveredFirst && coveredSecond) << "a screenshot failed";
  EXPECT_TRUE(testing::ShowsOneOf(*second, kPicture, shown)) << "the second output";
  EXPECT_TRUE(testing::ShowsOneOf(*added, kPicture, shown)) << "the added output";
  // On the first, the window on top, the wallpaper around it.
  EXPECT_TRUE(testing::ShowsOneOf(*first, kPicture, shown, kWindow)) << "around the window";
  EXPECT_TRUE(testing::ShowsOneOf(Crop(*first, kWindow), {0, 0, 640, 480}, shown))
      << "the window";
  const int lit = Lit(*second, kPicture);
  EXPECT_LT(Lit(*coveredFirst, kOutput), lit / 4) << "the window shows through";
  EXPECT_LT(Lit(*coveredSecond, kPicture), lit / 4) << "the wallpaper shows through";
}

// Named outputs only; a name that is not (yet) there is said once.
TEST_F(SwayLayers, TheWallpaperOfNamedOutputsLeavesTheOthers) {
  wallpaper_ = Program("wallpaper", {"--wallpaper", "--output", "HEADLESS-2", "--output=DP-9"});
  ASSERT_TRUE(testing::AwaitFrames(Log("wallpaper"), 60, 30s));
  std::optional<Image> first = Shot("HEADLESS-1"), second = Shot("HEADLESS-2");
  ASSERT_TRUE(first && second);
  // sway's own grey on the first, the wallpaper's black on the second.
  EXPECT_EQ(Lit(*first, kOutput), kOutput.width * kOutput.height);
  EXPECT_LT(Lit(*second, kOutput), kOutput.width * kOutput.height / 10);
  kill(wallpaper_, SIGTERM);
  EXPECT_EQ(testing::Reap(wallpaper_, 20s), 143);
  wallpaper_ = -1;
  EXPECT_EQ(testing::ReadFile(Errors("wallpaper")), "1\nstarburst: no output is named DP-9 yet\n");
}

// The compositor going away ends the wallpaper as it ends the window: one
// line, status 1, and the pages written.
TEST_F(SwayLayers, LosingTheCompositorEndsTheWallpaperThroughTheNormalEnding) {
  wallpaper_ = Program("wallpaper", {"--wallpaper", "--pages", out_ + "/pages"});
  End(&sway_);
  EXPECT_EQ(testing::Reap(wallpaper_, 20s), 1);
  wallpaper_ = -1;
  EXPECT_EQ(testing::ReadFile(Errors("wallpaper")),
            "1\nstarburst: the display connection was lost\n");
  EXPECT_TRUE(fs::exists(out_ + "/pages/page0.png"));
}

// The line an idle manager is given, run as swayidle runs it: once sway has
// seen no input for a second. A key ends the screensaver, and swayidle
// waits for it (-w), as it would before it runs the next command.
TEST_F(SwayLayers, SwayIdleStartsTheScreensaverAndAKeyEndsIt) {
  if (!testing::OnPath("swayidle")) GTEST_SKIP() << "swayidle is not installed";
  const std::string status = out_ + "/status";
  pid_t idle = Spawn({"swayidle", "-w", "timeout", "1",
                      // Renamed into place, so that the file is never seen empty.
                      program_ + " --root; echo $? > " + status + ".new && mv " + status +
                          ".new " + status},
                     {"STARBURST_FRAME_LOG=" + Log("saver")}, Errors("swayidle"));
  const bool started = testing::AwaitFrames(Log("saver"), 10, 30s);
  ASSERT_TRUE(Keys({"a"}));
  for (int i = 0; i < 200 && !fs::exists(status); ++i) std::this_thread::sleep_for(50ms);
  kill(idle, SIGTERM);
  testing::Reap(idle, 5s);
  ASSERT_TRUE(started) << testing::ReadFile(Errors("swayidle"));
  EXPECT_EQ(testing::ReadFile(status), "0\n") << testing::ReadFile(Errors("swayidle"));
}

// A compositor without the layer shell, as GNOME's: one line that says so
// and names the X11 way, status 1, and no window instead.
TEST_F(SwayLayers, WithoutTheLayerShellOneLineSaysSo) {
  if (!testing::OnPath("weston")) GTEST_SKIP() << "weston is not installed";
  pid_t weston = Spawn({"weston", "--no-config", "--backend=headless-backend.so",
                        "--socket=weston-test", "--idle-time=0"},
                       {}, out_ + "/weston.log");
  for (int i = 0; i < 200 && !fs::exists(run_ + "/weston-test"); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  display_ = "weston-test";
  for (const char* mode : {"--wallpaper", "--root"}) {
    pid_t pid = Spawn({program_, mode}, {}, Errors("refused"));
    EXPECT_EQ(testing::Reap(pid, 20s), 1) << mode;
    const std::string said = testing::ReadFile(Errors("refused"));
    // The start-up line, then the one line.
    EXPECT_TRUE(said.starts_with("1\nstarburst: this Wayland compositor offers no layer shell"))
        << said;
    EXPECT_NE(said.find("X11"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n', 2), said.size() - 1) << said;
  }
  kill(weston, SIGTERM);
  testing::Reap(weston, 5s);
}

}  // namespace
}  // namespace starburst
