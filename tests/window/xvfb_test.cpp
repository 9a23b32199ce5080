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
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "tests/output/gif_decode.h"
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
    server_.emplace(screen_);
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
      // Screenshots go to the working folder where no pictures folder is named.
      setenv("HOME", dir_.Path().c_str(), 1);
      unsetenv("XDG_CONFIG_HOME");
      if (chdir(dir_.Path().c_str()) != 0) _exit(126);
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
        Output("timeout 20 xdotool search --sync --onlyvisible --name '^starburst' 2>/dev/null");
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

  std::string screen_ = "1280x1024x24";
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
  // The picture alone, with no caption or notice over it.
  std::string window = Start({"--quiet-screen", "--pages", pages}, GetParam());
  ASSERT_FALSE(window.empty()) << "no window appeared";
  // The desktop entry's id, so that a dock groups the window with it.
  EXPECT_EQ(Output("xprop -id " + window + " WM_CLASS"),
            "WM_CLASS(STRING) = \"" STARBURST_APP_ID "\", \"" STARBURST_APP_ID "\"\n");

  // Let the drawing grow for 600 frames, then start the playback with keypad Enter.
  // Ctrl+C in the window changes nothing.
  ASSERT_TRUE(testing::AwaitFrames(FrameLog(), 600, 60s)) << "600 frames were not shown";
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

// The number of the last frame the log names.
long LastFrame(const std::string& log) {
  std::ifstream in(log);
  std::string line, what, time;
  long frame = -1, number = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (fields >> what >> time >> number && what == "frame") frame = number;
  }
  return frame;
}

// The page shown once `frames` frames have been: a headless run that ends at
// that frame's key poll. The log counts the black screen before the first
// poll as a frame.
std::optional<Image> PageAfterLogged(long frames, const std::string& dir) {
  testing::ProcessOptions o;
  o.args = {"--headless", "--pages", dir};
  o.input = std::string(static_cast<std::size_t>(frames - 1), 'x');
  if (testing::RunStarburst(o).status != 0) return std::nullopt;
  return testing::ReadPng(dir + "/page0.png");
}

// Whether the pointer shows on the screen: the cursor X draws at it has a
// pixel that is not wholly transparent.
bool PointerShown() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return true;
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  bool shown = image == nullptr;
  for (int i = 0; image != nullptr && !shown && i < image->width * image->height; ++i) {
    shown = (image->pixels[i] >> 24) != 0;
  }
  if (image != nullptr) XFree(image);
  XCloseDisplay(display);
  return shown;
}

