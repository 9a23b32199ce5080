#include "frontends/host/sampling.h"

namespace starburst {

bool CalmRule::Shows(MachineTime at) {
  if (phase_ == Phase::kDrawing) {
    // Each frame advance shows the next of the six pages in turn, then
    // polls; the screen shows the one after every sixth poll.
    if (drawingPolls_ % 6 != 0) return false;
  } else if (lastShown_ && at - *lastShown_ < kPlaybackGap) {
    return false;
  }
  lastShown_ = at;
  return true;
}

void CalmFrontEnd::NewRun() {
  rule_ = CalmRule{};
  Relay::NewRun();
}

void CalmFrontEnd::Show(const ScreenView& screen) {
  if (rule_.Shows(screen.at)) Relay::Show(screen);
}

void CalmFrontEnd::Sync(const Poll& poll, KeyBuffer& keys) {
  rule_.Polled(poll.phase);
  Relay::Sync(poll, keys);
}

void CyclesFrontEnd::NewRun() {
  playbackFrames_ = 0;
  shownSincePoll_ = false;
  pollsSinceFrame_ = 0;
  Relay::NewRun();
}

void CyclesFrontEnd::Show(const ScreenView& screen) {
  shownSincePoll_ = true;
  Relay::Show(screen);
}

void CyclesFrontEnd::Sync(const Poll& poll, KeyBuffer& keys) {
  Relay::Sync(poll, keys);
  if (poll.phase != Phase::kPlayback) {
    shownSincePoll_ = false;
    return;
  }
  // A playback frame is shown, then polled twice: by the speed control and
  // by the step that an Enter ends.
  if (shownSincePoll_) {
    ++playbackFrames_;
    pollsSinceFrame_ = 0;
    shownSincePoll_ = false;
  }
  if (++pollsSinceFrame_ == 2 && playbackFrames_ >= frames_) throw ProgramEnd{0, true};
}

}  // namespace starburst
