// What the program's own front ends add to the machine's contract: their
// waits watch descriptors (redirected input, the signal wake-up), of which
// the machine knows nothing. The runner answers the machine's wait for input
// with AwaitReadable, on the front end that shows the screen.
#pragma once

#include "machine/hardware/frontend.h"

namespace starburst {

class HostedFrontEnd : public FrontEnd {
 public:
  // Given once, before the run: the descriptor that becomes readable when a
  // signal ends the run (posix/signals.h). Every wait watches it.
  virtual void WatchStop(int wakeFd) { wakeFd_ = wakeFd; }

  // Blocks until `fd` (redirected input) is readable, or a stop arrives,
  // keeping the presentation alive meanwhile. May throw ProgramEnd, as Sync.
  virtual void AwaitReadable(int fd) = 0;

 protected:
  // -1 before WatchStop.
  int WakeFd() const { return wakeFd_; }

 private:
  int wakeFd_ = -1;
};

}  // namespace starburst
