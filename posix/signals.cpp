#include "posix/signals.h"

#include <unistd.h>

#include <csignal>
#include <vector>

namespace starburst {
namespace {

// What the machine looks at: the terminating signal, or the reset signal
// while a reset waits, or 0.
volatile std::sig_atomic_t gPending = 0;
// The first terminating signal, which a reset never hides.
volatile std::sig_atomic_t gTerminating = 0;
volatile std::sig_atomic_t gReset = 0;
int gWakeWrite = -1;

struct Saved {
  int sig;
  struct sigaction action;
};
std::vector<Saved> gSaved;

extern "C" void OnTerminate(int sig, siginfo_t* info, void*) {
  // The kernel sends SIGXFSZ to the process itself when a write passes the
  // file-size limit; the write fails too, and the output takes it as a full
  // disk. Only one that another process sends asks the run to end.
  if (sig == SIGXFSZ && info != nullptr && (info->si_code > 0 || info->si_pid == getpid())) {
    return;
  }
  if (gTerminating == 0) gTerminating = sig;
  gPending = gTerminating;
  WakePipe::Wake(gWakeWrite);
}

extern "C" void OnReset(int sig) {
  gReset = sig;
  if (gPending == 0) gPending = sig;
  WakePipe::Wake(gWakeWrite);
}

std::vector<int> Caught() {
  std::vector<int> caught = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,
                             SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                             SIGXFSZ, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  caught.push_back(SIGSTKFLT);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) caught.push_back(sig);
  return caught;
}

// Every caught signal, held off while a handler runs and while a reset is
// taken, so that the two handlers and the taking never interleave.
sigset_t CaughtSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : Caught()) sigaddset(&set, sig);
  return set;
}

}  // namespace

SignalWatch::SignalWatch(int resetSignal) {
  gWakeWrite = wake_.WriteFd();
  gPending = 0;
  gTerminating = 0;
  gReset = 0;
  gSaved.clear();
  struct sigaction catcher {}, resetter{}, ignore{};
  catcher.sa_mask = CaughtSet();
  // No SA_RESTART: a blocking wait returns EINTR so the run can end promptly.
  catcher.sa_sigaction = OnTerminate;
  catcher.sa_flags = SA_SIGINFO;
  resetter.sa_mask = CaughtSet();
  resetter.sa_handler = OnReset;
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  for (int sig : Caught()) {
    Saved saved{sig, {}};
    if (sigaction(sig, nullptr, &saved.action) != 0 || saved.action.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(sig, sig == resetSignal ? &resetter : &catcher, nullptr);
    gSaved.push_back(saved);
  }
  Saved pipe{SIGPIPE, {}};
  sigaction(SIGPIPE, &ignore, &pipe.action);
  gSaved.push_back(pipe);
}

SignalWatch::~SignalWatch() {
  for (const Saved& s : gSaved) sigaction(s.sig, &s.action, nullptr);
  gSaved.clear();
  gWakeWrite = -1;
}

int SignalWatch::Pending() const { return gTerminating; }

bool SignalWatch::TakeReset() {
  const sigset_t caught = CaughtSet();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &caught, &before);
  const bool reset = gReset != 0;
  if (reset) {
    gReset = 0;
    gPending = gTerminating;
    if (gPending == 0) wake_.Drain();
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return reset;
}

int SignalWatch::Status() const {
  const int pending = gPending;
  return pending != 0 ? 128 + pending : 0;
}

}  // namespace starburst
