#include "posix/signals.h"

#include <csignal>
#include <vector>

namespace starburst {
namespace {

volatile std::sig_atomic_t gPending = 0;
int gWakeWrite = -1;

struct Saved {
  int sig;
  struct sigaction action;
};
std::vector<Saved> gSaved;

extern "C" void OnTerminate(int sig) {
  if (gPending == 0) gPending = sig;
  WakePipe::Wake(gWakeWrite);
}

std::vector<int> Caught() {
  std::vector<int> caught = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  caught.push_back(SIGSTKFLT);
#endif
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) caught.push_back(sig);
  return caught;
}

}  // namespace

SignalWatch::SignalWatch() {
  gWakeWrite = wake_.WriteFd();
  gPending = 0;
  gSaved.clear();
  struct sigaction catcher {}, ignore{};
  sigemptyset(&catcher.sa_mask);
  // No SA_RESTART: a blocking wait returns EINTR so the run can end promptly.
  catcher.sa_handler = OnTerminate;
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;
  for (int sig : Caught()) {
    Saved saved{sig, {}};
    if (sigaction(sig, nullptr, &saved.action) != 0 || saved.action.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(sig, &catcher, nullptr);
    gSaved.push_back(saved);
  }
  for (int sig : {SIGINT, SIGPIPE}) {
    Saved saved{sig, {}};
    sigaction(sig, &ignore, &saved.action);
    gSaved.push_back(saved);
  }
}

SignalWatch::~SignalWatch() {
  for (const Saved& s : gSaved) sigaction(s.sig, &s.action, nullptr);
  gSaved.clear();
  gWakeWrite = -1;
}

int SignalWatch::Pending() const { return gPending; }

int SignalWatch::Status() const {
  const int pending = Pending();
  return pending != 0 ? 128 + pending : 0;
}

}  // namespace starburst
