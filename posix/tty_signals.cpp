#include "posix/tty_signals.h"

#include <unistd.h>

#include <csignal>
#include <iterator>

namespace starburst {
namespace {

volatile std::sig_atomic_t gStop = 0, gContinue = 0, gResize = 0;
int gWakeWrite = -1;

constexpr int kWatched[] = {SIGTSTP, SIGCONT, SIGWINCH};
struct sigaction gSavedWatched[std::size(kWatched)];

extern "C" void OnWatched(int sig) {
  if (sig == SIGTSTP) gStop = 1;
  if (sig == SIGCONT) gContinue = 1;
  if (sig == SIGWINCH) gResize = 1;
  WakePipe::Wake(gWakeWrite);
}

}  // namespace

TtySignals::TtySignals() {
  gWakeWrite = wake_.WriteFd();
  gStop = 0;
  gContinue = 0;
  gResize = 0;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnWatched;
  sa.sa_flags = SA_RESTART;
  int i = 0;
  for (int sig : kWatched) sigaction(sig, &sa, &gSavedWatched[i++]);
}

TtySignals::~TtySignals() {
  int i = 0;
  for (int sig : kWatched) sigaction(sig, &gSavedWatched[i++], nullptr);
  gWakeWrite = -1;
}

bool TtySignals::TakeStop() {
  const bool was = gStop != 0;
  gStop = 0;
  return was;
}

bool TtySignals::TakeContinue() {
  const bool was = gContinue != 0;
  gContinue = 0;
  return was;
}

bool TtySignals::TakeResize() {
  const bool was = gResize != 0;
  gResize = 0;
  return was;
}

void TtySignals::StopNow() {
  struct sigaction dfl {}, saved{};
  sigemptyset(&dfl.sa_mask);
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &dfl, &saved);
  raise(SIGTSTP);  // the process stops here until SIGCONT
  sigaction(SIGTSTP, &saved, nullptr);
}

}  // namespace starburst
