// The real program as a screensaver on a virtual X server: drawing into a
// window the test makes (--window-id), into the root window, into
// xscreensaver's, and into xsecurelock's, on one monitor and on two. Each
// screenshot is taken while the program is held (SIGSTOP), and checked
// against the page that a headless run shows after as many frames: the
// machine draws the same at any pace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
  Logged ReadLog() const { return ReadLog(frames_); }
  static Logged ReadLog(const std::string& path) {
    Logged logged;
    std::ifstream in(path);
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
  Held Hold(pid_t pid, const std::string& window) { return Hold({{pid, frames_}}, window); }
  // The same for several programs at once, each with its own frame log.
  struct Logging {
    pid_t pid;
    std::string log;
  };
  Held Hold(const std::vector<Logging>& programs, const std::string& window) {
    Held held;
    for (const Logging& p : programs) kill(p.pid, SIGSTOP);
    std::this_thread::sleep_for(100ms);
    std::vector<long> frames;
    for (const Logging& p : programs) frames.push_back(ReadLog(p.log).frame);
    const std::string path = dir_.Path() + "/shot.ppm";
    if (Output("import -window " + window + " -depth 8 ppm:" + path)) {
      held.shot = testing::ReadPpm(path);
    }
    for (const Logging& p : programs) kill(p.pid, SIGCONT);
    for (long frame : frames) {
      held.pages.push_back(PageAfter(frame - 1));
      held.pages.push_back(PageAfter(frame));
    }
    return held;
  }

  // Takes a screenshot of `window` while the program runs on: the pages are
  // every one the screen may have shown while the shot was taken. For a host
  // that watches its child: xscreensaver's helper, having seen its child
  // stopped, at times never ends it when the screen is deactivated.
  Held Watch(const std::vector<Logging>& programs, const std::string& window) {
    Held held;
    std::vector<long> first;
    for (const Logging& p : programs) first.push_back(ReadLog(p.log).frame);
    const std::string path = dir_.Path() + "/shot.ppm";
    if (Output("import -window " + window + " -depth 8 ppm:" + path)) {
      held.shot = testing::ReadPpm(path);
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const long last = ReadLog(programs[i].log).frame;
      for (long frame = first[i] - 1; frame <= last; ++frame) held.pages.push_back(PageAfter(frame));
    }
    return held;
  }

  // A script that runs `program` with a frame log of its own, named after
  // its process, for a host that starts one program for each monitor.
  std::string WithOwnLog(const std::string& program) {
    const std::string script = bin_ + "/" + fs::path(program).filename().string() + "_logged";
    std::ofstream(script) << "#!/bin/sh\nSTARBURST_FRAME_LOG=" << frames_ << ".$$ exec "
                          << program << " \"$@\"\n";
    fs::permissions(script, fs::perms(0755));
    return script;
  }

  // Waits until a host runs `program` once for each monitor, each with its
  // own log (WithOwnLog) showing the rays well under way.
  std::vector<Logging> WaitForEachMonitor(const std::string& program) {
    const std::size_t count = std::max<std::size_t>(1, monitors_.size());
    std::vector<Logging> running;
    for (int i = 0; i < 400 && running.size() < count; ++i) {
      running.clear();
      for (pid_t pid : FindProcesses(program)) {
        running.push_back({pid, frames_ + "." + std::to_string(pid)});
      }
      if (running.size() < count) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(running.size(), count) << "not one program for each monitor";
    for (const Logging& p : running) {
      for (int i = 0; i < 600 && ReadLog(p.log).frame < kDrawnFrames; ++i) {
        std::this_thread::sleep_for(50ms);
      }
      EXPECT_GE(ReadLog(p.log).frame, kDrawnFrames) << "no frames from " << p.pid;
    }
    return running;
  }

  // Every process whose first argument is `program`.
  static std::vector<pid_t> FindProcesses(const std::string& program) {
    std::vector<pid_t> found;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(e.path() / "cmdline");
      std::string first;
      std::getline(in, first, '\0');
      if (first == program) found.push_back(std::stoi(name));
    }
    return found;
  }

  // The first of them, or -1 once there is none.
  static pid_t FindProcess(const std::string& program) {
    const std::vector<pid_t> found = FindProcesses(program);
    return found.empty() ? -1 : found.front();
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

  // Makes the screen 3840 x 1080 and two monitors side by side, as RandR 1.5
  // lists them: the virtual monitors of xrandr, the right one `right` wide
  // and high. `options` go to the server.
  void TwoMonitors(const std::vector<std::string>& options = {},
                   const std::string& right = "1920x1080") {
    if (!testing::OnPath("xrandr")) GTEST_SKIP() << "xrandr is not installed";
    server_.reset();
    server_.emplace("3840x1080x24", options);
    ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_->Display().c_str(), 1);
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(right.c_str(), "%dx%d", &width, &height), 2);
    // A pixel of a quarter of a millimetre, whatever the size.
    ASSERT_TRUE(Output("xrandr --setmonitor left 1920/480x1080/270+0+0 screen && "
                       "xrandr --setmonitor right " + std::to_string(width) + "/" +
                       std::to_string(width / 4) + "x" + std::to_string(height) + "/" +
                       std::to_string(height / 4) + "+1920+0 none"));
    const std::optional<std::string> listed = Output("xrandr --listmonitors");
    ASSERT_TRUE(listed && listed->find("Monitors: 2") != std::string::npos)
        << listed.value_or("xrandr lists no monitors");
    monitors_ = {{0, 0, 1920, 1080}, {1920, 0, width, height}};
  }

  // Whether the screenshot of the whole screen shows one of `pages`, centred
  // on black, on each monitor (on the one screen, where TwoMonitors made none).
  ::testing::AssertionResult OnEachMonitor(const Image& shot, const std::vector<Image>& pages) const {
    if (monitors_.empty()) return testing::ShowsOneOf(shot, OnScreen(), pages);
    for (const Rect& m : monitors_) {
      if (shot.width < m.x + m.width || shot.height < m.y + m.height) {
        return ::testing::AssertionFailure() << "a screenshot of " << shot.width << " x "
                                             << shot.height;
      }
      Image part{m.width, m.height, {}};
      for (int y = m.y; y < m.y + m.height; ++y) {
        const std::uint8_t* row = shot.Pixel(m.x, y);
        part.rgb.insert(part.rgb.end(), row, row + std::size_t(m.width) * 3);
      }
      ::testing::AssertionResult shows = testing::ShowsOneOf(part, PictureIn(m.width, m.height), pages);
      if (!shows) return shows << " on the monitor at " << m.x << "," << m.y;
    }
    return ::testing::AssertionSuccess();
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

  // The hosts' runs, on the screen as it is made.
  void UnderXscreensaver();
  void UnderXsecurelock();

  testing::TempDir dir_;
  std::optional<testing::XServer> server_;
  // Screensaver hosts refuse to start their programs as root.
  testing::SecondUser user_;
  std::string home_, bin_, program_, frames_;
  std::vector<Rect> monitors_;  // empty: the screen is one monitor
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

// A host's one window over the whole screen of two monitors gets a picture
// on each; made smaller than both, it is one picture again.
TEST_F(Saver, SplitsAGivenWindowThatCoversTwoMonitors) {
  TwoMonitors();
  if (IsSkipped() || HasFatalFailure()) return;
  testing::TestWindow window(server_->Display(), 3840, 1080);
  ASSERT_TRUE(window.Made());
  const pid_t pid = Spawn({program_, "--window-id", window.Id()});
  ASSERT_TRUE(WaitForLog(kDrawnFrames)) << "no frames";
  Held held = Hold(pid, window.Id());
  ASSERT_TRUE(held.shot);
  EXPECT_TRUE(OnEachMonitor(*held.shot, held.pages));

  const long draws = ReadLog().draws;
  window.Resize(2400, 1080);
  ASSERT_TRUE(WaitForLog(0, draws + 2));
  held = Hold(pid, window.Id());
  ASSERT_TRUE(held.shot);
  EXPECT_TRUE(testing::ShowsOneOf(*held.shot, PictureIn(2400, 1080), held.pages));
}

// --root on the bare root window: a picture on each monitor, and at the end
// the desktop's own background again, or black where the root has none,
// instead of the last frame.
TEST_F(Saver, DrawsOnEachMonitorOfTheRootAndLeavesNoFrameBehind) {
  struct Case {
    const char* name;
    const char* right;                 // the right monitor's size, or one monitor
    std::vector<std::string> options;  // the server's
    const char* background;            // xsetroot's, or none
    const char* renderer;              // SDL_RENDER_DRIVER, or the program's choice
    std::array<int, 3> after;
  };
  const Case cases[] = {
      {"two monitors, a root without a background", "1920x1080", {"-background", "none"},
       nullptr, nullptr, {0, 0, 0}},
      // Each size its own whole factors, drawn on the processor and through
      // OpenGL's enlarged copy.
      {"two monitors of two sizes, a background colour", "1280x1024", {}, "#336699", nullptr,
       {0x33, 0x66, 0x99}},
      {"two monitors of two sizes, OpenGL", "1280x1024", {}, nullptr, "opengl", {0, 0, 0}},
      {"one monitor", nullptr, {}, nullptr, nullptr, {0, 0, 0}},
  };
  if (!testing::OnPath("xsetroot")) GTEST_SKIP() << "xsetroot is not installed";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.right != nullptr) {
      TwoMonitors(c.options, c.right);
      if (IsSkipped() || HasFatalFailure()) return;
    } else {
      monitors_.clear();
      server_.reset();
      server_.emplace();
      setenv("DISPLAY", server_->Display().c_str(), 1);
    }
    if (c.background != nullptr) {
      ASSERT_TRUE(Output(std::string("xsetroot -solid '") + c.background + "'"));
    }
    fs::remove(frames_);
    std::vector<std::string> env;
    if (c.renderer != nullptr) env.push_back(std::string("SDL_RENDER_DRIVER=") + c.renderer);
    const pid_t pid = Spawn({program_, "--root"}, env);
    ASSERT_TRUE(WaitForLog(kDrawnFrames)) << "no frames";
    Held held = Hold(pid, "root");
    ASSERT_TRUE(held.shot);
    EXPECT_TRUE(OnEachMonitor(*held.shot, held.pages));
    if (c.renderer != nullptr) {
      EXPECT_EQ(testing::ReadFile(frames_).rfind(std::string("# renderer ") + c.renderer + "\n", 0),
                0u);
    }

    kill(pid, SIGTERM);
    EXPECT_EQ(testing::Reap(pid, 20s), 128 + SIGTERM);
    std::erase(pids_, pid);
    const std::string path = dir_.Path() + "/after.ppm";
    ASSERT_TRUE(Output("import -window root -depth 8 ppm:" + path));
    const std::optional<Image> after = testing::ReadPpm(path);
    ASSERT_TRUE(after);
    long left = 0;
    for (int y = 0; y < after->height; ++y) {
      for (int x = 0; x < after->width; ++x) left += after->At(x, y) != c.after;
    }
    EXPECT_EQ(left, 0) << "pixels of the last frame left on the root";
  }
}

