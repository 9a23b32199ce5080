#include "posix/signals.h"

#include <csignal>

namespace starburst {
namespace {

volatile std::sig_atomic_t gPending = 0;
int gWakeWrite = -1;

constexpr int kCaught[] = {SIGTERM, SIGHUP};
constexpr int kIgnored[] = {SIGINT, SIGPIPE};
struct sigaction gSaved[2 + 2];

extern "C" void OnTerminate(int sig) {
  if (gPending == 0) gPending = sig;
  WakePipe::Wake(gWakeWrite);
}

}  // namespace

SignalWatch::SignalWatch() {
  gWakeWrite = wake_.WriteFd();
  gPending = 0;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking wait returns EINTR so the run can end promptly.
  sa.sa_handler = OnTerminate;
  int i = 0;
  for (int sig : kCaught) sigaction(sig, &sa, &gSaved[i++]);
  sa.sa_handler = SIG_IGN;
  for (int sig : kIgnored) sigaction(sig, &sa, &gSaved[i++]);
}

SignalWatch::~SignalWatch() {
  int i = 0;
  for (int sig : kCaught) sigaction(sig, &gSaved[i++], nullptr);
  for (int sig : kIgnored) sigaction(sig, &gSaved[i++], nullptr);
  gWakeWrite = -1;
}

int SignalWatch::Pending() const { return gPending; }

StopNotice SignalWatch::Notice() const { return StopNotice{&gPending, WakeFd()}; }

}  // namespace starburst
