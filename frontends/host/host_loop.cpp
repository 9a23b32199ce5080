#include "frontends/host/host_loop.h"

#include <cstdio>

#include "output/pixel_scale.h"
#include "output/screenshot.h"

namespace starburst {
namespace {

// The poll's buffer for as long as the poll waits, however the wait ends.
class Lending {
 public:
  Lending(KeyBuffer*& slot, KeyBuffer& keys) : slot_(slot) { slot_ = &keys; }
  ~Lending() { slot_ = nullptr; }
  Lending(const Lending&) = delete;
  Lending& operator=(const Lending&) = delete;

 private:
  KeyBuffer*& slot_;
};

}  // namespace

void HostLoop::StartHost(HostKeySettings settings, int screenshotScale) {
  host_.emplace(settings, Clock::now());
  screenshotScale_ = screenshotScale;
}

void HostLoop::NewRun() {
  if (!host_) return;
  host_->NewRun(Clock::now());
  UpdateTitle();
  // The opening caption shows again.
  OverlayChanged();
}

void HostLoop::Show(const ScreenView& screen) {
  if (withoutScreen_) return;
  pending_.page = screen.Pixels();
  pending_.palette = screen.palette;
  pending_.at = screen.at;
  hasPending_ = true;
}

void HostLoop::Sync(const Poll& poll, KeyBuffer& keys) {
  if (!Opened()) return;
  const Lending lent(keys_, keys);
  if (host_) host_->Polled(poll);
  if (withoutScreen_) {
    // Nothing shown can change in the playback until a key or a stop comes,
    // so the poll sleeps until then; a key kept from before is taken at once.
    const bool playback = poll.phase == Phase::kPlayback;
    awaitingKey_ = playback && *withoutScreen_ == PlaybackWait::kKey && keys.Size() == 0;
    const bool sleeps = awaitingKey_ || (playback && *withoutScreen_ == PlaybackWait::kStop);
    WaitEvents(sleeps ? Clock::time_point::max() : Clock::time_point::min(), -1);
    awaitingKey_ = false;
    return;
  }
  if (hasPending_) {
    // A frame stamped `at` belongs on screen from that machine time on.
    if (WaitEvents(pacer_.Deadline(pending_.at), -1) != WaitResult::kTimeout) return;
    hasPending_ = false;
    shown_ = pending_;
    Present(shown_);
    if (host_) host_->Shown(shown_.at, Clock::now());
  }
  if (WaitEvents(pacer_.Deadline(poll.now), -1) != WaitResult::kTimeout) return;
  // Paused, the machine waits here; its clock goes on from where it stood,
  // since the pace starts afresh after a stall.
  Hold();
  UpdateTitle();
}

void HostLoop::AwaitReadable(int fd) {
  if (!Opened()) {
    WaitReadable(fd, WakeFd());
    return;
  }
  // Keys typed meanwhile are the host's or lost: the machine reads the input.
  WaitEvents(Clock::time_point::max(), fd);
}

void HostLoop::Hold() {
  while (host_ && host_->Holding()) {
    UpdateTitle();
    holding_ = true;
    const WaitResult woken = WaitEvents(Clock::now() + std::chrono::hours(1), -1);
    holding_ = false;
    if (woken != WaitResult::kTimeout) return;
  }
}

bool HostLoop::Key(Keystroke k) {
  // Every auto-repeat is a keystroke of its own; a full buffer loses it.
  if (!host_ || !host_->Take(k, Clock::now())) {
    if (keys_ != nullptr) keys_->Push(k);
    return false;
  }
  FollowHost();
  OverlayChanged();
  return true;
}

void HostLoop::PausePressed() {
  if (!host_) return;
  host_->PressPause(Clock::now());
  OverlayChanged();
}

void HostLoop::FollowHost() {
  if (host_->QuitRequested()) throw ProgramEnd{0};
  if (host_->TakeScreenshotRequest()) {
    std::string why;
    const std::optional<std::string> path =
        SaveScreenshot(shown_.page, shown_.palette, PixelScale{screenshotScale_},
                       ScreenshotFolder(), &why);
    Say(path ? "starburst: screenshot " + *path : "starburst: no screenshot: " + why);
    // Said on the picture too: a desktop launch shows no standard error.
    host_->Tell(path ? "Screenshot: " + ShownPath(*path) : "No screenshot: " + why, Clock::now());
    OverlayChanged();
  }
  UpdateTitle();
}

void HostLoop::UpdateTitle() {
  if (!host_) return;
  std::string title = host_->Title();
  if (title == title_) return;
  SetTitle(title);
  title_ = std::move(title);
}

void HostLoop::Say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

std::vector<std::string> HostLoop::Lines(Clock::time_point now) const {
  return host_ ? host_->Overlay(now) : std::vector<std::string>{};
}

double HostLoop::Opacity(Clock::time_point now) const {
  return host_ ? host_->Opacity(now) : 0.0;
}

std::optional<HostLoop::Clock::time_point> HostLoop::LinesChange(Clock::time_point now) const {
  return host_ ? host_->NextChange(now) : std::nullopt;
}

}  // namespace starburst
