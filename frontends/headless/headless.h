// The headless front end: shows nothing, never pauses, and ignores the pacing
// clock. Keys come from standard input; a terminal there is read without echo
// and without waiting, and given back on every way out, on a crash and while
// the program is stopped (SIGTSTP). Ctrl+C twice within a second on that
// terminal quits.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "frontends/hosted.h"
#include "frontends/host/host_keys.h"
#include "frontends/seam.h"
#include "frontends/tty/tty_input.h"

namespace starburst {

class HeadlessFrontEnd final : public HostedFrontEnd {
 public:
  // `ttyFd` is standard input when it is a terminal, else -1; `keys` decodes
  // what the terminal sends (without it, each byte is one keystroke).
  HeadlessFrontEnd(int ttyFd, std::unique_ptr<TerminalKeys> keys);
  ~HeadlessFrontEnd() override;

  // What a playback poll waits for: a terminal's key (the default, where a
  // terminal is read), a stop (no key source at all: nothing can change
  // until a signal ends the run), or nothing (keys come from a script, or
  // the run ends after a number of cycles).
  enum class PlaybackWait { kNothing, kKey, kStop };
  void SetPlaybackWait(PlaybackWait wait) { playbackWait_ = wait; }

  void Open() override {}
  void Show(const ScreenView&) override {}
  // Ends the run as a hang-up does (status 129) when the terminal goes away.
  // In the playback nothing that headless shows (nothing) can change until a
  // key arrives: there a terminal's keys are waited for instead of polled.
  void Sync(const Poll& poll, KeyBuffer& keys) override;
  void AwaitReadable(int fd) override;
  void Close() override;

 private:
  void ReadKeys(KeyBuffer& keys);

  std::optional<TtyInput> input_;
  InterruptPair interrupts_;
  PlaybackWait playbackWait_ = PlaybackWait::kKey;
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
