// The host's own keys and what the host shows about the run, for every
// interactive front end. The machine never sees a host key: a front end
// offers each keystroke here before the machine's buffer, and passes on only
// what the host leaves. Nothing shown here reaches a page, a recording or a
// screenshot.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "machine/hardware/frontend.h"

namespace starburst {

struct HostKeySettings {
  // The terminal quits on Ctrl+C pressed twice within a second, since a
  // single Ctrl+C is an ordinary key there; the window and the page quit on
  // Ctrl+Q.
  bool quitOnDoubleInterrupt = false;
  // Captions and the keys' overlay are drawn over the picture.
  bool overlays = true;
  // F11 and Alt+Enter switch full screen (the window), so the keys' list
  // names them.
  bool fullScreenKeys = false;
  // C switches calm mode (the page), so the opening caption names it.
  bool calmKey = false;
};

// Ctrl+C twice within a second: how a terminal that is the keyboard is
// asked to quit. There Ctrl+C is an ordinary key (the terminal's signal keys
// are off), which the machine ignores, so a single one does nothing.
class InterruptPair {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kWithin = std::chrono::seconds(1);

  // The Ctrl+C keystroke, from a terminal's decoder or as a bare byte.
  static bool Is(Keystroke k) { return k.character == 3; }
  // Told of each Ctrl+C; true for the second within kWithin of the first.
  bool Press(Clock::time_point now);

 private:
  std::optional<Clock::time_point> first_;
};

class HostKeys {
 public:
  using Clock = std::chrono::steady_clock;

  // How long the opening caption stands, and the fade at its end.
  static constexpr auto kCaptionTime = std::chrono::seconds(5);
  static constexpr auto kFadeTime = std::chrono::seconds(1);
  // How long a short notice (a new speed, a first Ctrl+C) stands.
  static constexpr auto kNoticeTime = std::chrono::seconds(1);

  HostKeys(HostKeySettings settings, Clock::time_point start);

  // A new machine starts at `now`: the phase, the drawing's progress, the
  // speed, the pause and the opening caption start again. A first Ctrl+C
  // still counts, since it is the viewer's, not the run's.
  void NewRun(Clock::time_point now);

  // Looks at one keystroke before the machine's buffer. True when it was the
  // host's; it is then not passed on.
  bool Take(Keystroke k, Clock::time_point now);
  // The Pause key, which gives no keystroke.
  void PressPause(Clock::time_point now);

  // Follows the machine: every frame shown and every poll.
  void Shown(MachineTime at, Clock::time_point now);
  void Polled(const Poll& poll);

  bool QuitRequested() const { return quit_; }
  // The machine's clock stands still: paused, with no single step under way.
  bool Holding() const { return paused_ && !stepping_; }
  bool Paused() const { return paused_; }
  // True once for each screenshot asked for.
  bool TakeScreenshotRequest();

  // The title that says the phase and the speed.
  std::string Title() const;
  // The lines to draw over the picture now (none when nothing is shown), and
  // how opaque they are, from 0 to 1.
  std::vector<std::string> Overlay(Clock::time_point now) const;
  double Opacity(Clock::time_point now) const;
  // A line of the host's own over the picture for a few seconds, such as
  // where a screenshot went.
  void Tell(std::string text, Clock::time_point now);
  static constexpr auto kToldTime = std::chrono::seconds(4);
  // The viewer uses a touch screen (the page): the caption names the
  // buttons to tap instead of keys.
  void SetTouch(bool touch) { touch_ = touch; }
  // Whether the overlay is the keys' list, which covers more of the picture.
  bool HelpShown() const { return help_ && settings_.overlays; }
  // When the overlay next changes by itself (a caption fades or ends).
  std::optional<Clock::time_point> NextChange(Clock::time_point now) const;

  // Frames a second at the latest playback frame's length; 0 before one.
  int FramesPerSecond() const;
  // The machine's keys and the host's, as the keys' overlay lists them.
  std::vector<std::string> HelpLines() const;

 private:
  void Notice(std::string text, Clock::time_point now);

  HostKeySettings settings_;
  Clock::time_point start_;
  bool quit_ = false;
  bool paused_ = false;
  bool touch_ = false;
  bool stepping_ = false;
  bool screenshot_ = false;
  bool help_ = false;
  InterruptPair interrupts_;
  // A short notice and when it ends.
  std::string notice_;
  Clock::time_point noticeUntil_{};
  // An arrow went to the machine: the next playback frame's length is shown.
  bool speedAsked_ = false;
  Phase phase_ = Phase::kDrawing;
  std::uint64_t drawingPolls_ = 0;
  std::optional<MachineTime> lastShown_;
  MachineTime frameLength_ = 0;
};

}  // namespace starburst
