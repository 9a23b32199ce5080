// What the host adds around the machine: its keys, its title and captions,
// the calm mode and the end after a number of cycles.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "frontends/host/host_core.h"
#include "frontends/host/host_keys.h"
#include "frontends/host/host_loop.h"
#include "frontends/host/sampling.h"
#include "machine/animation/machine.h"
#include "tests/rig.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

using Clock = HostKeys::Clock;
using std::chrono::milliseconds;

const Clock::time_point kStart{};
constexpr Keystroke kCtrlQ{17, kScanQ}, kCtrlC{3, kScanC}, kSpace = kSpaceKey,
    kDot = kPeriodKey, kF1 = kF1Key, kF12 = kF12Key, kQuestion{'?', kScanSlash},
    kLetterX = kXKey;

struct Press {
  Keystroke key;
  int atMs;
  bool taken;  // the host's: the machine never sees it
};

struct KeyCase {
  const char* name;
  bool terminal;  // Ctrl+C twice quits, not Ctrl+Q
  std::vector<Press> presses;
  bool quit, paused, help, screenshot;
};

TEST(HostKeys, TakeTheirKeysAndLeaveTheMachineItsOwn) {
  const KeyCase cases[] = {
      {"Ctrl+Q quits the window", false, {{kCtrlQ, 0, true}}, true, false, false, false},
      {"Ctrl+Q is a key in the terminal", true, {{kCtrlQ, 0, false}}, false, false, false, false},
      {"one Ctrl+C stays the machine's", true, {{kCtrlC, 0, false}}, false, false, false, false},
      {"two Ctrl+C within a second quit", true, {{kCtrlC, 0, false}, {kCtrlC, 900, true}},
       true, false, false, false},
      {"two Ctrl+C a second apart do not", true, {{kCtrlC, 0, false}, {kCtrlC, 1100, false}},
       false, false, false, false},
      {"Ctrl+C is the machine's in the window", false, {{kCtrlC, 0, false}, {kCtrlC, 10, false}},
       false, false, false, false},
      {"Space pauses", false, {{kSpace, 0, true}}, false, true, false, false},
      {"Space twice goes on", false, {{kSpace, 0, true}, {kSpace, 5, true}}, false, false, false,
       false},
      {"a dot is the machine's unless paused", false, {{kDot, 0, false}}, false, false, false,
       false},
      {"F12 asks for a screenshot", false, {{kF12, 0, true}}, false, false, false, true},
      {"F1 lists the keys", false, {{kF1, 0, true}}, false, false, true, false},
      {"any key closes the list, Esc too", false, {{kQuestion, 0, true}, {kEscKey, 5, true}},
       false, false, false, false},
      {"other keys are the machine's", false, {{kLetterX, 0, false}, {kEnterKey, 1, false}},
       false, false, false, false},
  };
  for (const KeyCase& c : cases) {
    HostKeys host({c.terminal, true}, kStart);
    for (const Press& p : c.presses) {
      EXPECT_EQ(host.Take(p.key, kStart + milliseconds(p.atMs)), p.taken)
          << c.name << " at " << p.atMs;
    }
    EXPECT_EQ(host.QuitRequested(), c.quit) << c.name;
    EXPECT_EQ(host.Paused(), c.paused) << c.name;
    EXPECT_EQ(host.HelpShown(), c.help) << c.name;
    EXPECT_EQ(host.TakeScreenshotRequest(), c.screenshot) << c.name;
    EXPECT_FALSE(host.TakeScreenshotRequest()) << c.name << ": once per press";
  }
}

// While paused the machine's clock stands still; a dot lets exactly one
// frame through.
TEST(HostKeys, ADotStepsOneFrame) {
  HostKeys host({}, kStart);
  host.Take(kSpace, kStart);
  EXPECT_TRUE(host.Holding());
  EXPECT_TRUE(host.Take(kDot, kStart));
  EXPECT_FALSE(host.Holding());
  host.Shown(1000, kStart);
  EXPECT_TRUE(host.Holding());
  host.PressPause(kStart);
  EXPECT_FALSE(host.Holding());
}

