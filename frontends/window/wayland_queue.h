// SDL's Wayland connection and a window's surface, with an event queue of
// our own, so that our round trips never run SDL's handlers, and the
// compositor's registry on that queue.
#pragma once

#include <SDL.h>

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_registry_listener;
struct wl_surface;

namespace starburst {

struct WaylandQueue {
  wl_display* display = nullptr;
  wl_surface* surface = nullptr;
  wl_event_queue* queue = nullptr;
  wl_registry* registry = nullptr;
};

enum class QueueOpened {
  kNotWayland,  // the window is no Wayland one: `q` stays empty
  kBroken,      // no queue or registry could be had, or the round trip failed
  kOpen,        // the compositor's globals have been told to the listener
};

// Fills `q` for `window` and tells `listener` (with `data`) the compositor's
// globals in one round trip on the queue.
QueueOpened OpenWaylandQueue(SDL_Window* window, const wl_registry_listener* listener, void* data,
                             WaylandQueue& q);
// Gives the registry and the queue back and leaves `q` empty; whatever was
// bound through the registry goes first.
void CloseWaylandQueue(WaylandQueue& q);

}  // namespace starburst