void Saver::UnderXscreensaver() {
  for (const char* tool : {"xscreensaver", "xscreensaver-command"}) {
    if (!testing::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  std::ofstream(home_ + "/.xscreensaver") << "mode: one\nselected: 0\nlock: False\n"
                                             "fade: False\nunfade: False\nsplash: False\n"
                                             "dpmsEnabled: False\ntimeout: 0:30:00\n"
                                             "programs: " << WithOwnLog(program_)
                                          << " --root\n";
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
  const std::vector<Logging> running = WaitForEachMonitor(program_);
  if (HasFailure()) return;

  Held held = Watch(running, "root");
  ASSERT_TRUE(held.shot);
  EXPECT_TRUE(OnEachMonitor(*held.shot, held.pages));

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

// xsecurelock starts its saver with XSCREENSAVER_WINDOW set and no
// arguments, through its multiplexer: one for each monitor, each in a window
// over its monitor.
void Saver::UnderXsecurelock() {
  if (!testing::OnPath("xsecurelock")) GTEST_SKIP() << "xsecurelock is not installed";
  const std::string saver = bin_ + "/saver_starburst";
  fs::create_symlink(program_, saver);
  const pid_t lock = Spawn({"xsecurelock"}, {"XSECURELOCK_SAVER=" + WithOwnLog(saver),
                                             "XSECURELOCK_NO_COMPOSITE=1"});
  const std::vector<Logging> running = WaitForEachMonitor(saver);
  if (HasFailure()) return;
  Held held = Hold(running, "root");
  ASSERT_TRUE(held.shot);
  EXPECT_TRUE(OnEachMonitor(*held.shot, held.pages));
  // Ending the locker ends its savers.
  kill(lock, SIGTERM);
  EXPECT_GE(testing::Reap(lock, 20s), 0);
  pids_.clear();
  EXPECT_TRUE(GoneWithin(saver, 5s)) << "a saver outlived its locker";
}

TEST_F(Saver, RunsUnderXscreensaverAndEndsWhenItIsDeactivated) { UnderXscreensaver(); }

TEST_F(Saver, RunsUnderXsecurelock) { UnderXsecurelock(); }

// On two monitors, a picture on each: both hosts start a program for each
// monitor, in a window over it.
TEST_F(Saver, RunsUnderXscreensaverOnTwoMonitors) {
  TwoMonitors();
  if (IsSkipped() || HasFatalFailure()) return;
  UnderXscreensaver();
}

TEST_F(Saver, RunsUnderXsecurelockOnTwoMonitors) {
  TwoMonitors();
  if (IsSkipped() || HasFatalFailure()) return;
  UnderXsecurelock();
}

}  // namespace
}  // namespace starburst