// The keys' list names the keys of the front end it stands over, every text
// in one column.
TEST(HostKeys, TheListNamesEachFrontEndsKeys) {
  struct ListCase {
    const char* name;
    HostKeySettings settings;
    std::vector<std::string> listed, unlisted;
  };
  const ListCase cases[] = {
      {"the window", {false, true, true}, {"Ctrl+Q", "F11, Alt+Enter", "F12"}, {"Ctrl+C twice"}},
      {"the terminal", {true, true, false}, {"Ctrl+C twice", "F12"}, {"Ctrl+Q", "F11"}},
      {"the page", {false, true, false}, {"Ctrl+Q", "F1, ?"}, {"Ctrl+C twice", "F11"}},
  };
  for (const ListCase& c : cases) {
    const std::vector<std::string> lines = HostKeys(c.settings, kStart).HelpLines();
    auto has = [&](const std::string& keys) {
      for (const std::string& line : lines) {
        if (line.rfind("  " + keys + "  ", 0) == 0) return true;
      }
      return false;
    };
    for (const std::string& keys : c.listed) EXPECT_TRUE(has(keys)) << c.name << ": " << keys;
    for (const std::string& keys : c.unlisted) EXPECT_FALSE(has(keys)) << c.name << ": " << keys;
    std::size_t column = 0;
    for (const std::string& line : lines) {
      if (line.rfind("  ", 0) != 0) continue;
      const std::size_t text = line.find_first_not_of(' ', line.find("  ", 2));
      if (column == 0) column = text;
      EXPECT_EQ(text, column) << c.name << ": " << line;
    }
    EXPECT_TRUE(has("Enter")) << c.name;
  }
}

TEST(HostKeys, TitleSaysThePhaseAndSpeed) {
  HostKeys host({}, kStart);
  const std::string name = "starburst \xE2\x80\x94 ";
  EXPECT_EQ(host.Title(), name + "drawing 0%");
  for (int i = 0; i < kDrawingFrameAdvances / 2; ++i) host.Polled({0, Phase::kDrawing});
  EXPECT_EQ(host.Title(), name + "drawing 50%");
  host.Polled({0, Phase::kPlayback});
  EXPECT_EQ(host.Title(), name + "playback");
  // A frame and a pause of 23 passes: 1000 + 23 * 60 ticks.
  host.Shown(100000, kStart);
  host.Shown(100000 + 1000 + 23 * 60, kStart);
  EXPECT_EQ(host.Title(), name + "playback, 25 frames/s");
  host.PressPause(kStart);
  EXPECT_EQ(host.Title(), name + "paused");
}

TEST(HostKeys, CaptionsFadeAndNoticesPass) {
  HostKeys host({}, kStart);
  ASSERT_EQ(host.Overlay(kStart).size(), 1u);
  EXPECT_NE(host.Overlay(kStart)[0].find("Ctrl+Q: quit"), std::string::npos);
  // The caption follows the phase: Enter plays only during the drawing.
  for (const auto& [phase, keys] : {std::pair{Phase::kDrawing, "Enter: play"},
                                    std::pair{Phase::kPlayback, "Left, Right: speed"}}) {
    HostKeys during({true, true}, kStart);
    during.Polled({0, phase});
    EXPECT_EQ(during.Overlay(kStart + milliseconds(100)),
              std::vector<std::string>{std::string(keys) +
                                       " \xC2\xB7 F1: keys \xC2\xB7 Ctrl+C twice: quit"});
  }
  EXPECT_EQ(host.Opacity(kStart), 1.0);
  EXPECT_GT(host.Opacity(kStart + milliseconds(4500)), 0.0);
  EXPECT_LT(host.Opacity(kStart + milliseconds(4500)), 1.0);
  EXPECT_TRUE(host.Overlay(kStart + milliseconds(5000)).empty());
  EXPECT_FALSE(host.NextChange(kStart + milliseconds(5000)));
  // An arrow in the playback shows the speed the next frame has.
  const Clock::time_point later = kStart + milliseconds(8000);
  host.Polled({0, Phase::kPlayback});
  host.Shown(0, later);
  EXPECT_FALSE(host.Take(kLeftKey, later));
  host.Shown(1000 + 46 * 60, later);
  EXPECT_EQ(host.Overlay(later), std::vector<std::string>{"16 frames/s"});
  EXPECT_TRUE(host.Overlay(later + HostKeys::kNoticeTime).empty());
  // A quiet screen draws nothing over the picture.
  HostKeys quiet({false, false}, kStart);
  EXPECT_TRUE(quiet.Overlay(kStart).empty());
  quiet.Take(kF1, kStart);
  EXPECT_TRUE(quiet.Overlay(kStart).empty());
}

