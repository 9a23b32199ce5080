// The window's events: its waits, which keep the window alive and watch the
// descriptors they are given, and its keys, which go to the hosted loop.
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
#include "posix/descriptors.h"

namespace starburst {

void SdlFrontEnd::NewRun() {
  if (frameLog_ != nullptr) std::fputs("# new run\n", frameLog_);
  HostLoop::NewRun();
}

void SdlFrontEnd::SetTitle(const std::string& title) {
  SDL_SetWindowTitle(window_, title.c_str());
  SetXWindowTitle(title);
}

WaitResult SdlFrontEnd::WaitEvents(Clock::time_point deadline, int fd) {
  const int wakeFd = WakeFd();
  for (;;) {
    if (overlayChange_ && HostKeys::Clock::now() >= *overlayChange_) redraw_ = true;
    Drain();
    if (WaitOver()) return WaitResult::kTimeout;
    const WaitResult ready = WaitReadable(fd, wakeFd, 0);
    if (ready != WaitResult::kTimeout) return ready;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return WaitResult::kTimeout;
    // The overlay's next change wakes the wait too, to draw it, and so does
    // the moment the pointer hides.
    Clock::time_point wake = overlayChange_ ? std::min(deadline, *overlayChange_) : deadline;
    if (hidePointerAt_) wake = std::min(wake, *hidePointerAt_);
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
      Handle(event);
    }
  }
}

void SdlFrontEnd::Drain() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) Handle(event);
  if (probe_) {
    // SDL says nothing when another program destroys its window; asking for
    // the window's size finds out.
    probe_ = false;
    XWindowAnswers();
  }
  CheckXConnection();
  FollowFullScreen();
  if (hidePointerAt_ && Clock::now() >= *hidePointerAt_) {
    SDL_ShowCursor(SDL_DISABLE);
    hidePointerAt_.reset();
  }
  if (redraw_) Render();
}

void SdlFrontEnd::FollowFullScreen() {
  const bool full = FullScreen();
  if (full == fullScreenFollowed_ || settings_.foreign) return;
  fullScreenFollowed_ = full;
  idle_.Hold(window_, full);
  if (full) {
    hidePointerAt_ = Clock::now() + kPointerIdle;
  } else {
    SDL_ShowCursor(SDL_ENABLE);
    hidePointerAt_.reset();
  }
}

void SdlFrontEnd::Handle(const SDL_Event& event) {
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
          FollowMonitors();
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
    case SDL_DISPLAYEVENT:
      // A monitor came, went or turned: a screensaver's pictures follow.
      FollowMonitors();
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
    case SDL_MOUSEMOTION:
      if (fullScreenFollowed_) {
        SDL_ShowCursor(SDL_ENABLE);
        hidePointerAt_ = Clock::now() + kPointerIdle;
      }
      break;
    case SDL_KEYDOWN:
      if (settings_.foreign) break;
      if (TogglesFullScreen(event.key.keysym)) {
        if (event.key.repeat == 0) ToggleFullScreen();
      } else if (event.key.keysym.scancode == SDL_SCANCODE_PAUSE) {
        // The Pause key gives the machine no keystroke.
        if (event.key.repeat == 0) PausePressed();
        redraw_ = true;
      } else if (std::optional<Keystroke> k = KeystrokeOf(event.key.keysym)) {
        Key(*k);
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
