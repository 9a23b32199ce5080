#include "frontends/host/host_core.h"

namespace starburst {

void HostCore::StartHost(HostKeySettings settings, Clock::time_point now) {
  host_.emplace(settings, now);
}

void HostCore::NewHostRun(Clock::time_point now) {
  if (!host_) return;
  host_->NewRun(now);
  UpdateTitle();
  // The opening caption shows again.
  OverlayChanged();
}

void HostCore::BeginPoll(const Poll& poll, KeyBuffer& keys) {
  keys_ = &keys;
  poll_ = poll;
  stage_ = unpaced_ ? Stage::kUnpaced : Stage::kFrame;
  asked_ = false;
  if (host_) host_->Polled(poll);
}

HostCore::Next HostCore::Step(Clock::time_point now, Clock::time_point dueBy) {
  if (host_ && host_->QuitRequested()) throw ProgramEnd{0};
  if (stage_ == Stage::kUnpaced) {
    if (hasPending_) {
      hasPending_ = false;
      PresentFrame();
    }
    if (!asked_) {
      asked_ = true;
      return {Next::Kind::kUntil, Clock::time_point::min()};
    }
    UpdateTitle();
    if (host_ && host_->Holding()) return {Next::Kind::kHeld, {}};
    // Nothing shown can change in the playback until a key or a stop comes,
    // so the poll waits for one; a key kept from before is taken at once.
    const bool playback = poll_.phase == Phase::kPlayback;
    if (playback && *unpaced_ == PlaybackWait::kStop) return {Next::Kind::kStop, {}};
    if (playback && *unpaced_ == PlaybackWait::kKey && keys_ != nullptr && keys_->Size() == 0) {
      return {Next::Kind::kKey, {}};
    }
    return {};
  }
  if (stage_ == Stage::kFrame) {
    stage_ = hasPending_ ? Stage::kFrameDue : Stage::kPoll;
    // A frame stamped `at` belongs on screen from that machine time on.
    if (hasPending_) return {Next::Kind::kUntil, pacer_.Deadline(pendingAt_, now)};
  }
  if (stage_ == Stage::kFrameDue) {
    const Clock::time_point due = pacer_.Deadline(pendingAt_, now);
    if (dueBy < due) return {Next::Kind::kUntil, due};
    hasPending_ = false;
    PresentFrame();
    stage_ = Stage::kPoll;
  }
  if (stage_ == Stage::kPoll) {
    stage_ = Stage::kPollDue;
    return {Next::Kind::kUntil, pacer_.Deadline(poll_.now, now)};
  }
  if (stage_ == Stage::kPollDue) {
    const Clock::time_point due = pacer_.Deadline(poll_.now, now);
    if (dueBy < due) return {Next::Kind::kUntil, due};
    stage_ = Stage::kHold;
  }
  // Paused, the machine waits here; its clock goes on from where it stood,
  // since the pace starts afresh after a stall.
  UpdateTitle();
  if (host_ && host_->Holding()) return {Next::Kind::kHeld, {}};
  return {};
}

bool HostCore::Key(Keystroke k, Clock::time_point now) {
  if (TakeHostKey(k, now)) return true;
  // Every auto-repeat is a keystroke of its own; a full buffer loses it.
  if (keys_ != nullptr) keys_->Push(k);
  return false;
}

bool HostCore::TakeHostKey(Keystroke k, Clock::time_point now) {
  if (!host_ || !host_->Take(k, now)) return false;
  FollowHost(now);
  OverlayChanged();
  return true;
}

void HostCore::PausePressed(Clock::time_point now) {
  if (!host_) return;
  host_->PressPause(now);
  OverlayChanged();
}

void HostCore::FollowHost(Clock::time_point now) {
  if (host_->TakeScreenshotRequest()) {
    SaveScreenshot(now);
    OverlayChanged();
  }
  UpdateTitle();
}

void HostCore::UpdateTitle() {
  if (!host_) return;
  std::string title = host_->Title();
  if (title == title_) return;
  SetTitle(title);
  title_ = std::move(title);
}

std::vector<std::string> HostCore::Lines(Clock::time_point now) const {
  return host_ ? host_->Overlay(now) : std::vector<std::string>{};
}

double HostCore::Opacity(Clock::time_point now) const {
  return host_ ? host_->Opacity(now) : 0.0;
}

std::optional<HostCore::Clock::time_point> HostCore::LinesChange(Clock::time_point now) const {
  return host_ ? host_->NextChange(now) : std::nullopt;
}

}  // namespace starburst
