#include "display/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace starburst {
namespace {

volatile std::sig_atomic_t gPending = 0;
int gWakeWrite = -1;

constexpr int kCaught[] = {SIGTERM, SIGHUP};
constexpr int kIgnored[] = {SIGINT, SIGPIPE};
struct sigaction gSaved[2 + 2];

extern "C" void OnTerminate(int sig) {
  // The interrupted code may be about to look at errno.
  const int savedErrno = errno;
  if (gPending == 0) gPending = sig;
  if (gWakeWrite >= 0) {
    char b = 1;
    ssize_t ignored = write(gWakeWrite, &b, 1);
    (void)ignored;
  }
  errno = savedErrno;
}

}  // namespace

SignalWatch::SignalWatch() {
  if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
  gWakeWrite = pipe_[1];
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
  for (int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

int SignalWatch::Pending() const { return gPending; }

}  // namespace starburst
