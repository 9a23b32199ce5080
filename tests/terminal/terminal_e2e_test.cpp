// The real program in a real terminal (a tmux pane, or a bare pty): what it
// draws, and that every way out gives the terminal back as it was.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "frontends/terminal/frame_pump.h"
#include "machine/hardware/surface.h"
#include "output/pixel_scale.h"
#include "tests/png_read.h"
#include "tests/process.h"
#include "tests/temp_dir.h"
#include "tests/terminal/picture_match.h"
#include "tests/terminal/tmux.h"

namespace starburst::testing {
namespace {

// Whether a screen holds braille cells of the picture (U+2800 to U+28FF,
// whose UTF-8 starts E2 A0 to E2 A3).
bool ShowsBraille(const std::vector<std::string>& screen) {
  for (const std::string& line : screen) {
    for (const char* lead : {"\xe2\xa0", "\xe2\xa1", "\xe2\xa2", "\xe2\xa3"}) {
      if (line.find(lead) != std::string::npos) return true;
    }
  }
  return false;
}

using namespace std::chrono_literals;

// Waits, sleeping between looks, until `ready` holds; false after `limit`.
bool Eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit = 15s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A shell command that notes the terminal's modes before and after the
// program, and its exit status, in `dir`. Job control gives the program a
// process group of its own, as an interactive shell does; without it the
// group is orphaned and the kernel discards stop signals.
// `whenStopped` runs when the program stops or ends, before its status is
// noted.
std::string Wrapped(const std::string& dir, const std::string& args,
                    const std::string& whenStopped = "") {
  return "set -m; cd " + dir + " && printf 'MARK\\n' && stty -g > before\n" +
         "TERM=xterm-256color " STARBURST_BINARY " --terminal " + args + "\n" + whenStopped +
         "\necho $? > status; stty -g > after; printf 'AFTER\\n'";
}

class TerminalRun : public ::testing::Test {
 protected:
  void Start(const std::string& args, const std::string& whenStopped = "") {
    pane_.emplace(Wrapped(dir_.Path(), args, whenStopped), 100, 30);
  }
  bool TookScreen() {
    return Eventually([&] { return pane_->Format("#{alternate_on}") == "1"; });
  }
  bool Running() { return pane_->Format("#{alternate_on}") == "1" && pane_->Child() > 0; }
  // Types `bytes` every 100 ms until the program has ended.
  bool TypeUntilEnd(const std::string& bytes) {
    return Eventually([&] {
      if (!ReadFile(dir_.Path() + "/status").empty()) return true;
      pane_->Type(bytes);
      std::this_thread::sleep_for(50ms);
      return false;
    });
  }
  void ExpectRestored(const std::string& status) {
    ASSERT_TRUE(pane_->WaitDone(30));
    EXPECT_EQ(ReadFile(dir_.Path() + "/status"), status + "\n");
    const std::string before = ReadFile(dir_.Path() + "/before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(ReadFile(dir_.Path() + "/after"), before);
    EXPECT_EQ(pane_->Format("#{alternate_on}"), "0");
    EXPECT_EQ(pane_->Format("#{cursor_flag}"), "1");
    std::vector<std::string> screen = pane_->Screen();
    // What was on the screen above stays; the start-up line is gone.
    EXPECT_NE(std::find(screen.begin(), screen.end(), "MARK"), screen.end());
    EXPECT_EQ(std::find(screen.begin(), screen.end(), "1"), screen.end());
    // No answer of the terminal's to a query came after the modes were
    // given back, where it would be echoed as typed (^[[?1;2c).
    for (const std::string& line : screen) EXPECT_EQ(line.find("[?"), std::string::npos) << line;
    // Text written afterwards carries no attributes of the picture.
    std::vector<std::string> styled =
        SplitLines(Output({"tmux", "-L", pane_->Socket(), "capture-pane", "-p", "-e"}));
    EXPECT_NE(std::find(styled.begin(), styled.end(), "AFTER"), styled.end());
  }
  static std::vector<std::string> SplitLines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TempDir dir_;
  std::optional<TmuxPane> pane_;
};

struct ExitCase {
  const char* name;
  const char* input;  // more arguments or a redirection of standard input, or ""
  std::function<void(TerminalRun&, TmuxPane&)> end;
  const char* status;
};

// ctest and the test log name a case by its name rather than its bytes.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitPaths : public TerminalRun, public ::testing::WithParamInterface<ExitCase> {
 public:
  bool TypeUntilEndFor(const std::string& bytes) { return TypeUntilEnd(bytes); }
  bool StillRunning() { return Running(); }
  // The screen was taken and shows braille cells.
  bool Drew() {
    return TookScreen() && Eventually([&] { return ShowsBraille(pane_->Screen()); });
  }
  bool EndsWithin(std::chrono::milliseconds limit) {
    return Eventually([&] { return !ReadFile(dir_.Path() + "/status").empty(); }, limit);
  }
};

auto Signal(int sig) {
  return [sig](TerminalRun&, TmuxPane& pane) {
    ASSERT_GT(pane.Child(), 0);
    kill(pane.Child(), sig);
  };
}

TEST_P(ExitPaths, GiveTheTerminalBack) {
  const ExitCase& c = GetParam();
  Start(c.input);
  if (*c.input == '\0') {
    ASSERT_TRUE(TookScreen());
  }
  c.end(*this, *pane_);
  ExpectRestored(c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, ExitPaths,
    ::testing::Values(
        // Enter starts the playback; Esc then ends it once the speed poll
        // takes it (the loop's own poll ignores it).
        ExitCase{"Esc", "",
                 [](TerminalRun& run, TmuxPane& pane) {
                   pane.Type("\r");
                   EXPECT_TRUE(static_cast<ExitPaths&>(run).TypeUntilEndFor("\x1b"));
                 },
                 "0"},
        ExitCase{"Enter", "",
                 [](TerminalRun& run, TmuxPane&) {
                   EXPECT_TRUE(static_cast<ExitPaths&>(run).TypeUntilEndFor("\r"));
                 },
                 "0"},
        // The host's quit: Ctrl+C twice within a second, in the drawing, and
        // in the longest pause of the playback (after 30 Lefts a frame
        // stands for hours), where the machine reads no key.
        ExitCase{"CtrlCTwice", "",
                 [](TerminalRun&, TmuxPane& pane) {
                   pane.Type("\x03");
                   std::this_thread::sleep_for(100ms);
                   pane.Type("\x03");
                 },
                 "0"},
        ExitCase{"CtrlCTwiceInTheLongestPause", "",
                 [](TerminalRun& run, TmuxPane& pane) {
                   pane.Type("\r");
                   std::this_thread::sleep_for(500ms);
                   for (int i = 0; i < 30; ++i) pane.Type("\x1b[D");
                   std::this_thread::sleep_for(1s);
                   EXPECT_TRUE(static_cast<ExitPaths&>(run).StillRunning());
                   pane.Type("\x03\x03");
                   EXPECT_TRUE(static_cast<ExitPaths&>(run).EndsWithin(5s));
                 },
                 "0"},
        ExitCase{"EndOfInput", "--keys /dev/null", [](TerminalRun&, TmuxPane&) {}, "0"},
        // A launcher's /dev/null is no key script: the program draws, and
        // the keys, the machine's and the host's, come from the terminal.
        ExitCase{"NullInputEsc", "< /dev/null",
                 [](TerminalRun& run, TmuxPane& pane) {
                   EXPECT_TRUE(static_cast<ExitPaths&>(run).Drew());
                   pane.Type("\r");
                   EXPECT_TRUE(static_cast<ExitPaths&>(run).TypeUntilEndFor("\x1b"));
                 },
                 "0"},
        ExitCase{"NullInputCtrlCTwice", "< /dev/null",
                 [](TerminalRun& run, TmuxPane& pane) {
                   EXPECT_TRUE(static_cast<ExitPaths&>(run).Drew());
                   pane.Type("\x03");
                   std::this_thread::sleep_for(100ms);
                   pane.Type("\x03");
                   EXPECT_TRUE(static_cast<ExitPaths&>(run).EndsWithin(5s));
                 },
                 "0"},
        ExitCase{"Term", "", Signal(SIGTERM), "143"},
        ExitCase{"Hup", "", Signal(SIGHUP), "129"},
        ExitCase{"Segv", "", Signal(SIGSEGV), "139"},
        ExitCase{"Abrt", "", Signal(SIGABRT), "134"},
        ExitCase{"Quit", "", Signal(SIGQUIT), "131"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop from outside (SIGTSTP) and Ctrl+Z typed, the host's key for it.
class StopPaths : public TerminalRun, public ::testing::WithParamInterface<bool> {};

TEST_P(StopPaths, GiveTheTerminalBackAndContinueTakesItAgain) {
  // Once the program has stopped, the shell notes the terminal's state and
  // brings the program back to the foreground, as `fg` does for a user.
  Start("", "stty -g > stopped; tmux -L \"$TEST_TMUX_SOCKET\" display-message -p "
            "'#{alternate_on} #{cursor_flag}' > stopped-screen; fg");
  ASSERT_TRUE(TookScreen());
  if (GetParam()) {
    pane_->Type("\x1a");
  } else {
    kill(pane_->Child(), SIGTSTP);
  }
  ASSERT_TRUE(Eventually([&] { return !ReadFile(dir_.Path() + "/stopped-screen").empty(); }));
  EXPECT_EQ(ReadFile(dir_.Path() + "/stopped"), ReadFile(dir_.Path() + "/before"));
  EXPECT_EQ(ReadFile(dir_.Path() + "/stopped-screen"), "0 1\n");
  // Continued, it takes the screen again and runs on.
  EXPECT_TRUE(TookScreen());
  EXPECT_TRUE(TypeUntilEnd("\r"));
  ExpectRestored("0");
}

INSTANTIATE_TEST_SUITE_P(Terminal, StopPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CtrlZ" : "Signal"; });

// A stop the program cannot catch, then `bg` and `fg` from the shell: in the
// background it leaves the shell's modes alone; brought back, it takes the
// terminal again, reads keys, ends as asked, and the pane's title is no
// longer ours.
TEST_F(TerminalRun, UncaughtStopThenBackgroundThenForegroundRunsOn) {
  // The shell puts its own modes back, as an interactive one does.
  Start("", "stty $(cat before); bg; sleep 1; stty -g > background; fg");
  ASSERT_TRUE(TookScreen());
  auto ours = [&] { return pane_->Format("#{pane_title}").rfind("starburst", 0) == 0; };
  ASSERT_TRUE(Eventually(ours));
  kill(pane_->Child(), SIGSTOP);
  ASSERT_TRUE(Eventually([&] { return !ReadFile(dir_.Path() + "/background").empty(); }));
  EXPECT_EQ(ReadFile(dir_.Path() + "/background"), ReadFile(dir_.Path() + "/before"));
  EXPECT_TRUE(TookScreen());
  EXPECT_TRUE(TypeUntilEnd("\r"));
  ExpectRestored("0");
  EXPECT_FALSE(ours()) << pane_->Format("#{pane_title}");
}

TEST_F(TerminalRun, IgnoredKeysAndResizesLeaveItRunning) {
  Start("");
  ASSERT_TRUE(TookScreen());
  // Letters, Ctrl+C, Ctrl+\, Up, Down, F1, Home, a mouse report.
  pane_->Type("aKM\x03\x1c\t\x7f\x1b[A\x1b[B\x1bOP\x1b[H\x1b[<0;3;4M");
  for (int i = 0; i < 40; ++i) kill(pane_->Child(), SIGWINCH);
  for (int size : {60, 120, 40, 90}) pane_->Resize(size, size / 3);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(Running());
  // The picture is laid out again for the last size.
  EXPECT_TRUE(Eventually([&] { return ShowsBraille(pane_->Screen()); }));
  EXPECT_TRUE(TypeUntilEnd("\r"));
  ExpectRestored("0");
}

// A terminal announced as dumb is refused even when asked for by name, with
// the reason, and the screen is never taken.
TEST(TerminalDumb, IsRefusedWithTheReason) {
  TempDir dir;
  TmuxPane pane("cd " + dir.Path() + " && TERM=dumb " STARBURST_BINARY
                " --terminal 2> err; echo $? > status",
                80, 24);
  // The failure waits for a key, as the original's did.
  ASSERT_TRUE(Eventually([&] {
    if (!ReadFile(dir.Path() + "/status").empty()) return true;
    pane.Type("x");
    return false;
  }));
  EXPECT_EQ(ReadFile(dir.Path() + "/status"), "1\n");
  EXPECT_EQ(ReadFile(dir.Path() + "/err"),
            "starburst: no terminal: TERM=dumb: the terminal cannot move its cursor\n");
  EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
}

// On a terminal of 20 x 6 the caption keeps the items that fit, whole, on
// the line the picture leaves free.
TEST(TerminalSmall, CaptionKeepsWholeItems) {
  TmuxPane pane("TERM=xterm-256color " STARBURST_BINARY " --terminal", 20, 6);
  ASSERT_TRUE(Eventually([&] {
    const std::vector<std::string> screen = pane.Screen();
    return screen.size() == 6 && screen[5].find("Enter: play") != std::string::npos;
  }));
  const std::string last = pane.Screen()[5];
  EXPECT_EQ(last.find("F1"), std::string::npos) << last;
  EXPECT_EQ(last.find_first_not_of(' ', last.find("play") + 4), std::string::npos) << last;
  pane.Type("\x03\x03");
  EXPECT_TRUE(pane.WaitDone(10));
}

// GNU screen without the alternate screen (altscreen is off by default):
// the picture is cleared on the way out, so the shell does not write into it.
TEST(TerminalInScreen, LeavesTheScreenClean) {
  if (!OnPath("screen")) GTEST_SKIP() << "screen is not installed";
  TempDir dir;
  TmuxPane pane("cd " + dir.Path() + " && screen -c /dev/null sh -c '" STARBURST_BINARY
                " --terminal; touch ended; sleep 30'",
                100, 30);
  auto braille = [&] { return ShowsBraille(pane.Screen()); };
  ASSERT_TRUE(Eventually(braille));
  ASSERT_TRUE(Eventually([&] {
    if (access((dir.Path() + "/ended").c_str(), F_OK) == 0) return true;
    pane.Type("\x03");
    return false;
  }));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(braille());
}

// GNU screen keeps only the low byte of each character of a title, so its
// window title says "starburst - drawing", not "starburst  drawing" with
// the em dash turned into a control character.
TEST(TerminalInScreen, TitleKeepsItsDash) {
  if (!OnPath("screen")) GTEST_SKIP() << "screen is not installed";
  TmuxPane pane("screen -c /dev/null sh -c 'TERM=xterm-256color " STARBURST_BINARY
                " --terminal; sleep 30'",
                100, 30);
  EXPECT_TRUE(Eventually(
      [&] { return pane.Format("#{pane_title}").rfind("starburst - drawing ", 0) == 0; }))
      << ::testing::PrintToString(pane.Format("#{pane_title}"));
  pane.Type("\x03\x03");
}

// F12 saves a screenshot and a line over the picture says where it went.
TEST_F(TerminalRun, ScreenshotSaysWhereItWent) {
  const std::string home = dir_.Path();
  pane_.emplace("export HOME=" + home + " XDG_CONFIG_HOME=" + home + "; " + Wrapped(home, ""),
                100, 30);
  ASSERT_TRUE(TookScreen());
  pane_->Type("\x1b[24~");
  EXPECT_TRUE(Eventually([&] {
    for (const std::string& line : pane_->Screen()) {
      if (line.find("Screenshot: ~/starburst-") != std::string::npos) return true;
    }
    return false;
  }));
  EXPECT_TRUE(TypeUntilEnd("\x03"));
  ExpectRestored("0");
  EXPECT_NE(Output({"sh", "-c", "ls " + home + "/starburst-*.png"}), "");
}

// The pane's title says the phase: the drawing, the playback, a pause.
TEST_F(TerminalRun, TitleFollowsThePhase) {
  Start("");
  ASSERT_TRUE(TookScreen());
  auto titled = [&](const std::string& start) {
    return Eventually([&] { return pane_->Format("#{pane_title}").rfind(start, 0) == 0; }, 5s);
  };
  EXPECT_TRUE(titled("starburst \xe2\x80\x94 drawing"));
  pane_->Type("\r");
  EXPECT_TRUE(titled("starburst \xe2\x80\x94 playback"));
  pane_->Type(" ");
  EXPECT_TRUE(titled("starburst \xe2\x80\x94 paused"));
  pane_->Type(" ");
  EXPECT_TRUE(titled("starburst \xe2\x80\x94 playback"));
  EXPECT_TRUE(TypeUntilEnd("\x1b"));
  ExpectRestored("0");
}

// With --again each new machine's drawing starts the title's progress again.
TEST_F(TerminalRun, TitleFollowsEachDrawing) {
  Start("--again --cycles 10");
  ASSERT_TRUE(TookScreen());
  auto titled = [&](const std::string& title) {
    return Eventually([&] { return pane_->Format("#{pane_title}") == title; });
  };
  const std::string name = "starburst \xe2\x80\x94 ";
  ASSERT_TRUE(titled(name + "drawing 1%"));
  pane_->Type("\r");
  ASSERT_TRUE(Eventually(
      [&] { return pane_->Format("#{pane_title}").rfind(name + "playback", 0) == 0; }));
  EXPECT_TRUE(titled(name + "drawing 0%")) << "the second drawing goes on from the first";
  EXPECT_TRUE(titled(name + "drawing 1%"));
  EXPECT_TRUE(TypeUntilEnd("\x03"));
  ExpectRestored("0");
}

// With --every-key one Esc in the playback ends the run wherever in a
// frame's pause it comes; without it about half of such presses are lost.
TEST(TerminalEveryKey, OneEscEndsThePlayback) {
  for (int trial = 0; trial < 20; ++trial) {
    TempDir dir;
    TmuxPane pane(Wrapped(dir.Path(), "--every-key --quiet-screen"), 100, 30);
    ASSERT_TRUE(Eventually([&] { return pane.Format("#{alternate_on}") == "1"; }));
    pane.Type("\r");
    ASSERT_TRUE(Eventually(
        [&] { return pane.Format("#{pane_title}").find("playback") != std::string::npos; }, 10s))
        << "the playback did not start, trial " << trial;
    std::this_thread::sleep_for(std::chrono::milliseconds(7 * trial));
    pane.Type("\x1b");
    ASSERT_TRUE(pane.WaitDone(5)) << "one Esc did not end the run, trial " << trial;
    EXPECT_EQ(ReadFile(dir.Path() + "/status"), "0\n") << "trial " << trial;
  }
}

// Headless on a terminal reads the arrows as arrows, not as an Esc and two
// letters, takes Ctrl+Z, Ctrl+\ and a single Ctrl+C as ordinary keys, and
// gives the terminal back as it was.
TEST(HeadlessOnATerminal, ArrowsAreArrowsAndEscEnds) {
  TempDir dir;
  TmuxPane pane("cd " + dir.Path() + " && stty -g > before && " STARBURST_BINARY
                " --headless; echo $? > status; stty -g > after",
                80, 24);
  // The start-up line comes after the terminal is in the program's mode; a
  // Ctrl+Z typed before that would stop it.
  ASSERT_TRUE(Eventually([&] {
    std::vector<std::string> screen = pane.Screen();
    return std::find(screen.begin(), screen.end(), "1") != screen.end();
  }));
  for (int i = 0; i < 10; ++i) {
    pane.Type(i == 5 ? "\x03" : i % 2 ? "\x1b[D\x1bOC" : "\x1b[1;5C\x1bOD\x1c\x1a");
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(ReadFile(dir.Path() + "/status").empty()) << "a key other than Esc ended it";
  EXPECT_TRUE(Eventually([&] {
    if (!ReadFile(dir.Path() + "/status").empty()) return true;
    pane.Type("\x1b");
    std::this_thread::sleep_for(100ms);
    return false;
  }));
  ASSERT_TRUE(pane.WaitDone(30));
  EXPECT_EQ(ReadFile(dir.Path() + "/status"), "0\n");
  EXPECT_EQ(ReadFile(dir.Path() + "/after"), ReadFile(dir.Path() + "/before"));
}

// The code points of a line of UTF-8 text.
std::u32string CodePoints(const std::string& line) {
  std::u32string out;
  for (std::size_t i = 0; i < line.size();) {
    const unsigned char b = line[i];
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < line.size(); ++k) cp = cp << 6 | (line[i + k] & 0x3F);
    out += cp;
    i += 1 + extra;
  }
  return out;
}

// The 256-colour foreground of each code point of a captured line, -1 for
// the default.
std::vector<int> Foregrounds(const std::string& line) {
  std::vector<int> out;
  int fg = -1;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      const std::size_t end = line.find('m', i);
      std::vector<int> codes;
      std::istringstream params(line.substr(i + 2, end - i - 2));
      for (std::string p; std::getline(params, p, ';');) codes.push_back(p.empty() ? 0 : std::stoi(p));
      if (codes.empty()) fg = -1;
      for (std::size_t k = 0; k < codes.size(); ++k) {
        if (codes[k] == 0 || codes[k] == 39) fg = -1;
        if ((codes[k] == 38 || codes[k] == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
          if (codes[k] == 38) fg = codes[k + 2];
          k += 2;
        }
      }
      i = end + 1;
      continue;
    }
    const unsigned char b = line[i];
    i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    out.push_back(fg);
  }
  return out;
}

// A slow link: pv passes 5 KB a second from the program's pty (made by
// script) to the pane, and the pipe and pv between them hold far more than
// the program can see. A key's reaction still comes at once, since only a
// slice of a frame is on its way at a time, each answered by the terminal
// (tmux) before the next goes; and the picture still arrives whole. What
// passes the link is kept (tee), so the reaction is measured in the bytes
// that came through before it.
TEST(TerminalSlowLink, ReactsAtOnceAndTheWholePictureArrives) {
  if (!OnPath("pv") || !OnPath("script")) GTEST_SKIP() << "pv or script is not installed";
  TempDir dir;
  const std::string passed = dir.Path() + "/passed";
  TmuxPane pane("cd " + dir.Path() + " && script -qfec 'TERM=xterm-256color " STARBURST_BINARY
                " --terminal --pages " + dir.Path() + "' /dev/null | pv -qL 5000 | tee " + passed,
                100, 30);
  // The drawing's frames come far faster than the link takes them.
  ASSERT_TRUE(Eventually([&] { return ShowsBraille(pane.Screen()); }, 30s));
  std::this_thread::sleep_for(3s);
  const std::size_t before = ReadFile(passed).size();
  pane.Type(" ");
  auto paused = [&] {
    const std::vector<std::string> screen = pane.Screen();
    return !screen.empty() && screen.back().find("Paused") != std::string::npos &&
           pane.Format("#{pane_title}") == "starburst \xe2\x80\x94 paused";
  };
  ASSERT_TRUE(Eventually(paused, 60s));
  // Both the caption and the title come within half a second of the link
  // (2,500 bytes) after the key. A program that fills the buffers shows
  // them some 55 KB later (10.9 s).
  const std::string link = ReadFile(passed);
  const std::size_t caption = link.find("Paused", before);
  const std::size_t title = link.find("starburst \xe2\x80\x94 paused", before);
  ASSERT_NE(caption, std::string::npos);
  ASSERT_NE(title, std::string::npos);
  EXPECT_LT(std::max(caption, title) - before, 2500u)
      << "the reaction came " << std::max(caption, title) - before << " bytes after the key";
  // Paused, the frame on screen stays; once its last slices are through,
  // the picture shows every cell of the page.
  std::vector<std::string> shown, again;
  int unchanged = 0;
  ASSERT_TRUE(Eventually(
      [&] {
        again = pane.Screen();
        unchanged = again == shown ? unchanged + 1 : 0;
        shown = again;
        std::this_thread::sleep_for(500ms);
        return unchanged >= 2;
      },
      30s));
  pane.Type("\x03\x03");
  ASSERT_TRUE(pane.WaitDone(30));
  std::optional<Page> page = ReadPage(dir.File("page0.png"));
  ASSERT_TRUE(page);
  const terminal::Layout layout = terminal::LayoutFor(100, 30);
  std::vector<terminal::Cell> cells;
  terminal::RenderCells(*page, layout, cells);
  int wrong = 0, lit = 0;
  for (int r = 0; r < layout.cellsHigh; ++r) {
    std::u32string line = CodePoints(shown[std::size_t(layout.top + r)]);
    line.resize(100, U' ');
    for (int c = 0; c < layout.cellsWide; ++c) {
      const std::uint8_t dots = cells[std::size_t(r * layout.cellsWide + c)].dots;
      lit += dots != 0;
      const char32_t expected = dots == 0 ? U' ' : char32_t(0x2800 + dots);
      if (line[std::size_t(layout.left + c)] != expected && ++wrong < 10) {
        ADD_FAILURE() << "cell " << c << ", " << r;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(lit, 20);
}

// At 320 x 240 dots each pixel is a dot wide and its rows 1.2 dots high, as
// in the image files.
TEST(TerminalPicture, BrailleCellsShowPageZeroAtFourToThree) {
  TempDir dir;
  const std::string fifo = dir.Path() + "/keys";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Redirected keys: the program blocks for the next one with the picture up.
  TmuxPane pane("cd " + dir.Path() + " && TERM=xterm-256color " STARBURST_BINARY
                " --terminal --pages " + dir.Path() + " < keys",
                170, 64);
  const int keys = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(keys, 0);
  // Enter once the first ray is well inside the window: the playback starts
  // and its speed poll waits for the next key.
  const std::string typed = std::string(420, 'x') + "\r";
  ASSERT_EQ(write(keys, typed.data(), typed.size()), ssize_t(typed.size()));
  std::vector<std::string> shown, again;
  int unchanged = 0;
  ASSERT_TRUE(Eventually(
      [&] {
        again = pane.Screen();
        // Unchanged for a second and not blank: the first ray starts outside
        // the window, so the screen stays blank for its first half, and the
        // drawing changes the screen every 1/60 s.
        bool drawn = false;
        for (const std::string& line : again) drawn = drawn || line.find('\xe2') != std::string::npos;
        unchanged = drawn && again == shown && again.size() >= 64 ? unchanged + 1 : 0;
        shown = again;
        if (unchanged < 2) std::this_thread::sleep_for(500ms);
        return unchanged >= 2;
      },
      40s));
  const std::vector<std::string> styled = pane.StyledScreen();
  close(keys);
  ASSERT_TRUE(pane.WaitDone(30));
  std::optional<Page> page = ReadPage(dir.Path() + "/page0.png");
  ASSERT_TRUE(page);

  // 160 x 60 cells, centred above the caption's line: 5 columns and 1 row
  // of margin.
  int lit = 0, wrong = 0;
  for (int r = 0; r < 60; ++r) {
    std::u32string line = CodePoints(shown[std::size_t(1 + r)]);
    line.resize(170, U' ');
    for (int c = 0; c < 160; ++c) {
      int dots = 0, colour = 0;
      static constexpr int kBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
      for (int dy = 0; dy < 4; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const int pixel = page->At({2 * c + dx, PageRowOf(4 * r + dy, 1)});
          if (pixel != 0) dots |= kBit[dy][dx];
          colour = std::max(colour, pixel);
        }
      }
      lit += dots != 0;
      const char32_t expected = dots == 0 ? U' ' : char32_t(0x2800 + dots);
      // The rays' light blue and the rosette's light red in the 256-colour
      // set; a cell of both takes the rosette's.
      if (dots != 0) {
        const std::vector<int> fg = Foregrounds(styled[std::size_t(1 + r)]);
        ASSERT_GT(fg.size(), std::size_t(5 + c));
        EXPECT_EQ(fg[std::size_t(5 + c)], colour == 12 ? 203 : colour == 9 ? 63 : -2)
            << "cell " << c << ", " << r;
      }
      if (line[std::size_t(5 + c)] != expected) {
        ++wrong;
        if (wrong < 10) {
          ADD_FAILURE() << "cell " << c << ", " << r << ": " << std::hex
                        << unsigned(line[std::size_t(5 + c)]) << " for " << unsigned(expected);
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(lit, 20);
}

// The program on a pty of its own that is not its controlling terminal, so
// that no hang-up signal reaches it; `master` is the terminal's side. With
// `slave`, the test keeps the program's side open too: the same open
// terminal as the program's standard input and output.
pid_t StartOnPty(int& master, winsize size = {30, 100, 0, 0}, const char* term = "xterm",
                 std::vector<std::string> args = {}, int* slave = nullptr) {
  int side = -1;
  if (openpty(&master, &side, nullptr, nullptr, &size) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(side, 0);
    dup2(side, 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(master);
    setenv("TERM", term, 1);
    for (const char* name : {"COLORTERM", "TERM_PROGRAM", "KITTY_WINDOW_ID", "TMUX", "STY"}) {
      unsetenv(name);
    }
    std::vector<char*> argv{const_cast<char*>(STARBURST_BINARY), const_cast<char*>("--terminal")};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(STARBURST_BINARY, argv.data());
    _exit(127);
  }
  if (slave != nullptr) {
    *slave = side;
  } else {
    close(side);
  }
  return pid;
}

// Everything the program has written so far.
void ReadAvailable(int master, std::string& out) {
  char buf[65536];
  pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, 0) > 0) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, std::size_t(n));
  }
}

// Reads until the program has ended; its status, or -1 after `limit`.
int ReadUntilEnd(pid_t pid, int master, std::string& out, rusage* usage = nullptr,
                 std::chrono::milliseconds limit = 20s) {
  int status = -1;
  rusage ignored{};
  if (!Eventually(
          [&] {
            ReadAvailable(master, out);
            return wait4(pid, &status, WNOHANG, usage != nullptr ? usage : &ignored) == pid;
          },
          limit)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  ReadAvailable(master, out);
  return status;
}

// A terminal played by the test: it answers the program's start-up queries
// as a real one does, and the program's output shows what it made of them.
struct AnswerCase {
  const char* name;
  const char* term;
  winsize size;
  const char* replies;  // sent once the attributes query arrives; "" for none
  std::vector<std::string> shown;    // each in the output
  std::vector<std::string> notShown;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class TerminalAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TerminalAnswers, ChooseThePicture) {
  const AnswerCase& c = GetParam();
  int master = -1;
  const pid_t pid = StartOnPty(master, c.size, c.term);
  ASSERT_GT(pid, 0);
  std::string out;
  bool answered = false;
  auto all = [&] {
    for (const std::string& s : c.shown) {
      if (out.find(s) == std::string::npos) return false;
    }
    return true;
  };
  const bool found = Eventually(
      [&] {
        ReadAvailable(master, out);
        if (!answered && out.find("\x1b[c") != std::string::npos) {
          answered = true;
          const std::string r = c.replies;
          if (!r.empty()) {
            EXPECT_EQ(write(master, r.data(), r.size()), ssize_t(r.size()));
          }
        }
        return answered && all();
      },
      20s);
  kill(pid, SIGTERM);
  // Drain the rest, so the way out is not held up by a full terminal.
  int status = 0;
  EXPECT_TRUE(Eventually([&] {
    char buf[65536];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && read(master, buf, sizeof buf) > 0) {
    }
    return waitpid(pid, &status, WNOHANG) == pid;
  }));
  close(master);
  EXPECT_TRUE(found) << "the attributes query " << (answered ? "came" : "never came");
  for (const std::string& s : c.notShown) {
    EXPECT_EQ(out.find(s), std::string::npos) << ::testing::PrintToString(s);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, TerminalAnswers,
    ::testing::Values(
        // xterm -ti vt340 at 200 x 60 cells: sixel at 960 x 720, under its
        // limit of 1000 x 780, filled with black to the end of its last row
        // of cells (56 rows of 13 pixels).
        AnswerCase{"XtermSixel", "xterm", {60, 200, 1204, 784},
                   "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?2;0;1000;780S\x1b[?2026;0$y"
                   "\x1b[?63;1;2;4;6;9;15;16;22;28c",
                   {"\x1bP0;1;0q\"1;1;960;728", "\x1b[48;2;0;0;0m"},
                   {"\x1b[?2026h"}},
        // Plain xterm keeps 24-bit colours, though COLORTERM does not say so.
        AnswerCase{"XtermBraille", "xterm", {60, 200, 1204, 784},
                   "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?2;3S\x1b[?2026;0$y"
                   "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
                   {"\x1b[48;2;0;0;0m"},
                   {"\x1bP0;1;0q"}},
        // Kitty: kitty images, each frame held until it is complete.
        AnswerCase{"Kitty", "xterm-kitty", {60, 200, 1204, 784},
                   "\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?2026;2$y\x1b[?62;c",
                   {"\x1b[?2026h", "\x1b_Ga=t,f=24,o=z,s=960,v=720,", "\x1b_Ga=p,"},
                   {"\x1b[?2;4;0S"}},  // the sixel size, which kitty logs as an error
        // The Linux console: asked only for its attributes, and given no
        // title, which it would print.
        AnswerCase{"LinuxConsole", "linux", {60, 200, 0, 0}, "\x1b[?6c", {"\x1b[40m"},
                   {"\x1b[?2;4;0S", "\x1b[?2026$p", "\x1bP$q", "\x1b[22;0t", "\x1b]2;",
                    "\x1b[>c"}},
        // No answer at all: braille in the colours TERM names.
        AnswerCase{"Silent", "xterm", {60, 200, 1204, 784}, "", {"\x1b[40m"},
                   {"\x1bP0;1;0q", "\x1b[48;2;"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Over ssh or a slow link a terminal's answer may arrive in pieces: the
// reader here answers each attributes query with its Esc first and the rest
// 60 ms later, past the wait of a lone Esc. That is no Esc key, so the
// playback goes on over many slices (F1 shows and hides the keys' list, a
// slice each time); an Esc typed meanwhile still ends it.
class TerminalSplitAnswers : public ::testing::TestWithParam<bool> {};

TEST_P(TerminalSplitAnswers, AreNoEscKey) {
  const bool typeEsc = GetParam();
  int master = -1;
  const pid_t pid = StartOnPty(master);
  ASSERT_GT(pid, 0);
  std::string out;
  std::size_t looked = 0;
  int answers = 0, status = -1;
  auto answer = [&] {
    ReadAvailable(master, out);
    for (std::size_t at; (at = out.find("\x1b[c", looked)) != std::string::npos; looked = at + 3) {
      EXPECT_EQ(write(master, "\x1b", 1), 1);
      std::this_thread::sleep_for(60ms);
      EXPECT_EQ(write(master, "[?62;22c", 8), 8);
      ++answers;
    }
    return waitpid(pid, &status, WNOHANG) == pid;
  };
  ASSERT_TRUE(Eventually([&] { return answer() || answers >= 1; }, 30s));
  ASSERT_EQ(write(master, "\r", 1), 1);
  ASSERT_TRUE(Eventually([&] { return answer() || out.find("playback") != std::string::npos; }));
  for (int i = 0; i < 10 && status == -1; ++i) {
    const int before = answers;
    ASSERT_EQ(write(master, "\x1bOP", 3), 3);
    ASSERT_TRUE(Eventually([&] { return answer() || answers > before; }, 20s));
  }
  EXPECT_GE(answers, 11) << "ended with status " << status;
  if (typeEsc) {
    EXPECT_EQ(write(master, "\x1b", 1), 1);
    EXPECT_TRUE(Eventually(answer, 30s)) << "Esc did not end it";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else {
    EXPECT_FALSE(answer()) << "ended with status " << status;
    kill(pid, SIGTERM);
    EXPECT_TRUE(Eventually(answer, 30s));
  }
  close(master);
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalSplitAnswers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EscTyped" : "NothingTyped"; });

// A sixel terminal whose link becomes slow after the start (300 bytes a
// second): the reader answers each attributes query once it has read up to
// it, as a terminal does. Once two images in a row have taken seconds to
// arrive, the picture gives way to braille, which goes in slices, so a key
// is not answered only after the image on its way.
TEST(TerminalSlowLink, ImagesGiveWayToBrailleWhenTheyTakeSeconds) {
  int master = -1;
  const pid_t pid = StartOnPty(master, {30, 100, 1000, 600}, "xterm");
  ASSERT_GT(pid, 0);
  const std::string reply = "\x1b[?62;4;22c";  // draws sixel
  std::string out;
  std::size_t answered = 0;
  auto answer = [&] {
    for (std::size_t at = out.find("\x1b[c", answered); at != std::string::npos;
         at = out.find("\x1b[c", answered)) {
      answered = at + 3;
      EXPECT_EQ(write(master, reply.data(), reply.size()), ssize_t(reply.size()));
    }
  };
  // The start-up queries go through at once.
  ASSERT_TRUE(Eventually([&] {
    ReadAvailable(master, out);
    answer();
    return answered > 0;
  }));
  auto braille = [&](std::size_t from) {
    for (std::size_t at = out.find("\xe2", from); at != std::string::npos; at = out.find("\xe2", at + 1)) {
      if (at + 1 < out.size() && (out[at + 1] & 0xFC) == 0xA0) return true;
    }
    return false;
  };
  // Then 300 bytes a second, ten reads a second.
  std::size_t imageAt = std::string::npos;
  const bool gaveWay = Eventually(
      [&] {
        char buf[30];
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
          const ssize_t n = read(master, buf, sizeof buf);
          if (n > 0) out.append(buf, std::size_t(n));
        }
        answer();
        if (imageAt == std::string::npos) imageAt = out.find("\x1bP0;1;0q");
        std::this_thread::sleep_for(50ms);
        return imageAt != std::string::npos && braille(imageAt);
      },
      40s);
  kill(pid, SIGTERM);
  const int status = ReadUntilEnd(pid, master, out);
  close(master);
  EXPECT_NE(imageAt, std::string::npos) << "no sixel image came";
  EXPECT_TRUE(gaveWay) << "no braille after the images";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);
}

// The terminal vanishes under the program: only EIO on writing tells.
TEST(TerminalGone, EndsTheProgramWithoutHanging) {
  int master = -1;
  const pid_t pid = StartOnPty(master);
  ASSERT_GT(pid, 0);
  std::string seen;
  ASSERT_TRUE(Eventually([&] {
    char buf[4096];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) seen.append(buf, std::size_t(n));
    return seen.size() > 2000;
  }));
  close(master);
  int status = 0;
  ASSERT_TRUE(Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10s));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
}

// A terminal that takes no more output (a stalled link) must not hold the
// program up: frames are skipped, keys are still read, and it ends on Enter.
TEST(TerminalStalled, KeepsReadingKeys) {
  int master = -1;
  const pid_t pid = StartOnPty(master);
  ASSERT_GT(pid, 0);
  // Each resize redraws the whole screen: far more than the pty holds.
  for (int i = 0; i < 400; ++i) {
    kill(pid, SIGWINCH);
    std::this_thread::sleep_for(5ms);
  }
  int status = 0;
  EXPECT_TRUE(Eventually(
      [&] {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        ssize_t ignored = write(master, "\r", 1);
        (void)ignored;
        std::this_thread::sleep_for(50ms);
        return false;
      },
      20s));
  if (!WIFEXITED(status)) kill(pid, SIGKILL), waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(master);
}

// The program writes through a terminal descriptor of its own: the flags of
// the one it shares with the shell stay as they were while it runs, and
// after it is killed.
TEST(TerminalShared, KeepsItsFlags) {
  int master = -1, slave = -1;
  const pid_t pid = StartOnPty(master, {30, 100, 0, 0}, "xterm", {}, &slave);
  ASSERT_GT(pid, 0);
  const int before = fcntl(slave, F_GETFL);
  std::string out;
  ASSERT_TRUE(Eventually([&] {
    ReadAvailable(master, out);
    return out.find("\x1b[?1049h") != std::string::npos;
  }));
  for (int i = 0; i < 50; ++i) kill(pid, SIGWINCH);  // frames to write
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(fcntl(slave, F_GETFL), before) << "during the run";
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(fcntl(slave, F_GETFL), before) << "after SIGKILL";
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
  close(slave);
  close(master);
}

// A terminal that reports a pixel size beyond any screen gets a picture of
// bounded size: the memory stays small and the pages are written.
TEST(TerminalHuge, PixelSizeIsHeldToAScreen) {
  TempDir dir;
  int master = -1;
  const pid_t pid = StartOnPty(master, {30, 100, 65535, 65535}, "xterm-kitty",
                               {"--pages", dir.Path()});
  ASSERT_GT(pid, 0);
  std::string out;
  EXPECT_TRUE(Eventually([&] {
    ReadAvailable(master, out);
    return out.find("\x1b_Ga=p,") != std::string::npos;
  }));
  EXPECT_NE(out.find("s=2880,v=2160,"), std::string::npos);
  kill(pid, SIGTERM);
  rusage usage{};
  const int status = ReadUntilEnd(pid, master, out, &usage);
  close(master);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM));
  EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "kilobytes at the peak";
  for (int k = 0; k < 8; ++k) {
    EXPECT_TRUE(ReadPage(dir.File("page" + std::to_string(k) + ".png"))) << "page " << k;
  }
}

// A terminal that stops reading for 3 s while the program ends: the frame
// under way is finished or cut at a sequence boundary, and the text that
// gives the terminal back comes last, whole.
TEST(TerminalSlow, GetsTheRestoreTextAfterAPause) {
  int master = -1;
  // Sixel at 960 x 720: each frame is far more than the pty holds.
  const pid_t pid = StartOnPty(master, {60, 200, 1204, 784}, "mlterm");
  ASSERT_GT(pid, 0);
  std::string out;
  ASSERT_TRUE(Eventually([&] {
    ReadAvailable(master, out);
    return out.find("\x1bP0;1;0q") != std::string::npos;
  }));
  // Every resize redraws the picture; then the reader stops.
  for (int i = 0; i < 20; ++i) {
    kill(pid, SIGWINCH);
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGTERM);
  std::this_thread::sleep_for(3s);
  const int status = ReadUntilEnd(pid, master, out);
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM);
  const std::string restore = "\x1b[?2026l\x1b[0m\x1b[2J\x1b[H\x1b[?25h\x1b[?1049l\x1b[23;0t";
  ASSERT_GE(out.size(), restore.size());
  EXPECT_EQ(out.substr(out.size() - restore.size()), restore);
  // Read as a terminal reads it, the stream ends outside any sequence.
  const terminal::Cut end = terminal::CutAt(out, out.size());
  EXPECT_EQ(end.end, out.size());
  EXPECT_EQ(end.closer, "");
}

}  // namespace
}  // namespace starburst::testing
