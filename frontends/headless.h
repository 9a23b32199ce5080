// The headless front end: shows nothing, never pauses, and ignores the pacing
// clock. Keys come from standard input; a terminal there is read without echo
// and without waiting.
#pragma once

#include <termios.h>

#include <memory>

#include "display/frontend.h"

namespace starburst {

class KeyDecoder;

class HeadlessFrontEnd final : public FrontEnd {
 public:
  // `ttyFd` is standard input when it is a terminal, else -1.
  explicit HeadlessFrontEnd(int ttyFd);
  ~HeadlessFrontEnd() override;

  void Open() override {}
  void Show(const ScreenView&) override {}
  void Sync(MachineTime now, KeyBuffer& keys, int wakeFd) override;
  void AwaitReadable(int fd, int wakeFd) override;
  void Close() override;

 private:
  int ttyFd_;
  // A terminal sends the arrows as sequences of bytes.
  std::unique_ptr<KeyDecoder> decoder_;
  bool saved_ = false;
  termios savedMode_{};
};

// Stands in for a display that cannot offer the graphics mode.
class NoDisplayFrontEnd final : public FrontEnd {
 public:
  void Open() override { throw DisplayUnavailable("no display can show the graphics mode"); }
  void Show(const ScreenView&) override {}
  void Sync(MachineTime, KeyBuffer&, int) override {}
  void AwaitReadable(int fd, int wakeFd) override;
  void Close() override {}
};

// Waits until `fd` or `wakeFd` (either may be -1) is readable, or has hung up.
void WaitReadable(int fd, int wakeFd);

}  // namespace starburst
