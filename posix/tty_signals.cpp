#include "posix/tty_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>

namespace starburst {
namespace {

volatile std::sig_atomic_t gStop = 0, gContinue = 0, gResize = 0;
int gWakeWrite = -1;

constexpr int kWatched[] = {SIGTSTP, SIGCONT, SIGWINCH};
// Signals whose default action kills the process (with a core dump): the
// terminal is given back first, then the signal does what it would have.
constexpr int kCrashes[] = {SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,
                            SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ};
struct sigaction gSavedWatched[std::size(kWatched)];
struct sigaction gSavedCrashes[std::size(kCrashes)];
bool gCrashHandlers = false;

struct CrashRestore {
  volatile std::sig_atomic_t armed = 0;
  int ttyFd = -1;
  termios mode{};
  int outFd = -1;
  int outFlags = 0;
  char text[64] = {};
  std::size_t length = 0;
} gCrash;

extern "C" void OnWatched(int sig) {
  if (sig == SIGTSTP) gStop = 1;
  if (sig == SIGCONT) gContinue = 1;
  if (sig == SIGWINCH) gResize = 1;
  WakePipe::Wake(gWakeWrite);
}

extern "C" void OnCrash(int sig) {
  // SA_RESETHAND has put back the default action; SA_NODEFER lets the
  // raise below take effect at once.
  if (gCrash.armed) {
    gCrash.armed = 0;
    fcntl(gCrash.outFd, F_SETFL, gCrash.outFlags);
    ssize_t ignored = write(gCrash.outFd, gCrash.text, gCrash.length);
    (void)ignored;
    tcsetattr(gCrash.ttyFd, TCSANOW, &gCrash.mode);
  }
  raise(sig);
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

void ArmCrashRestore(int ttyFd, const termios& mode, int outFd, int outFlags,
                     const std::string& text) {
  gCrash.armed = 0;
  gCrash.ttyFd = ttyFd;
  gCrash.mode = mode;
  gCrash.outFd = outFd;
  gCrash.outFlags = outFlags;
  gCrash.length = std::min(text.size(), sizeof gCrash.text);
  std::memcpy(gCrash.text, text.data(), gCrash.length);
  gCrash.armed = 1;
  if (gCrashHandlers) return;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnCrash;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  int i = 0;
  for (int sig : kCrashes) sigaction(sig, &sa, &gSavedCrashes[i++]);
  gCrashHandlers = true;
}

void DisarmCrashRestore() {
  gCrash.armed = 0;
  if (!gCrashHandlers) return;
  int i = 0;
  for (int sig : kCrashes) sigaction(sig, &gSavedCrashes[i++], nullptr);
  gCrashHandlers = false;
}

}  // namespace starburst
