// The headless front end: shows nothing, never pauses, and ignores the pacing
// clock. Keys come from standard input; a terminal there is read without echo
// and without waiting.
#pragma once

#include <memory>
#include <optional>

#include "frontends/module.h"
#include "machine/hardware/frontend.h"
#include "posix/terminal_session.h"

namespace starburst {

class HeadlessFrontEnd final : public FrontEnd {
 public:
  // `ttyFd` is standard input when it is a terminal, else -1; `keys` decodes
  // what the terminal sends (without it, each byte is one keystroke).
  HeadlessFrontEnd(int ttyFd, std::unique_ptr<TerminalKeys> keys);
  ~HeadlessFrontEnd() override;

  void Open() override {}
  void Show(const ScreenView&) override {}
  void Sync(MachineTime now, KeyBuffer& keys, int wakeFd) override;
  void AwaitReadable(int fd, int wakeFd) override;
  void Close() override;

 private:
  int ttyFd_;
  std::unique_ptr<TerminalKeys> keys_;
  std::optional<TerminalSession> session_;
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

}  // namespace starburst
