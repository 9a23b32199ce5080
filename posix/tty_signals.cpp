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
struct sigaction gSavedInput;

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
  int i = 0;
  for (int sig : kWatched) {
    // A read or write that a stop cut short is not restarted after the
    // continue: the process may be in the background by then, where the
    // kernel would stop it again (SIGTTIN, SIGTTOU) before the continue is
    // seen. The call fails with EINTR instead, and the caller looks again.
    sa.sa_flags = sig == SIGCONT ? 0 : SA_RESTART;
    sigaction(sig, &sa, &gSavedWatched[i++]);
  }
  // A read from the background fails (EIO) instead of stopping the process,
  // where no signal's ending could reach it: a stop can come between the
  // look at the foreground and the read.
  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTIN, &ignore, &gSavedInput);
}

TtySignals::~TtySignals() {
  int i = 0;
  for (int sig : kWatched) sigaction(sig, &gSavedWatched[i++], nullptr);
  sigaction(SIGTTIN, &gSavedInput, nullptr);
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
