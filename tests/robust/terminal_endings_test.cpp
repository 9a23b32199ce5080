// Every way a run on a terminal ends gives the terminal back exactly as it
// was (what `stty -g` prints), with the terminal front end and with headless
// reading its keys from the terminal; a clean ending writes the pages.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/robust/pages.h"
#include "tests/robust/pty.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

using namespace std::chrono_literals;

enum class Ending { kEsc, kCtrlCTwice, kSignal, kHangUp };

// What the job goes through before it ends, as a shell's user does it: a
// stop it answers (SIGTSTP) or one it cannot catch (SIGSTOP), then `fg`, or
// `bg` (and the ending in the background), or `bg` and then `fg`.
enum class Job { kRuns, kStopFg, kStopBg, kStopBgFg };

struct EndingCase {
  const char* name;
  const char* frontEnd;
  Ending ending;
  int signal;  // for kSignal
  int status;
  bool nohup = false;  // started with SIGHUP ignored: only the terminal tells
  Job job = Job::kRuns;
  int stop = SIGTSTP;
};

// How often `text` occurs in `in`.
int Count(const std::string& in, const std::string& text) {
  int n = 0;
  for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++n;
  return n;
}

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

// The scheduler's state letter of a process: S while it sleeps.
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

class TerminalEndings : public ::testing::TestWithParam<EndingCase> {};

