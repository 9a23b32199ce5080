#include "frontends/host/host_loop.h"

#include <cstdio>

#include "output/pixel_scale.h"
#include "output/screenshot.h"

namespace starburst {

void HostLoop::StartHost(HostKeySettings settings, int screenshotScale) {
  HostCore::StartHost(settings, Clock::now());
  screenshotScale_ = screenshotScale;
}

void HostLoop::NewRun() { NewHostRun(Clock::now()); }

void HostLoop::Show(const ScreenView& screen) {
  if (Unpaced()) return;  // no screen to show it on
  pending_.page = screen.Pixels();
  pending_.palette = screen.palette;
  pending_.at = screen.at;
  FrameShown(screen.at);
}

void HostLoop::Sync(const Poll& poll, KeyBuffer& keys) {
  if (!Opened()) return;
  BeginPoll(poll, keys);
  // The poll's buffer takes keys for as long as the poll waits, however the
  // wait ends.
  struct Polling {
    HostLoop& loop;
    ~Polling() {
      loop.WaitEnded();
      loop.EndPoll();
    }
  } const polling{*this};
  for (;;) {
    const Next next = Step(Clock::now());
    Clock::time_point until = next.until;
    switch (next.kind) {
      case Next::Kind::kAnswer:
        return;
      case Next::Kind::kUntil:
        break;
      case Next::Kind::kHeld:
        until = Clock::now() + std::chrono::hours(1);
        break;
      case Next::Kind::kKey:
      case Next::Kind::kStop:
        until = Clock::time_point::max();
        break;
    }
    Waiting(next);
    const WaitResult woken = WaitEvents(until, -1);
    WaitEnded();
    if (woken != WaitResult::kTimeout) return;
  }
}

void HostLoop::AwaitReadable(int fd) {
  if (!Opened()) {
    WaitReadable(fd, WakeFd());
    return;
  }
  // Keys typed meanwhile are the host's or lost: the machine reads the input.
  WaitEvents(Clock::time_point::max(), fd);
}

bool HostLoop::Key(Keystroke k) {
  const bool host = HostCore::Key(k, Clock::now());
  if (host && Host()->QuitRequested()) throw ProgramEnd{0};
  return host;
}

void HostLoop::PresentFrame() {
  shown_ = pending_;
  Present(shown_);
  if (Host() != nullptr) Host()->Shown(shown_.at, Clock::now());
}

void HostLoop::SaveScreenshot(Clock::time_point now) {
  std::string why;
  const std::optional<std::string> path =
      starburst::SaveScreenshot(shown_.page, shown_.palette, PixelScale{screenshotScale_},
                                ScreenshotFolder(), &why);
  Say(path ? "starburst: screenshot " + *path : "starburst: no screenshot: " + why);
  // Said on the picture too: a desktop launch shows no standard error.
  Host()->Tell(path ? "Screenshot: " + ShownPath(*path) : "No screenshot: " + why, now);
}

void HostLoop::Say(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace starburst