// A machine run in front of the given wrapper of a scripted front end.
struct Wrapped {
  template <typename Make>
  Wrapped(Make make, std::string keys) : script(std::move(keys)) {
    auto inner = std::make_unique<ScriptedFrontEnd>();
    shown = inner.get();
    front = make(std::move(inner));
    MachineConfig config;
    config.input = &script;
    machine = std::make_unique<Machine>(*front, config);
  }
  ByteScript script;
  ScriptedFrontEnd* shown;
  std::unique_ptr<FrontEnd> front;
  std::unique_ptr<Machine> machine;
};

// The calm mode shows one frame in six while drawing, so the screen holds
// one page; in the playback no two frames come closer than a third of a
// second. The machine itself runs as without it.
TEST(CalmMode, ShowsOnePageInSixThenThreeFramesASecond) {
  const std::string keys(kDrawingPolls + 200, 'x');
  Wrapped calm([](auto inner) { return std::make_unique<CalmFrontEnd>(std::move(inner)); }, keys);
  Wrapped plain([](auto inner) { return inner; }, keys);
  EXPECT_EQ(calm.machine->Run().status, 0);
  EXPECT_EQ(plain.machine->Run().status, 0);
  for (int p = 0; p < kPageCount; ++p) {
    EXPECT_EQ(calm.machine->Screen().PageAt(p), plain.machine->Screen().PageAt(p)) << p;
  }
  const std::vector<MachineTime>& all = plain.shown->shownAt;
  const std::vector<MachineTime>& shown = calm.shown->shownAt;
  ASSERT_GT(shown.size(), 10u);
  const MachineTime drawingEnd = kDrawingPolls * kShownFrameTicks;
  std::size_t drawingShown = 0;
  for (std::size_t i = 1; i < shown.size(); ++i) {
    if (shown[i] == 0) continue;  // the opening screen, and the first frame
    if (shown[i] <= drawingEnd) {
      ++drawingShown;
      EXPECT_EQ(shown[i] - shown[i - 1], 6 * kShownFrameTicks) << i;
    } else {
      EXPECT_GE(shown[i] - shown[i - 1], CalmRule::kPlaybackGap) << i;
    }
  }
  EXPECT_NEAR(double(drawingShown), double(kDrawingPolls) / 6, 2);
  EXPECT_LT(shown.size(), all.size() / 5);
}

// --cycles ends the playback at the poll where an Enter would end it after
// the last frame of the last cycle.
TEST(Cycles, EndThePlaybackAsAnEnterAfterTheLastFrame) {
  for (int cycles : {1, 3}) {
    Wrapped run([cycles](auto inner) {
      return std::make_unique<CyclesFrontEnd>(std::move(inner), cycles);
    }, std::string(1 << 20, 'x'));
    const RunEnding ending = run.machine->Run();
    EXPECT_EQ(ending.status, 0);
    EXPECT_TRUE(ending.byProgram);
    EXPECT_EQ(run.shown->syncs, kDrawingPolls + 12u * cycles) << cycles;
  }
}

// A port of the hosted loop whose events are scripted: each wait takes the
// next list of keystrokes (kPause stands for the Pause key) and returns.
class ScriptedPort final : public HostLoop {
 public:
  static constexpr Keystroke kPause{0xFF, 0xFF};
  std::vector<std::string> said;  // what happened, in order
  // The keystrokes of the waits to come, one list a wait.
  void Script(std::vector<std::vector<Keystroke>> events) {
    events_ = std::move(events);
    next_ = 0;
    said.clear();
  }

