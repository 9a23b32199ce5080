// The headless front end: the hosted loop with no screen. It shows nothing,
// never pauses, and ignores the pacing clock. Keys come from standard input;
// a terminal there is read without echo and without waiting, and given back
// on every way out, on a crash and while the program is stopped (SIGTSTP).
// Ctrl+C twice within a second on that terminal quits.
#pragma once

#include <memory>
#include <optional>

#include "frontends/host/host_loop.h"
#include "frontends/seam.h"
#include "frontends/tty/tty_input.h"

namespace starburst {

class HeadlessFrontEnd final : public HostLoop {
 public:
  // `ttyFd` is standard input when it is a terminal, else -1; `keys` decodes
  // what the terminal sends (without it, each byte is one keystroke). A
  // playback poll waits for a terminal's key, where one is read, unless
  // SetPlaybackWait says otherwise.
  HeadlessFrontEnd(int ttyFd, std::unique_ptr<TerminalKeys> keys);
  ~HeadlessFrontEnd() override;

  void SetPlaybackWait(PlaybackWait wait) { RunWithoutScreen(wait); }

  void Open() override {}
  void Close() override;

 protected:
  bool Opened() const override { return true; }
  // Reads the terminal's keys and waits for more, a descriptor or a stop.
  // Ends the run as a hang-up does (status 129) when the terminal goes away.
  WaitResult WaitEvents(Clock::time_point deadline, int fd) override;
  void Present(const HostFrame&) override {}
  void SetTitle(const std::string&) override {}

 private:
  void ReadKeys();

  std::optional<TtyInput> input_;
  InterruptPair interrupts_;
};

// Stands in for a display that cannot offer the graphics mode.
class NoDisplayFrontEnd final : public HostedFrontEnd {
 public:
  void Open() override { throw DisplayUnavailable("no display can show the graphics mode"); }
  void Show(const ScreenView&) override {}
  void Sync(const Poll&, KeyBuffer&) override {}
  void AwaitReadable(int fd) override;
  void Close() override {}
};

}  // namespace starburst