TEST_P(TerminalEndings, GiveTheTerminalBack) {
  const EndingCase& c = GetParam();
  TempDir dir;
  PtyRun run({c.frontEnd, "--pages", dir.Path()}, c.nohup);
  ASSERT_TRUE(run.WaitForRaw()) << run.Output();
  const bool headless = std::string(c.frontEnd) == "--headless";
  if (headless) {
    // Headless draws at full speed; then the playback waits for a key and
    // sleeps meanwhile. A program that spins never sleeps.
    bool asleep = false;
    for (int i = 0; i < 2000 && !asleep; ++i) {
      asleep = ProcessState(run.Pid()) == 'S';
      if (!asleep) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(asleep) << "headless spins while it waits for a key";
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(20ms);
      EXPECT_EQ(ProcessState(run.Pid()), 'S') << "headless woke up with no key";
    }
  } else {
    run.Type("\r");  // the playback at once
  }
  if (c.job != Job::kRuns) {
    kill(run.Pid(), c.stop);
    ASSERT_TRUE(run.WaitForStop()) << "the program stops";
    EXPECT_TRUE(run.ModesRestored()) << "the shell has its modes while the program is stopped";
    if (c.job != Job::kStopFg) {
      run.Background();
      // In the background the program writes nothing and leaves the
      // shell's modes alone.
      std::this_thread::sleep_for(200ms);
      const std::size_t before = run.Output().size();
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(run.Output().size(), before) << "the program draws in the background";
      EXPECT_TRUE(run.ModesRestored()) << "the program took the terminal in the background";
    }
    if (c.job != Job::kStopBg) {
      run.Foreground();
      EXPECT_TRUE(run.WaitForRaw()) << "the program takes the terminal again";
    }
  }
  switch (c.ending) {
    case Ending::kEsc:
      // An Esc that reaches the poll after the pause is dropped, as on the PC.
      for (int i = 0; i < 100 && run.Wait(0s) < 0; ++i) {
        run.Type("\x1b");
        std::this_thread::sleep_for(100ms);
      }
      break;
    case Ending::kCtrlCTwice:
      // Keys of the terminal, which sends no signal for them.
      run.Type("\x03");
      std::this_thread::sleep_for(100ms);
      run.Type("\x03");
      break;
    case Ending::kSignal:
      kill(run.Pid(), c.signal);
      break;
    case Ending::kHangUp:
      run.HangUp();
      break;
  }
  EXPECT_EQ(run.Wait(), c.status);
  if (c.ending != Ending::kHangUp) {
    EXPECT_TRUE(run.ModesRestored());
  }
  if (c.status != 128 + SIGSEGV) {
    EXPECT_TRUE(PagesWritten(dir.Path()));
  }
  if (!headless && c.job != Job::kRuns) {
    // The title is pushed once per taking of the screen and popped once per
    // giving back, so the terminal's own title comes back.
    const std::string out = run.Output();
    EXPECT_GE(Count(out, "\x1b[22;0t"), 1);
    EXPECT_EQ(Count(out, "\x1b[22;0t"), Count(out, "\x1b[23;0t"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Robust, TerminalEndings,
    ::testing::Values(
        EndingCase{"terminal_esc", "--terminal", Ending::kEsc, 0, 0},
        EndingCase{"terminal_ctrl_c_twice", "--terminal", Ending::kCtrlCTwice, 0, 0},
        EndingCase{"terminal_interrupt", "--terminal", Ending::kSignal, SIGINT, 128 + SIGINT},
        EndingCase{"terminal_term", "--terminal", Ending::kSignal, SIGTERM, 128 + SIGTERM},
        EndingCase{"terminal_hup", "--terminal", Ending::kSignal, SIGHUP, 128 + SIGHUP},
        EndingCase{"terminal_quit", "--terminal", Ending::kSignal, SIGQUIT, 128 + SIGQUIT},
        EndingCase{"terminal_usr1", "--terminal", Ending::kSignal, SIGUSR1, 128 + SIGUSR1},
        EndingCase{"terminal_crash", "--terminal", Ending::kSignal, SIGSEGV, 128 + SIGSEGV},
        EndingCase{"terminal_stop", "--terminal", Ending::kSignal, SIGTERM, 128 + SIGTERM, false,
                   Job::kStopFg},
        EndingCase{"terminal_stop_bg_fg", "--terminal", Ending::kCtrlCTwice, 0, 0, false,
                   Job::kStopBgFg},
        EndingCase{"terminal_stop_bg_term", "--terminal", Ending::kSignal, SIGTERM,
                   128 + SIGTERM, false, Job::kStopBg},
        EndingCase{"terminal_uncaught_stop_fg", "--terminal", Ending::kCtrlCTwice, 0, 0, false,
                   Job::kStopFg, SIGSTOP},
        EndingCase{"terminal_uncaught_stop_bg_fg", "--terminal", Ending::kCtrlCTwice, 0, 0,
                   false, Job::kStopBgFg, SIGSTOP},
        EndingCase{"terminal_uncaught_stop_bg_term", "--terminal", Ending::kSignal, SIGTERM,
                   128 + SIGTERM, false, Job::kStopBg, SIGSTOP},
        EndingCase{"terminal_uncaught_stop_bg_hup", "--terminal", Ending::kSignal, SIGHUP,
                   128 + SIGHUP, false, Job::kStopBg, SIGSTOP},
        EndingCase{"terminal_uncaught_stop_bg_interrupt", "--terminal", Ending::kSignal, SIGINT,
                   128 + SIGINT, false, Job::kStopBg, SIGSTOP},
        EndingCase{"terminal_hangup", "--terminal", Ending::kHangUp, 0, 128 + SIGHUP},
        EndingCase{"terminal_hangup_nohup", "--terminal", Ending::kHangUp, 0, 128 + SIGHUP, true},
        EndingCase{"headless_esc", "--headless", Ending::kEsc, 0, 0},
        EndingCase{"headless_ctrl_c_twice", "--headless", Ending::kCtrlCTwice, 0, 0},
        EndingCase{"headless_term", "--headless", Ending::kSignal, SIGTERM, 128 + SIGTERM},
        EndingCase{"headless_hup", "--headless", Ending::kSignal, SIGHUP, 128 + SIGHUP},
        EndingCase{"headless_quit", "--headless", Ending::kSignal, SIGQUIT, 128 + SIGQUIT},
        EndingCase{"headless_usr1", "--headless", Ending::kSignal, SIGUSR1, 128 + SIGUSR1},
        EndingCase{"headless_crash", "--headless", Ending::kSignal, SIGSEGV, 128 + SIGSEGV},
        EndingCase{"headless_stop", "--headless", Ending::kSignal, SIGTERM, 128 + SIGTERM, false,
                   Job::kStopFg},
        EndingCase{"headless_uncaught_stop_bg_fg", "--headless", Ending::kCtrlCTwice, 0, 0,
                   false, Job::kStopBgFg, SIGSTOP},
        EndingCase{"headless_hangup", "--headless", Ending::kHangUp, 0, 128 + SIGHUP},
        EndingCase{"headless_hangup_nohup", "--headless", Ending::kHangUp, 0, 128 + SIGHUP, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace starburst::testing
