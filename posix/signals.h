// Signals for the length of a run: every signal that would end the program
// ends it cleanly at the next key poll, with status 128 plus its number.
// SIGINT is one of them: a terminal that is the keyboard is in raw mode,
// where Ctrl+C is a key the machine ignores and sends no signal, so the
// signal comes only where no key reaches the machine from the terminal (a
// key script, a window, a screensaver) or from outside. The faults of
// posix/crash.h still end it at once.
#pragma once

#include "machine/hardware/stop.h"
#include "posix/wake_pipe.h"

namespace starburst {

class SignalWatch final : public StopRequest {
 public:
  // Ignores SIGPIPE (a write to a closed pipe fails instead), and catches
  // the signals that end a process without a fault: SIGINT, SIGTERM,
  // SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
  // SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT and the real-time signals. A signal
  // that was ignored when the program started (as nohup leaves SIGHUP) stays
  // ignored. Only one watch may exist at a time. `resetSignal`, when not 0,
  // is caught too but asks for a reset rather than the end: the run stops
  // at its next poll as for a terminating signal, and TakeReset says so.
  explicit SignalWatch(int resetSignal = 0);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The first terminating signal that arrived, or 0.
  int Pending() const;
  // Whether the reset signal came since the last call; then the stop it
  // made is taken back, unless a terminating signal came too.
  bool TakeReset();
  // Becomes readable when a terminating signal arrives; a front end that
  // sleeps includes it in what it waits for.
  int WakeFd() const { return wake_.ReadFd(); }
  // What the keyboard checks at every poll: 128 plus the terminating signal,
  // or the reset signal while a reset waits; 0 while neither came.
  int Status() const override;

 private:
  WakePipe wake_;
};

}  // namespace starburst
