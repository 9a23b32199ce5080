// Signals for the length of a run: the interrupt key does not end the
// program, and every other signal that would end it ends it cleanly at the
// next key poll, with status 128 plus its number. The faults of posix/crash.h
// still end it at once.
#pragma once

#include "machine/hardware/stop.h"
#include "posix/wake_pipe.h"

namespace starburst {

class SignalWatch final : public StopRequest {
 public:
  // Ignores SIGINT and SIGPIPE (a write to a closed pipe fails instead), and
  // catches the signals that end a process without a fault: SIGTERM,
  // SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
  // SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals. A signal
  // that was ignored when the program started (as nohup leaves SIGHUP) stays
  // ignored. Only one watch may exist at a time.
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The first terminating signal that arrived, or 0.
  int Pending() const;
  // Becomes readable when a terminating signal arrives; a front end that
  // sleeps includes it in what it waits for.
  int WakeFd() const { return wake_.ReadFd(); }
  // What the keyboard checks at every poll: 128 plus the pending signal.
  int Status() const override;

 private:
  WakePipe wake_;
};

}  // namespace starburst
