// The signals a full-screen terminal program must answer for itself: a stop
// from outside (SIGTSTP), the resume after it (SIGCONT), a new window size
// (SIGWINCH), and a crash (SIGSEGV, SIGABRT), after which the terminal is
// given back before the process dies by the same signal. The crash handlers
// are in place only while a restore is armed.
#pragma once

#include <termios.h>

#include <string>

#include "posix/wake_pipe.h"

namespace starburst {

class TtySignals {
 public:
  // Installs the handlers. Only one may exist at a time.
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

// What a crash handler writes and sets to give the terminal back. It is
// copied into fixed storage so that the handler calls only write, tcsetattr
// and fcntl.
void ArmCrashRestore(int ttyFd, const termios& mode, int outFd, int outFlags,
                     const std::string& text);
void DisarmCrashRestore();

}  // namespace starburst
