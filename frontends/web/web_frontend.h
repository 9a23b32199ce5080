// The page's front end: a port of the hosted loop's core (host_core.h). The
// screen is a canvas that the page's script draws, keys come from the page's
// key and touch events. The page runs the machine from its display frames
// and messages: at a poll that needs the page's turn the machine stays
// stopped, the core says what the poll waits for (a time, an event, a key),
// the browser has its thread meanwhile, and the page goes on with Answer.
//
// What the canvas shows may be a sample of what the machine shows (calm
// mode), and the host's keys (HostKeys, as in the window and the terminal)
// may pause, step or end the run; none of it reaches the machine's pages or
// its keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "frontends/host/host_core.h"
#include "frontends/host/sampling.h"
#include "machine/hardware/frontend.h"

namespace starburst {

class WebFrontEnd final : public FrontEnd, public HostCore {
 public:
  // `paced` follows the machine's pace; otherwise the run only lets the
  // browser draw and take events now and then. `keyScript`: the keys come
  // from the address, not the keyboard.
  WebFrontEnd(bool paced, bool calm, bool keyScript);

  // What Answer returns while the poll still waits: a time on the browser's
  // clock in milliseconds, or one of these.
  static constexpr double kAnswered = -1;
  static constexpr double kSoon = -4;      // a message: the browser's turn first
  static constexpr double kUntilEvent = -3;  // a key, or a host key that lets go

  void Open() override {}
  void Show(const ScreenView& screen) override;
  // Told at every poll, with the machine's buffer: whether the page takes
  // its turn there. With no turn the poll is answered at once, with no key.
  bool Polled(const Poll& poll, KeyBuffer& keys);
  // Goes on with the poll at which the page took its turn, at `nowMs` on the
  // browser's clock (a display frame's start, or the moment of a message),
  // taking what is due by `dueByMs` (the frame's middle): kAnswered, with
  // the keys typed meanwhile in the buffer, or what the poll still waits
  // for. Throws ProgramEnd for the host's quit.
  double Answer(double nowMs, double dueByMs);
  // The machine's own Sync is never called: the page answers with Answer.
  void Sync(const Poll&, KeyBuffer&) override {}
  void Close() override {}

  void SetCalm(bool calm);
  // What the canvas shows: the machine's screen, or calm mode's last sample;
  // null before the graphics mode.
  const Page* Shown() const;
  const Palette* Colours() const { return palette_; }
  // Whether the latest poll was one of the playback's.
  bool InPlayback() const { return playback_; }
  // Frames the drawing has shown.
  std::uint64_t DrawingFrames() const { return drawingFrames_; }
  // The host's keys and what the host says about the run.
  HostKeys& Keys() { return *Host(); }
  // A keystroke offered to the host's keys before the machine's; true when
  // it was theirs. The Pause key gives no keystroke.
  bool HostKey(Keystroke k) { return TakeHostKey(k, HostKeys::Clock::now()); }
  void HostPause() { PausePressed(HostKeys::Clock::now()); }
  // The host's quit: the run ends at its next poll, as if the program ended.
  bool QuitTaken() const { return quitTaken_; }

 private:
  void PresentFrame() override;
  // The page reads the title at its display frames (page/help.js).
  void SetTitle(const std::string&) override {}
  void SaveScreenshot(Clock::time_point) override;

  bool paced_;
  bool calm_;
  bool keyScript_;
  bool playback_ = false;
  std::uint64_t drawingFrames_ = 0;
  bool quitTaken_ = false;
  // Follows every frame and poll, so that calm mode can start at any moment.
  CalmRule calmRule_;
  const PageSource* source_ = nullptr;
  const Palette* palette_ = nullptr;
  Page held_;
  bool holding_ = false;
  // When the last wait returned; the slice is the page's own (page/pace.js).
  static constexpr std::chrono::milliseconds kUnpacedSlice{50};
  static constexpr int kPollsPerReading = 8;
  // The run's first slice starts with it.
  HostKeys::Clock::time_point sliceStart_ = HostKeys::Clock::now();
  HostKeys::Clock::time_point now_ = HostKeys::Clock::now();
  int pollsSinceReading_ = 0;
};

}  // namespace starburst