bool PointerBecomes(bool shown, std::chrono::milliseconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (PointerShown() != shown) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Full screen, the pointer hides after a moment without motion and comes
// back when it moves; a window keeps it.
TEST_F(XvfbWindow, ThePointerHidesInFullScreenAfterAMomentStill) {
  const std::string window = Start({"--fullscreen"});
  ASSERT_FALSE(window.empty()) << "no window appeared";
  ASSERT_TRUE(Output("xdotool mousemove --sync 600 500"));
  EXPECT_TRUE(PointerBecomes(false, 10000ms)) << "the pointer stayed over the picture";
  ASSERT_TRUE(Output("xdotool mousemove --sync 620 520"));
  EXPECT_TRUE(PointerBecomes(true, 10000ms)) << "the pointer did not come back on motion";
  ASSERT_TRUE(Keys(window, "F11"));
  ASSERT_TRUE(Output("xdotool mousemove --sync 300 300"));
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(PointerShown()) << "the pointer hid over a window that is not full screen";
  ASSERT_TRUE(Keys(window, "ctrl+q"));
  EXPECT_EQ(Reap(pid_, 20s), 0);
  pid_ = -1;
}

// The window carries the program's own icon, which taskbars and window
// switchers show, on a display with no window manager to lend one.
TEST_F(XvfbWindow, TheWindowHasTheProgramsIcon) {
  if (!testing::OnPath("xprop")) GTEST_SKIP() << "xprop is not installed";
  const std::string window = Start({});
  ASSERT_FALSE(window.empty()) << "no window appeared";
  const std::optional<std::string> icon = Output("xprop -id " + window + " -f _NET_WM_ICON 32c _NET_WM_ICON");
  ASSERT_TRUE(icon);
  // "_NET_WM_ICON(CARDINAL) = 64, 64, <ARGB pixels>"
  ASSERT_EQ(icon->rfind("_NET_WM_ICON(CARDINAL) = 64, 64, ", 0), 0u) << icon->substr(0, 200);
  const std::optional<Image> expected = testing::ReadPng(STARBURST_SOURCE_DIR "/data/icons/starburst-64.png");
  ASSERT_TRUE(expected);
  std::istringstream values(icon->substr(icon->find('=') + 1));
  std::vector<unsigned long> argb;
  for (std::string v; std::getline(values, v, ',');) argb.push_back(std::stoul(v));
  ASSERT_EQ(argb.size(), 2u + 64 * 64);
  int wrong = 0;
  for (int i = 0; i < 64 * 64; ++i) {
    const unsigned long want = 0xFF000000ul | (unsigned long)expected->rgb[i * 3] << 16 |
                               (unsigned long)expected->rgb[i * 3 + 1] << 8 | expected->rgb[i * 3 + 2];
    if (argb[2 + i] != want) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << "pixels of the icon that are not the program's";
  ASSERT_TRUE(Keys(window, "ctrl+q"));
  EXPECT_EQ(Reap(pid_, 20s), 0);
  pid_ = -1;
}

// Under a layout without Latin letters Ctrl+Q is the Ctrl key with the key
// in the Q key's place, which types a Cyrillic letter there: it quits all the
// same, pages written.
TEST_F(XvfbWindow, CtrlQQuitsUnderACyrillicLayout) {
  if (!testing::OnPath("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
  const std::string pages = dir_.Path() + "/pages";
  const std::string window = Start({"--pages", pages});
  ASSERT_FALSE(window.empty()) << "no window appeared";
  ASSERT_TRUE(testing::AwaitFrames(FrameLog(), 60, 60s)) << "60 frames were not shown";
  ASSERT_TRUE(Output("setxkbmap ru"));
  ASSERT_TRUE(Keys(window, "ctrl+Cyrillic_shorti"));
  EXPECT_EQ(Reap(pid_, 20s), 0);
  pid_ = -1;
  EXPECT_TRUE(testing::ReadPng(pages + "/page0.png"));
}

// The host's keys, which the machine never sees: Pause holds the picture and
// the machine's clock, '.' shows exactly one more frame, F12 saves the screen
// as it stands, F1 lists the keys over the picture in the window alone, and
// Ctrl+Q ends the run as Esc would, pages written. The title says the phase.
TEST_F(XvfbWindow, HostKeysPauseStepSaveTheScreenAndQuit) {
  const std::string pages = dir_.Path() + "/pages";
  const std::string gif = dir_.Path() + "/run.gif";
  const std::string window = Start({"--pages", pages, "--gif", gif});
  ASSERT_FALSE(window.empty()) << "no window appeared";
  ASSERT_TRUE(testing::AwaitFrames(FrameLog(), 420, 60s)) << "420 frames were not shown";
  const std::optional<std::string> drawing = Output("xdotool getwindowname " + window);
  ASSERT_TRUE(drawing);
  EXPECT_EQ(drawing->rfind("starburst \xE2\x80\x94 drawing ", 0), 0u) << *drawing;

  ASSERT_TRUE(Keys(window, "Pause"));
  std::this_thread::sleep_for(300ms);
  const long held = LastFrame(FrameLog());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(LastFrame(FrameLog()), held) << "frames went on while paused";
  EXPECT_EQ(Output("xdotool getwindowname " + window), "starburst \xE2\x80\x94 paused\n");
  for (long step = 1; step <= 3; ++step) {
    ASSERT_TRUE(Keys(window, "period"));
    ASSERT_TRUE(testing::AwaitFrames(FrameLog(), std::uint64_t(held + step), 10s));
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(LastFrame(FrameLog()), held + 3);

  ASSERT_TRUE(Keys(window, "F12"));
  std::optional<std::string> shot;
  for (int i = 0; i < 100 && !shot; ++i) {
    for (const std::filesystem::directory_entry& e :
         std::filesystem::directory_iterator(dir_.Path())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("starburst-") && name.ends_with(".png")) shot = e.path().string();
    }
    if (!shot) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(shot) << "F12 saved nothing";
  const std::optional<Image> saved = testing::ReadPng(*shot);
  const std::optional<Image> expected = PageAfterLogged(held + 3, dir_.Path() + "/expected");
  ASSERT_TRUE(saved && expected);
  EXPECT_TRUE(saved->rgb == expected->rgb) << "the screenshot is not the page shown";

  // The keys' list covers the picture in the window; any key closes it.
  ASSERT_TRUE(Keys(window, "F1"));
  std::this_thread::sleep_for(300ms);
  const std::optional<Image> listed = Screenshot(window);
  ASSERT_TRUE(listed);
  EXPECT_FALSE(testing::ShowsOneOf(*listed, {0, 0, 960, 720}, {*expected}))
      << "no list of the keys";
  ASSERT_TRUE(Keys(window, "x ctrl+q"));
  EXPECT_EQ(Reap(pid_, 20s), 0);
  pid_ = -1;

  // Neither the pages nor the recording have any of it.
  const std::optional<Image> page0 = testing::ReadPng(pages + "/page0.png");
  ASSERT_TRUE(page0);
  EXPECT_TRUE(page0->rgb == expected->rgb);
  const std::optional<testing::DecodedGif> recording = testing::DecodeGif(gif);
  ASSERT_TRUE(recording && !recording->frames.empty());
  const std::vector<std::uint8_t>& last = recording->frames.back().canvas;
  ASSERT_EQ(last.size(), std::size_t(kPixelsPerPage));
  std::vector<std::uint8_t> rgb;
  for (std::uint8_t colour : last) {
    const Rgb& c = recording->palette[colour & 15];
    rgb.insert(rgb.end(), {c.r, c.g, c.b});
  }
  EXPECT_TRUE(rgb == expected->rgb) << "the recording's last frame is not the page shown";
}

// The memory the program holds at its peak, in bytes.
long PeakMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  }
  return -1;
}

// A screen larger than the largest picture the window keeps.
class XvfbLargeScreen : public XvfbWindow {
 protected:
  XvfbLargeScreen() { screen_ = "6000x4500x24"; }
};

// A window larger than a 4K screen keeps its picture at a third of the size
// here and the renderer enlarges it three times over. Each kept pixel is an
// even square on screen, in the drawing (where only the changed areas are
// copied) as in the playback, which shows every page pixel in its place; and
// the window's memory grows by the window system's own buffer and not by as
// much again for the picture.
TEST_F(XvfbLargeScreen, AHugeWindowShowsThePictureEnlargedWithinBoundedMemory) {
  if (!testing::OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string pages = dir_.Path() + "/pages";
  const std::string window = Start({"--quiet-screen", "--pages", pages});
  ASSERT_FALSE(window.empty()) << "no window appeared";
  ASSERT_TRUE(testing::AwaitFrames(FrameLog(), 600, 60s)) << "600 frames were not shown";
  const long small = PeakMemory(pid_);
  ASSERT_GT(small, 0);
  const int width = 6000, height = 4500;
  ASSERT_TRUE(Output("xdotool windowsize --sync " + window + " " + std::to_string(width) + " " +
                     std::to_string(height) + " windowmove --sync " + window + " 0 0"));
  // ImageMagick's import gives a smaller picture of so large a window.
  auto grab = [&]() -> std::optional<Image> {
    const long frames = LastFrame(FrameLog());
    if (!testing::AwaitFrames(FrameLog(), std::uint64_t(frames + 30), 60s)) return std::nullopt;
    const std::string path = dir_.Path() + "/shot.ppm";
    if (!Output("ffmpeg -loglevel error -f x11grab -draw_mouse 0 -video_size " +
                std::to_string(width) + "x" + std::to_string(height) + " -i " +
                server_->Display() + "+0,0 -frames:v 1 -c:v ppm -f image2 -y " + path)) {
      return std::nullopt;
    }
    return testing::ReadPpm(path);
  };
  const std::optional<Image> drawing = grab();
  ASSERT_TRUE(drawing) << "no screenshot of the drawing";
  ASSERT_TRUE(Keys(window, "Return"));
  const std::optional<Image> playback = grab();
  ASSERT_TRUE(playback) << "no screenshot of the playback";
  const long large = PeakMemory(pid_);
  ASSERT_TRUE(Keys(window, "Escape Escape"));
  EXPECT_EQ(Reap(pid_, 20s), 0);
  pid_ = -1;
  for (const Image* shot : {&*drawing, &*playback}) {
    long uneven = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (shot->At(x, y) != shot->At(x - x % 3, y - y % 3)) ++uneven;
      }
    }
    EXPECT_EQ(uneven, 0) << "pixels unlike the rest of their square";
  }
  EXPECT_TRUE(testing::ShowsOneOf(*playback, {0, 0, width, height}, testing::PlaybackPages(pages)));
  // The window system's buffer of the window, and the pictures within 48 MB.
  const long buffer = long(width) * height * 4;
  EXPECT_LT(large - small, buffer + (48l << 20))
      << "from " << (small >> 20) << " MB to " << (large >> 20) << " MB";
}

// SIGINT, as Ctrl+C in the terminal the window was started from sends it,
// ends the run like SIGTERM.
TEST_F(XvfbWindow, TerminationSignalClosesTheWindow) {
  for (int sig : {SIGTERM, SIGINT}) {
    std::string window = Start({});
    ASSERT_FALSE(window.empty()) << "no window appeared";
    kill(pid_, sig);
    EXPECT_EQ(Reap(pid_, 20s), 128 + sig);
    pid_ = -1;
    EXPECT_FALSE(Output("xdotool search --onlyvisible --name '^starburst'"));
  }
}

}  // namespace
}  // namespace starburst

namespace starburst {
namespace {

// With --every-key one Esc in the playback ends the run whenever it comes:
// the poll that acts only on Enter leaves it in the buffer for the speed
// control. Without it about half of such presses are lost.
TEST_F(XvfbWindow, EveryKeyLetsOneEscEndThePlayback) {
  for (int trial = 0; trial < 20; ++trial) {
    const std::string window = Start({"--every-key", "--quiet-screen"});
    ASSERT_FALSE(window.empty()) << "no window appeared, trial " << trial;
    ASSERT_TRUE(Keys(window, "Return"));
    bool playing = false;
    for (int i = 0; i < 500 && !playing; ++i) {
      playing = Output("xdotool getwindowname " + window).value_or("").find("playback") !=
                std::string::npos;
      if (!playing) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(playing) << "the playback did not start, trial " << trial;
    // A moment into the playback, so that the press lands at any point of a
    // frame's pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(7 * trial));
    ASSERT_TRUE(Keys(window, "Escape"));
    EXPECT_EQ(Reap(pid_, 5s), 0) << "one Esc did not end the run, trial " << trial;
    pid_ = -1;
  }
}

}  // namespace
}  // namespace starburst
