// The real program as a screensaver on a virtual X server: drawing into a
// window the test makes (--window-id), into xscreensaver's, and into
// xsecurelock's. Each screenshot is taken while the program is held
// (SIGSTOP), and checked against the page that a headless run shows after as
// many frames: the machine draws the same at any pace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "tests/second_user.h"
#include "tests/temp_dir.h"
#include "tests/window/screen_check.h"
#include "tests/window/test_window.h"
#include "tests/xserver.h"

namespace starburst {
namespace {

using namespace std::chrono_literals;
using testing::Image;
using testing::Output;
using testing::Rect;
namespace fs = std::filesystem;

// Enough frames for the rays to be well under way (they enter the screen
// after about 290).
constexpr long kDrawnFrames = 420;

class Saver : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "import"}) {
      if (!testing::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    STARBURST_NEED_SECOND_USER(user_, false);
    // The program and the modules beside it, where the hosts' user reaches
    // them, and a home of that user's own.
    home_ = user_.OwnFolder("home");
    bin_ = user_.Folder();
    program_ = user_.Program();
    frames_ = home_ + "/frames";
    server_.emplace();
    ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_->Display().c_str(), 1);  // for the screenshots
  }

  void TearDown() override {
    for (pid_t pid : pids_) {
      kill(pid, SIGCONT);
      kill(pid, SIGTERM);
      testing::Reap(pid, 5s);
    }
  }

  // Starts `argv` as the hosts' user on the virtual display, with the frame
  // log and `extraEnv`; it is ended after the test.
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) {
    const char* path = std::getenv("PATH");
    std::vector<std::string> env{std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
                                 "HOME=" + home_, "DISPLAY=" + server_->Display(),
                                 "STARBURST_FRAME_LOG=" + frames_};
    const auto [sanitizer, withoutLeakCheck] = testing::WithoutLeakCheck();
    env.push_back(sanitizer + "=" + withoutLeakCheck);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    const std::string log = home_ + "/" + fs::path(argv[0]).filename().string() + ".log";
    pid_t pid = fork();
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      user_.Exec(argv, env);
    }
    pids_.push_back(pid);
    return pid;
  }

  // Runs a tool as the hosts' user to its end; whether it succeeded.
  bool Tool(const std::vector<std::string>& argv) {
    pid_t pid = Spawn(argv);
    pids_.pop_back();
    return testing::Reap(pid, 20s) == 0;
  }

  // The last frame the log names, and how many times the picture was drawn.
  struct Logged {
    long frame = -1;
    long draws = 0;
  };
  Logged ReadLog() const {
    Logged logged;
    std::ifstream in(frames_);
    std::string what, time;
    long frame = 0;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      if (!(fields >> what >> time >> frame)) continue;
      if (what == "frame") logged.frame = frame;
      if (what == "frame" || what == "redraw") ++logged.draws;
    }
    return logged;
  }

  // Waits until the log shows `frame` at least and `draws` pictures drawn.
  bool WaitForLog(long frame, long draws = 0) const {
    for (int i = 0; i < 600; ++i) {
      Logged logged = ReadLog();
      if (logged.frame >= frame && logged.draws >= draws) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The page shown once `frames` frames have been shown: a headless run that
  // ends at that frame's key poll.
  Image PageAfter(long frames) {
    const std::string pages = dir_.Path() + "/after-" + std::to_string(frames);
    testing::ProcessOptions o;
    o.args = {"--headless", "--pages", pages};
    o.input = std::string(static_cast<std::size_t>(frames), 'x');
    EXPECT_EQ(testing::RunStarburst(o).status, 0);
    std::optional<Image> page = testing::ReadPng(pages + "/page0.png");
    EXPECT_TRUE(page) << "no page after " << frames << " frames";
    return page.value_or(Image{});
  }

  // Holds the program, takes a screenshot of `window` ("root" for the whole
  // screen) and lets the program go on. The log counts the black screen
  // shown before the first key poll as a frame, and the screen may be one
  // frame ahead of the log, so two pages are candidates.
  struct Held {
    std::optional<Image> shot;
    std::vector<Image> pages;
  };
  Held Hold(pid_t pid, const std::string& window) {
    Held held;
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(100ms);
    const long frame = ReadLog().frame;
    const std::string path = dir_.Path() + "/shot.ppm";
    if (Output("import -window " + window + " -depth 8 ppm:" + path)) {
      held.shot = testing::ReadPpm(path);
    }
    kill(pid, SIGCONT);
    held.pages = {PageAfter(frame - 1), PageAfter(frame)};
    return held;
  }

  // Takes a screenshot of `window` while the program runs on: the pages are
  // every one the screen may have shown while the shot was taken. For a host
  // that watches its child: xscreensaver's helper, having seen its child
  // stopped, at times never ends it when the screen is deactivated.
  Held Watch(const std::string& window) {
    Held held;
    const long first = ReadLog().frame;
    const std::string path = dir_.Path() + "/shot.ppm";
    if (Output("import -window " + window + " -depth 8 ppm:" + path)) {
      held.shot = testing::ReadPpm(path);
    }
    const long last = ReadLog().frame;
    for (long frame = first - 1; frame <= last; ++frame) held.pages.push_back(PageAfter(frame));
    return held;
  }

  // The process whose first argument is `program`, or -1 once there is none.
  static pid_t FindProcess(const std::string& program) {
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(e.path() / "cmdline");
      std::string first;
      std::getline(in, first, '\0');
      if (first == program) return std::stoi(name);
    }
    return -1;
  }

  static pid_t WaitForProcess(const std::string& program) {
    for (int i = 0; i < 400; ++i) {
      if (pid_t pid = FindProcess(program); pid > 0) return pid;
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

  // Waits until no process runs `program`; false when `limit` passes first.
  static bool GoneWithin(const std::string& program, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (FindProcess(program) > 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Where the picture lies on the whole screen.
  Rect OnScreen() const {
    testing::TestWindow probe(server_->Display(), 1, 1);
    return PictureIn(probe.ScreenWidth(), probe.ScreenHeight());
  }

  // Where the 4:3 picture lies, centred, in a drawable of that size.
  static Rect PictureIn(int width, int height) {
    if (width * 3 >= height * 4) {
      const int w = (height * 4 + 1) / 3;
      return {(width - w) / 2, 0, w, height};
    }
    const int h = (width * 3 + 2) / 4;
    return {0, (height - h) / 2, width, h};
  }

  testing::TempDir dir_;
  std::optional<testing::XServer> server_;
  // Screensaver hosts refuse to start their programs as root.
  testing::SecondUser user_;
  std::string home_, bin_, program_, frames_;
  std::vector<pid_t> pids_;
};

// Whether a small preview keeps the figure: every 8 x 8 block of the page
// with a lit pixel is lit somewhere in its place in the preview (5 x 6
// pixels, with one more on each side that it shares with its neighbours).
::testing::AssertionResult Recognisable(const Image& shot, const Image& page) {
  if (shot.width != 200 || shot.height != 150) {
    return ::testing::AssertionFailure() << shot.width << " x " << shot.height;
  }
  int lit = 0;
  for (int by = 0; by < 25; ++by) {
    for (int bx = 0; bx < 40; ++bx) {
      bool inPage = false, inShot = false;
      for (int y = by * 8; y < by * 8 + 8; ++y) {
        for (int x = bx * 8; x < bx * 8 + 8; ++x) inPage |= page.At(x, y) != std::array{0, 0, 0};
      }
      for (int y = std::max(0, by * 6 - 1); y < std::min(150, by * 6 + 7); ++y) {
        for (int x = std::max(0, bx * 5 - 1); x < std::min(200, bx * 5 + 6); ++x) {
          inShot |= shot.At(x, y) != std::array{0, 0, 0};
        }
      }
      if (inPage && !inShot) {
        return ::testing::AssertionFailure() << "the block at " << bx * 8 << "," << by * 8
                                             << " is lost in the preview";
      }
      lit += inPage;
    }
  }
  if (lit < 20) return ::testing::AssertionFailure() << "too little drawn to tell";
  return ::testing::AssertionSuccess();
}

TEST_F(Saver, DrawsIntoAGivenWindowAndFollowsItsSize) {
  testing::TestWindow window(server_->Display(), 640, 480);
  ASSERT_TRUE(window.Made());
  // Standard input is no key script for a screensaver: a key in it would end
  // the drawing.
  const pid_t pid = Spawn({program_, "-window-id", window.Id()});
  ASSERT_TRUE(WaitForLog(kDrawnFrames)) << "no frames";

  struct Size {
    int width, height;
  };
  // As made, then wider than 4:3 by a size that is no whole multiple of the
  // page, then taller.
  for (Size size : {Size{640, 480}, Size{1001, 700}, Size{800, 1000}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const long draws = ReadLog().draws;
    window.Resize(size.width, size.height);
    ASSERT_TRUE(WaitForLog(0, draws + 2));
    Held held = Hold(pid, window.Id());
    ASSERT_TRUE(held.shot);
    EXPECT_TRUE(
        testing::ShowsOneOf(*held.shot, PictureIn(size.width, size.height), held.pages));
  }

  // The size of xscreensaver-settings' preview.
  const long draws = ReadLog().draws;
  window.Resize(200, 150);
  ASSERT_TRUE(WaitForLog(0, draws + 2));
  Held held = Hold(pid, window.Id());
  ASSERT_TRUE(held.shot);
  EXPECT_TRUE(Recognisable(*held.shot, held.pages[0]));

  // SIGUSR1, xsecurelock's reset, starts the drawing again.
  const long before = ReadLog().frame;
  kill(pid, SIGUSR1);
  for (int i = 0; i < 600 && testing::ReadFile(frames_).find("# new run") == std::string::npos; ++i) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_NE(testing::ReadFile(frames_).find("# new run"), std::string::npos) << "no new run";
  EXPECT_TRUE(WaitForLog(before + 10)) << "no frames after the reset";

  // A window destroyed by its owner ends the run as a closed one does.
  window.Destroy();
  EXPECT_EQ(testing::Reap(pid, 20s), 0);
  pids_.clear();
}

TEST_F(Saver, RunsUnderXscreensaverAndEndsWhenItIsDeactivated) {
  for (const char* tool : {"xscreensaver", "xscreensaver-command"}) {
    if (!testing::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  std::ofstream(home_ + "/.xscreensaver") << "mode: one\nselected: 0\nlock: False\n"
                                             "fade: False\nunfade: False\nsplash: False\n"
                                             "dpmsEnabled: False\ntimeout: 0:30:00\n"
                                             "programs: " << program_ << " --root\n";
  // Verbose, so that a failure can show what the daemon did.
  const pid_t daemon = Spawn({"xscreensaver", "-no-splash", "-verbose"});
  // The daemon may take a while to answer on a busy machine.
  bool active = false;
  const auto giveUp = std::chrono::steady_clock::now() + 40s;
  while (!active && std::chrono::steady_clock::now() < giveUp) {
    active = Tool({"xscreensaver-command", "-activate"});
    if (!active) std::this_thread::sleep_for(200ms);
  }
  std::string state = "running";
  if (int status = 0; !active && waitpid(daemon, &status, WNOHANG) == daemon) {
    std::erase(pids_, daemon);  // reaped: its pid may soon be another process's
    state = "ended with status " +
            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  ASSERT_TRUE(active) << "xscreensaver does not answer (" << state << "); the daemon said:\n"
                       << testing::ReadFile(home_ + "/xscreensaver.log")
                       << "and the command said:\n"
                       << testing::ReadFile(home_ + "/xscreensaver-command.log");
  const pid_t pid = WaitForProcess(program_);
  ASSERT_GT(pid, 0) << "xscreensaver did not start the program";
  ASSERT_TRUE(WaitForLog(kDrawnFrames)) << "no frames";

  Held held = Watch("root");
  ASSERT_TRUE(held.shot);
  EXPECT_TRUE(testing::ShowsOneOf(*held.shot, OnScreen(), held.pages));

  ASSERT_TRUE(Tool({"xscreensaver-command", "-deactivate"}));
  // The program ends on SIGTERM as soon as it comes; the daemon's own steps
  // before it sends one can take seconds on a busy machine. The daemon
  // itself complains of a program alive 10 s after it.
  if (GoneWithin(program_, 10s)) return;
  // xscreensaver's helper, which sends the SIGTERM, at times outlives the
  // deactivation on a busy machine, the program still its child. Gone, it
  // takes the program's window with it, which must end the program too.
  const pid_t helper = FindProcess("xscreensaver-gfx");
  if (helper > 0) kill(helper, SIGKILL);
  if (helper <= 0 || !GoneWithin(program_, 10s)) {
    ADD_FAILURE() << "still running 10 s after the deactivation"
                  << (helper > 0 ? " and 10 s after xscreensaver's helper ended" : "")
                  << "; the daemon said:\n" << testing::ReadFile(home_ + "/xscreensaver.log");
  }
}

// xsecurelock starts its saver with XSCREENSAVER_WINDOW set and no arguments.
TEST_F(Saver, RunsUnderXsecurelock) {
  if (!testing::OnPath("xsecurelock")) GTEST_SKIP() << "xsecurelock is not installed";
  const std::string saver = bin_ + "/saver_starburst";
  fs::create_symlink(program_, saver);
  const pid_t lock = Spawn({"xsecurelock"}, {"XSECURELOCK_SAVER=" + saver,
                                             "XSECURELOCK_NO_COMPOSITE=1"});
  const pid_t pid = WaitForProcess(saver);
  ASSERT_GT(pid, 0) << "xsecurelock did not start the saver";
  ASSERT_TRUE(WaitForLog(kDrawnFrames)) << "no frames";
  Held held = Hold(pid, "root");
  ASSERT_TRUE(held.shot);
  EXPECT_TRUE(testing::ShowsOneOf(*held.shot, OnScreen(), held.pages));
  // Ending the locker ends its saver.
  kill(lock, SIGTERM);
  EXPECT_GE(testing::Reap(lock, 20s), 0);
  pids_.clear();
  EXPECT_TRUE(GoneWithin(saver, 5s)) << "the saver outlived its locker";
}

}  // namespace
}  // namespace starburst
