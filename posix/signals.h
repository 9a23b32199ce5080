// Signals for the length of a run: the interrupt key does not end the
// program, and a terminating signal ends it cleanly at the next key poll.
#pragma once

#include "machine/hardware/keyboard.h"
#include "posix/wake_pipe.h"

namespace starburst {

class SignalWatch {
 public:
  // Ignores SIGINT and SIGPIPE, and catches SIGTERM and SIGHUP. Only one
  // watch may exist at a time.
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // The terminating signal that arrived, or 0.
  int Pending() const;
  // Becomes readable when a terminating signal arrives; a front end that
  // sleeps includes it in what it waits for.
  int WakeFd() const { return wake_.ReadFd(); }
  // What the keyboard checks at every poll.
  StopNotice Notice() const;

 private:
  WakePipe wake_;
};

}  // namespace starburst
