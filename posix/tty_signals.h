// The signals a full-screen terminal program must answer for itself: a stop
// from outside (SIGTSTP), the resume after it (SIGCONT), a new window size
// (SIGWINCH). A crash gives the terminal back through posix/crash.h.
#pragma once

#include "posix/wake_pipe.h"

namespace starburst {

class TtySignals {
 public:
  // Installs the handlers, and ignores SIGTTIN: a read in the background
  // fails with EIO. Only one may exist at a time.
  TtySignals();
  ~TtySignals();
  TtySignals(const TtySignals&) = delete;
  TtySignals& operator=(const TtySignals&) = delete;

  // Becomes readable when one of the signals above (not a crash) arrives.
  int WakeFd() const { return wake_.ReadFd(); }
  // Empties the wake-up descriptor.
  void Drain() { wake_.Drain(); }
  // Each reports whether its signal arrived since the last call.
  bool TakeStop();
  bool TakeContinue();
  bool TakeResize();

  // Stops the process with the default action of SIGTSTP; returns when it is
  // continued. The caller gives the terminal back first.
  static void StopNow();

 private:
  WakePipe wake_;
};

}  // namespace starburst
