// The window's pace and events: each poll waits for its machine time while
// the window stays alive, takes the window's keys (the host's first), and
// holds the machine while the host is paused.
#include "frontends/window/sdl_frontend.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "frontends/window/keymap.h"
#include "frontends/window/wayland_connection.h"
#include "frontends/window/x_connection.h"
#include "output/screenshot.h"
#include "posix/descriptors.h"

namespace starburst {

void SdlFrontEnd::NewRun() {
  if (frameLog_ != nullptr) std::fputs("# new run\n", frameLog_);
  if (!host_) return;
  host_->NewRun(HostKeys::Clock::now());
  UpdateTitle();
  // The opening caption shows again.
  redraw_ = true;
}
void SdlFrontEnd::Sync(const Poll& poll, KeyBuffer& keys) {
  if (window_ == nullptr) return;
  const int wakeFd = WakeFd();
  // Another program's window takes no keys for us.
  KeyBuffer* taken = settings_.foreign ? nullptr : &keys;
  if (host_) host_->Polled(poll);
  Drain(taken);
  if (hasPending_) {
    // A frame stamped `at` belongs on screen from that machine time on.
    if (WaitUntil(pacer_.Deadline(pendingAt_), -1, wakeFd, taken) != WaitResult::kTimeout) return;
    Present();
    if (host_) host_->Shown(pendingAt_, HostKeys::Clock::now());
  }
  if (WaitUntil(pacer_.Deadline(poll.now), -1, wakeFd, taken) != WaitResult::kTimeout) return;
  // Paused, the machine waits here; its clock goes on from where it stood,
  // since the pace starts afresh after a stall.
  Hold(taken);
  UpdateTitle();
}

void SdlFrontEnd::Hold(KeyBuffer* keys) {
  while (host_ && host_->Holding()) {
    UpdateTitle();
    holding_ = true;
    const WaitResult woken = WaitUntil(Clock::now() + std::chrono::hours(1), -1, WakeFd(), keys);
    holding_ = false;
    if (woken != WaitResult::kTimeout) return;
  }
}

void SdlFrontEnd::UpdateTitle() {
  if (!host_) return;
  std::string title = host_->Title();
  if (title == title_) return;
  SDL_SetWindowTitle(window_, title.c_str());
  SetXWindowTitle(title);
  title_ = std::move(title);
}

void SdlFrontEnd::FollowHost() {
  if (!host_) return;
  if (host_->QuitRequested()) throw ProgramEnd{0};
  if (host_->TakeScreenshotRequest()) SaveShownScreen();
}

void SdlFrontEnd::SaveShownScreen() {
  Page page;
  std::memcpy(page.Data(), shown_->page.data(), kPixelsPerPage);
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::uint32_t c = shown_->colours[i];
    palette[i] = Rgb{std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)};
  }
  std::string why;
  const std::optional<std::string> path = SaveScreenshot(
      page, palette, PixelScale{settings_.screenshotScale}, ScreenshotFolder(), &why);
  if (path) {
    std::fprintf(stderr, "starburst: screenshot %s\n", path->c_str());
  } else {
    std::fprintf(stderr, "starburst: no screenshot: %s\n", why.c_str());
  }
}

void SdlFrontEnd::AwaitReadable(int fd) {
  const int wakeFd = WakeFd();
  if (window_ == nullptr) {
    WaitReadable(fd, wakeFd);
    return;
  }
  WaitUntil(Clock::time_point::max(), fd, wakeFd, nullptr);
}

WaitResult SdlFrontEnd::WaitUntil(Clock::time_point deadline, int fd, int wakeFd,
                                  KeyBuffer* keys) {
  for (;;) {
    if (overlayChange_ && HostKeys::Clock::now() >= *overlayChange_) redraw_ = true;
    Drain(keys);
    if (holding_ && !host_->Holding()) return WaitResult::kTimeout;
    const WaitResult ready = WaitReadable(fd, wakeFd, 0);
    if (ready != WaitResult::kTimeout) return ready;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return WaitResult::kTimeout;
    // The overlay's next change wakes the wait too, to draw it.
    const Clock::time_point wake =
        overlayChange_ ? std::min(deadline, *overlayChange_) : deadline;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
    if (left.count() == 0) {
      // SDL waits in whole milliseconds; the rest is a plain sleep.
      std::this_thread::sleep_until(wake);
      continue;
    }
    const int connection = XConnectionDescriptor();
    if (connection >= 0) {
      // Events that Xlib has already read, or that SDL queued while the
      // window was drawn, would not show in a poll.
      if (XEventsWaiting() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
          XWindowGone()) {
        continue;
      }
      pollfd fds[3] = {{connection, POLLIN, 0}, {fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      // A signal ends the poll early; the next round looks at the wake-up.
      poll(fds, 3, int(std::min(left, std::chrono::milliseconds(std::chrono::hours(1))).count()));
      continue;
    }
    // The watcher wakes the wait when a descriptor becomes readable, so the
    // wait can last to the deadline. Without it (it could not start) the
    // descriptors are looked at every 10 ms.
    auto longest = std::chrono::milliseconds(std::chrono::hours(1));
    if ((fd >= 0 || wakeFd >= 0) &&
        (watchEvent_ == 0 || !watch_.Arm(watchEvent_, fd, wakeFd))) {
      longest = std::chrono::milliseconds(10);
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, int(std::min(left, longest).count())) != 0) {
      Handle(event, keys);
    }
  }
}

void SdlFrontEnd::Drain(KeyBuffer* keys) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) Handle(event, keys);
  if (probe_) {
    // SDL says nothing when another program destroys its window; asking for
    // the window's size finds out.
    probe_ = false;
    XWindowAnswers();
  }
  CheckXConnection();
  if (redraw_) Render();
}

void SdlFrontEnd::Handle(const SDL_Event& event, KeyBuffer* keys) {
  switch (event.type) {
    case SDL_QUIT:
      if (WaylandConnectionLost(window_)) {
        std::fputs(kDisplayLostLine, stderr);
        throw ProgramEnd{1};
      }
      throw ProgramEnd{0};
    case SDL_WINDOWEVENT:
      probe_ = settings_.foreign;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          throw ProgramEnd{0};
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          // The window's surface is made anew, without the frame before.
          drawnValid_ = false;
          redraw_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
          redraw_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      drawnValid_ = false;
      redraw_ = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      DestroyTextures();
      if (!CreateTextures()) throw ProgramEnd{1};
      redraw_ = true;
      break;
    case SDL_KEYDOWN:
      if (settings_.foreign) break;
      if (TogglesFullScreen(event.key.keysym)) {
        if (event.key.repeat == 0) ToggleFullScreen();
      } else if (event.key.keysym.scancode == SDL_SCANCODE_PAUSE) {
        // The Pause key gives the machine no keystroke.
        if (host_ && event.key.repeat == 0) host_->PressPause(HostKeys::Clock::now());
        redraw_ = true;
      } else if (std::optional<Keystroke> k = KeystrokeOf(event.key.keysym)) {
        // The host's keys never reach the machine's buffer. Every
        // auto-repeat is a keystroke of its own; a full buffer loses it.
        if (host_ && host_->Take(*k, HostKeys::Clock::now())) {
          redraw_ = true;  // what the host shows may have changed
          FollowHost();
        } else if (keys != nullptr) {
          keys->Push(*k);
        }
      }
      break;
    default:
      break;
  }
}

bool SdlFrontEnd::FullScreen() const {
  return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SdlFrontEnd::ToggleFullScreen() {
  SDL_SetWindowFullscreen(window_, FullScreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redraw_ = true;
}

}  // namespace starburst
