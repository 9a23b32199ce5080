// Keeps the screen from going idle while the window is full screen. On X11
// SDL's own switch does it; on Wayland SDL 2 can ask the compositor to hold
// the screen but, where no D-Bus screensaver answers, never to let it go
// again, so the window holds the compositor's idle inhibitor itself.
#pragma once

#include <SDL.h>

#include "frontends/window/wayland_queue.h"

struct wl_proxy;
struct wl_registry;

namespace starburst {

class IdleInhibit {
 public:
  IdleInhibit() = default;
  ~IdleInhibit();
  IdleInhibit(const IdleInhibit&) = delete;
  IdleInhibit& operator=(const IdleInhibit&) = delete;

  // Holds the screen for `window` (true) or lets it go idle again.
  void Hold(SDL_Window* window, bool hold);
  // Gives everything back; due before the window and the display go.
  void Stop();

  // Called for each global the compositor offers.
  void Global(wl_registry* registry, unsigned name, const char* interface);

 private:
  bool StartWayland(SDL_Window* window);

  bool tried_ = false;
  bool wayland_ = false;
  WaylandQueue wl_;
  wl_proxy* manager_ = nullptr;
  wl_proxy* inhibitor_ = nullptr;
};

}  // namespace starburst
