// The hosted loop: what every native front end that shows the screen does
// around the machine, in one place. It answers each poll at its machine time
// on the wall clock, presents each frame when its time is due, offers every
// keystroke to the host's keys before the machine's buffer, holds the
// machine while paused and steps it, keeps the title and the lines over the
// picture, saves screenshots, and starts the host's state again with each
// run. A port (the window, the terminal) does only what needs its screen:
// present a frame, wait for events until a deadline or a descriptor, set the
// title, and draw the host's lines when it draws. Without a screen
// (headless) the loop keeps no frame and no pace: a poll takes the keys that
// came, and in the playback waits only as the port says.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontends/host/host_keys.h"
#include "frontends/hosted.h"
#include "posix/descriptors.h"

namespace starburst {

// A frame as the machine showed it, kept for its time and for a screenshot.
struct HostFrame final : PageSource {
  Page page;
  Palette palette{};
  MachineTime at = 0;
  const Page& VisiblePixels() const override { return page; }
};

class HostLoop : public HostedFrontEnd {
 public:
  using Clock = WallPacer::Clock;

  // What a playback poll waits for without a screen: nothing (keys come
  // from a script, or the run ends after a number of cycles), a key (one
  // typed at a terminal), or a stop (there is no key source at all: nothing
  // can change until a signal ends the run).
  enum class PlaybackWait { kNothing, kKey, kStop };

  void NewRun() override;
  void Show(const ScreenView& screen) final;
  void Sync(const Poll& poll, KeyBuffer& keys) final;
  void AwaitReadable(int fd) final;

 protected:
  // ---- What a port does.

  // Whether the port has its screen (Open went through, Close not yet).
  virtual bool Opened() const = 0;
  // Handles the events that came and waits for more until `deadline`, or
  // until `fd` or the wake-up descriptor (WakeFd(), either -1 for none) is
  // readable. Each keystroke goes to Key, the Pause key to PausePressed;
  // after each event it returns kTimeout early once WaitOver says so.
  virtual WaitResult WaitEvents(Clock::time_point deadline, int fd) = 0;
  // Puts `frame` on screen.
  virtual void Present(const HostFrame& frame) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // What the host shows over the picture changed: the port draws it (Lines,
  // Opacity) at once or at its next drawing.
  virtual void OverlayChanged() {}
  // One line for the user (a screenshot's name); standard error by default.
  virtual void Say(const std::string& line);

  // ---- What a port calls.

  // The port has no screen: frames are neither kept nor presented, and polls
  // are not paced; a playback poll waits as `wait` says.
  void RunWithoutScreen(PlaybackWait wait) { withoutScreen_ = wait; }

  // The host's keys, for a screen that takes keys and may show the host's
  // lines; without it keys go straight to the machine. Screenshots are the
  // 4:3 picture at `screenshotScale`, or 320 x 200 at 0.
  void StartHost(HostKeySettings settings, int screenshotScale);
  void StopHost() { host_.reset(); }
  const HostKeys* Host() const { return host_ ? &*host_ : nullptr; }
  // A keystroke the screen took; the host's own never reach the machine.
  // True when it was the host's. Throws ProgramEnd for the host's quit.
  bool Key(Keystroke k);
  void PausePressed();
  // Sets the title when the host's has changed; ForgetTitle makes the next
  // UpdateTitle set it (a screen taken again has lost it).
  void UpdateTitle();
  void ForgetTitle() { title_.clear(); }
  // True once a wait that only lasts while the machine is held may end.
  // Without a screen, a wait for a key is over once one came.
  bool WaitOver() const {
    return (holding_ && !(host_ && host_->Holding())) ||
           (awaitingKey_ && keys_ != nullptr && keys_->Size() != 0);
  }
  // What the host shows over the picture now, and how opaque.
  std::vector<std::string> Lines(Clock::time_point now) const;
  double Opacity(Clock::time_point now) const;
  bool HelpShown() const { return host_ && host_->HelpShown(); }
  // When the lines next change by themselves (a caption fades).
  std::optional<Clock::time_point> LinesChange(Clock::time_point now) const;

 private:
  // Acts on what a host key asked for: the end, a screenshot, a new title.
  void FollowHost();
  // Waits while the host holds the machine (paused); returns early when the
  // wake-up descriptor is readable.
  void Hold();

  std::optional<HostKeys> host_;
  int screenshotScale_ = 0;
  WallPacer pacer_;
  HostFrame shown_, pending_;
  bool hasPending_ = false;
  bool holding_ = false;
  std::optional<PlaybackWait> withoutScreen_;
  bool awaitingKey_ = false;  // a playback poll without a screen waits for a key
  // The poll's buffer while a poll waits; null otherwise (keys typed while
  // the machine waits for redirected input are the host's or lost).
  KeyBuffer* keys_ = nullptr;
  std::string title_;
};

}  // namespace starburst