  ScriptedPort() { StartHost(HostKeySettings{}, 0); }
  std::vector<std::string> Shown() const { return Lines(Clock::now()); }
  void Open() override {}
  void Close() override {}

 private:
  bool Opened() const override { return true; }
  WaitResult WaitEvents(Clock::time_point, int fd) override {
    said.push_back(fd >= 0 ? "wait for input" : "wait");
    if (next_ < events_.size()) {
      for (Keystroke k : events_[next_]) {
        if (k.character == kPause.character && k.scan == kPause.scan) {
          PausePressed();
        } else {
          Key(k);
        }
      }
    }
    ++next_;
    // Each wait lasts to its deadline, or ends once a hold does.
    return fd >= 0 ? WaitResult::kReadable : WaitResult::kTimeout;
  }
  void Present(const HostFrame& frame) override {
    said.push_back("present " + std::to_string(frame.at));
  }
  void SetTitle(const std::string& title) override { said.push_back("title " + title); }

  std::vector<std::vector<Keystroke>> events_;
  std::size_t next_ = 0;
};

// A screen that always shows the one page.
struct FixedPage final : PageSource {
  const Page& p;
  explicit FixedPage(const Page& page) : p(page) {}
  const Page& VisiblePixels() const override { return p; }
};

// The loop presents a frame when its time is due, before the poll it came
// with returns; the host's keys never reach the machine, Space holds the
// machine through as many waits as it takes, and the host's quit ends the
// run from any wait.
TEST(HostLoop, PacesFramesTakesHostKeysAndHolds) {
  const Palette palette{};
  const Page page;
  FixedPage source(page);
  ScriptedPort port;
  KeyBuffer keys;
  port.Show(ScreenView{source, palette, 0});
  port.Script({{kLetterX, kF1, kEscKey}, {kSpace}, {}, {}, {ScriptedPort::kPause}});
  // The poll waits for the frame's time, presents it, then waits for its
  // own time, where Space holds it until the Pause key lets it go.
  port.Sync(Poll{0, Phase::kDrawing}, keys);
  const std::string title = "title starburst \xE2\x80\x94 ";
  EXPECT_EQ(port.said,
            (std::vector<std::string>{"wait", title + "drawing 0%", "present 0", "wait",
                                      title + "paused", "wait", "wait", "wait",
                                      title + "drawing 0%"}));
  // x went to the machine; F1 opened the keys' list and Esc closed it.
  ASSERT_EQ(keys.Size(), 1u);
  EXPECT_EQ(keys.Take()->character, 'x');
  // Waiting for input, keys are the host's or lost.
  port.Script({{kLetterX}});
  port.AwaitReadable(0);
  EXPECT_EQ(port.said, std::vector<std::string>{"wait for input"});
  EXPECT_EQ(keys.Size(), 0u);
  port.Script({{kCtrlQ}});
  try {
    port.Sync(Poll{1000, Phase::kDrawing}, keys);
    ADD_FAILURE() << "Ctrl+Q did not end the run";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
}

// The core as the page drives it, at times it is given: what each poll
// waits for, paced and not.
class SteppedCore final : public HostCore {
 public:
  using HostCore::BeginPoll;
  using HostCore::EndPoll;
  using HostCore::FrameShown;
  using HostCore::Step;
  using HostCore::Unpace;
  int presented = 0;

 private:
  void PresentFrame() override { ++presented; }
  void SetTitle(const std::string&) override {}
  void SaveScreenshot(Clock::time_point) override {}
};

using Kind = HostCore::Next::Kind;

// Paced, a frame and its poll wait for their time; a time due by the
// display frame's middle counts as come, and each wait is asked for once
// even when it is over, so a port takes its events at every poll. Unpaced,
// a poll looks at the events once, and a playback poll with no key waits
// for one; the host's quit ends the run at the next step.
TEST(HostCore, SaysWhatEachPollWaitsFor) {
  const Clock::time_point t0 = kStart + std::chrono::hours(1);
  const MachineTime frame = kTicksPerSecond / 60;
  SteppedCore paced;
  KeyBuffer keys;
  paced.BeginPoll(Poll{0, Phase::kDrawing}, keys);
  EXPECT_EQ(paced.Step(t0).kind, Kind::kUntil);  // the pace starts at t0
  EXPECT_EQ(paced.Step(t0).kind, Kind::kAnswer);
  paced.FrameShown(frame);
  paced.BeginPoll(Poll{frame, Phase::kDrawing}, keys);
  const HostCore::Next due = paced.Step(t0);
  ASSERT_EQ(due.kind, Kind::kUntil);
  EXPECT_EQ(due.until, t0 + WallPacer::ToWall(frame));
  EXPECT_EQ(paced.Step(t0, t0 + milliseconds(8)).kind, Kind::kUntil);
  EXPECT_EQ(paced.presented, 0);
  // Due before the middle of the display frame that starts at 10 ms.
  const Clock::time_point at = t0 + milliseconds(10), middle = t0 + milliseconds(18);
  EXPECT_EQ(paced.Step(at, middle).kind, Kind::kUntil);  // the poll's own time, asked once
  EXPECT_EQ(paced.presented, 1);
  EXPECT_EQ(paced.Step(at, middle).kind, Kind::kAnswer);
  paced.EndPoll();

  SteppedCore unpaced;
  unpaced.Unpace(HostCore::PlaybackWait::kKey);
  for (Phase phase : {Phase::kDrawing, Phase::kPlayback}) {
    unpaced.BeginPoll(Poll{0, phase}, keys);
    EXPECT_EQ(unpaced.Step(t0).kind, Kind::kUntil);
    EXPECT_EQ(unpaced.Step(t0).kind, phase == Phase::kPlayback ? Kind::kKey : Kind::kAnswer);
  }
  keys.Push(kLetterX);
  EXPECT_EQ(unpaced.Step(t0).kind, Kind::kAnswer);
  unpaced.EndPoll();

  SteppedCore quit;
  quit.StartHost(HostKeySettings{}, t0);
  quit.Host()->Take(kCtrlQ, t0);
  quit.BeginPoll(Poll{0, Phase::kDrawing}, keys);
  EXPECT_THROW(quit.Step(t0), ProgramEnd);
}

// Sets an environment variable for a test's time: whichever way the test
// ends, what it was comes back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (was_) {
      setenv(name_, was_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> was_;
};

// F12 says on the picture where the screenshot went, as a person reads the
// path, and says so when it could not be saved: a desktop launch shows no
// standard error.
TEST(HostLoop, AScreenshotIsToldOnThePicture) {
  TempDir d;
  std::filesystem::create_directories(d.File("home/Pictures"));
  std::filesystem::create_directory(d.File("theirs"));
  // Another user's only where the test runs as someone else than nobody.
  const bool theirs =
      geteuid() != 65534 && chown(d.File("theirs").c_str(), 65534, 65534) == 0;
  const ScopedEnv home("HOME", d.File("home"));
  const ScopedEnv config("XDG_CONFIG_HOME", d.Path());
  const Palette palette{};
  const Page page;
  FixedPage source(page);
  ScriptedPort port;
  KeyBuffer keys;
  port.Show(ScreenView{source, palette, 0});
  port.Script({{kF12}});
  port.Sync(Poll{0, Phase::kDrawing}, keys);
  ASSERT_EQ(port.Shown().size(), 1u);
  EXPECT_EQ(port.Shown()[0].rfind("Screenshot: ~/Pictures/starburst-", 0), 0u) << port.Shown()[0];
  // A pictures folder of another user's is refused, and that is told too
  // (only root can make one to try).
  if (!theirs) return;
  std::ofstream(d.File("user-dirs.dirs")) << "XDG_PICTURES_DIR=\"" << d.File("theirs") << "\"\n";
  port.Script({{kF12}});
  port.Sync(Poll{1000, Phase::kDrawing}, keys);
  ASSERT_EQ(port.Shown().size(), 1u);
  EXPECT_EQ(port.Shown()[0].rfind("No screenshot: ", 0), 0u) << port.Shown()[0];
}

}  // namespace
}  // namespace starburst::testing
