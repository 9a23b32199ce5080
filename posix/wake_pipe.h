// A pipe that a signal handler writes one byte into, so that a poll that
// sleeps on the read end wakes up at once.
#pragma once

namespace starburst {

class WakePipe {
 public:
  // Both ends are non-blocking, so a handler never blocks on a full pipe.
  // If the pipe cannot be made, both ends are -1 and nothing wakes.
  WakePipe();
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  int ReadFd() const { return ends_[0]; }
  int WriteFd() const { return ends_[1]; }
  // Empties the read end.
  void Drain();

  // Writes the wake-up byte; safe in a signal handler and keeps errno.
  static void Wake(int writeFd);

 private:
  int ends_[2] = {-1, -1};
};

}  // namespace starburst
