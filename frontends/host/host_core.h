// The hosted loop's core, which never waits: at each poll it says what the
// host waits for before the poll is answered (a wall time, an event, a key),
// presents each frame once its time is due, offers keystrokes to the host's
// keys, holds the machine while paused, and keeps the title. The native
// front ends drive it by blocking (HostLoop, host_loop.h), the page from its
// display frames and messages (frontends/web/).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontends/host/host_keys.h"
#include "machine/hardware/frontend.h"

namespace starburst {

class HostCore {
 public:
  using Clock = WallPacer::Clock;

  // What a playback poll waits for when the machine is not paced: nothing
  // (keys come from a script, or the run ends after a number of cycles), a
  // key (one typed), or a stop (there is no key source at all: nothing can
  // change until a signal ends the run).
  enum class PlaybackWait { kNothing, kKey, kStop };

  // What the host waits for before it answers the poll under way.
  struct Next {
    enum class Kind {
      kAnswer,  // nothing more: the poll is answered
      kUntil,   // the wall time `until`, taking events meanwhile
      kHeld,    // an event: the host holds the machine (paused)
      kKey,     // a key (WaitOver says when one came), or a stop
      kStop,    // a stop alone
    };
    Kind kind = Kind::kAnswer;
    Clock::time_point until{};
  };

  virtual ~HostCore() = default;

  // The host's keys, for a screen that takes keys and may show the host's
  // lines; without them keys go straight to the machine.
  void StartHost(HostKeySettings settings, Clock::time_point now);
  void StopHost() { host_.reset(); }
  const HostKeys* Host() const { return host_ ? &*host_ : nullptr; }
  HostKeys* Host() { return host_ ? &*host_ : nullptr; }

 protected:
  // ---- What a port does.

  // Puts the frame that FrameShown announced on screen (and tells the host's
  // keys, HostKeys::Shown, where they do not hear of every frame already).
  virtual void PresentFrame() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // What the host shows over the picture changed.
  virtual void OverlayChanged() {}
  // Saves what the screen shows, as the host's key asked.
  virtual void SaveScreenshot(Clock::time_point now) = 0;

  // ---- What a port calls.

  // The machine is not paced: frames are presented as they come, and a
  // playback poll waits as `wait` says.
  void Unpace(PlaybackWait wait) { unpaced_ = wait; }
  bool Unpaced() const { return unpaced_.has_value(); }
  // A frame for the screen from machine time `at` on.
  void FrameShown(MachineTime at) {
    pendingAt_ = at;
    hasPending_ = true;
  }
  // A poll begins: the host follows it, and its buffer takes the keys that
  // are not the host's until EndPoll.
  void BeginPoll(const Poll& poll, KeyBuffer& keys);
  // What the poll waits for at `now`. Each wait is asked for once even when
  // it is already over, so that the port takes its events at every poll.
  // A time due by `dueBy` counts as come (the page's display frame takes
  // what is due before its middle). Throws ProgramEnd once the host's quit
  // is asked for.
  Next Step(Clock::time_point now, Clock::time_point dueBy);
  Next Step(Clock::time_point now) { return Step(now, now); }
  void EndPoll() { keys_ = nullptr; }
  // A keystroke the screen took; the host's own never reach the machine,
  // and the others go to the poll's buffer, or are lost between polls. True
  // when it was the host's.
  bool Key(Keystroke k, Clock::time_point now);
  // The same for the host's keys alone: false, with nothing done, for a key
  // that is not the host's.
  bool TakeHostKey(Keystroke k, Clock::time_point now);
  void PausePressed(Clock::time_point now);
  // A new machine starts: the host's state starts again.
  void NewHostRun(Clock::time_point now);
  // Sets the title when the host's has changed; ForgetTitle makes the next
  // UpdateTitle set it (a screen taken again has lost it).
  void UpdateTitle();
  void ForgetTitle() { title_.clear(); }
  // True once a wait for the end of a hold, or for a key, may end.
  bool WaitOver() const {
    return (holding_ && !(host_ && host_->Holding())) ||
           (awaitingKey_ && keys_ != nullptr && keys_->Size() != 0);
  }
  // The port waits as Step said: a hold, or a key.
  void Waiting(const Next& next) {
    holding_ = next.kind == Next::Kind::kHeld;
    awaitingKey_ = next.kind == Next::Kind::kKey;
  }
  void WaitEnded() { holding_ = awaitingKey_ = false; }
  KeyBuffer* PollKeys() const { return keys_; }
  // What the host shows over the picture now, and how opaque.
  std::vector<std::string> Lines(Clock::time_point now) const;
  double Opacity(Clock::time_point now) const;
  bool HelpShown() const { return host_ && host_->HelpShown(); }
  // When the lines next change by themselves (a caption fades).
  std::optional<Clock::time_point> LinesChange(Clock::time_point now) const;

 private:
  // Acts on what a host key asked for: a screenshot, a new title.
  void FollowHost(Clock::time_point now);
  // Where the poll under way stands.
  enum class Stage { kFrame, kFrameDue, kPoll, kPollDue, kHold, kUnpaced };

  std::optional<HostKeys> host_;
  std::optional<PlaybackWait> unpaced_;
  WallPacer pacer_;
  MachineTime pendingAt_ = 0;
  bool hasPending_ = false;
  Stage stage_ = Stage::kFrame;
  Poll poll_{0, Phase::kDrawing};
  bool asked_ = false;  // the unpaced poll's one look at the events
  bool holding_ = false;
  bool awaitingKey_ = false;
  KeyBuffer* keys_ = nullptr;
  std::string title_;
};

}  // namespace starburst
