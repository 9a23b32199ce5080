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

enum class Ending { kEsc, kCtrlCTwice, kSignal, kStopThenTerm, kHangUp };

struct EndingCase {
  const char* name;
  const char* frontEnd;
  Ending ending;
  int signal;  // for kSignal
  int status;
  bool nohup = false;  // started with SIGHUP ignored: only the terminal tells
};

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
    case Ending::kStopThenTerm:
      kill(run.Pid(), SIGTSTP);
      ASSERT_TRUE(run.WaitForStop()) << "SIGTSTP stops the program";
      EXPECT_TRUE(run.ModesRestored()) << "a stopped program leaves the terminal as it was";
      kill(run.Pid(), SIGCONT);
      EXPECT_TRUE(run.WaitForRaw()) << "the program takes the terminal again";
      kill(run.Pid(), SIGTERM);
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
        EndingCase{"terminal_stop", "--terminal", Ending::kStopThenTerm, 0, 128 + SIGTERM},
        EndingCase{"terminal_hangup", "--terminal", Ending::kHangUp, 0, 128 + SIGHUP},
        EndingCase{"terminal_hangup_nohup", "--terminal", Ending::kHangUp, 0, 128 + SIGHUP, true},
        EndingCase{"headless_esc", "--headless", Ending::kEsc, 0, 0},
        EndingCase{"headless_ctrl_c_twice", "--headless", Ending::kCtrlCTwice, 0, 0},
        EndingCase{"headless_term", "--headless", Ending::kSignal, SIGTERM, 128 + SIGTERM},
        EndingCase{"headless_hup", "--headless", Ending::kSignal, SIGHUP, 128 + SIGHUP},
        EndingCase{"headless_quit", "--headless", Ending::kSignal, SIGQUIT, 128 + SIGQUIT},
        EndingCase{"headless_usr1", "--headless", Ending::kSignal, SIGUSR1, 128 + SIGUSR1},
        EndingCase{"headless_crash", "--headless", Ending::kSignal, SIGSEGV, 128 + SIGSEGV},
        EndingCase{"headless_stop", "--headless", Ending::kStopThenTerm, 0, 128 + SIGTERM},
        EndingCase{"headless_hangup", "--headless", Ending::kHangUp, 0, 128 + SIGHUP},
        EndingCase{"headless_hangup_nohup", "--headless", Ending::kHangUp, 0, 128 + SIGHUP, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace starburst::testing
