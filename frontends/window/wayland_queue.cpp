/*
 * Borrows the display and surface from SDL and adds a queue and registry, which are all that
 * closing destroys.
 */
#include "frontends/window/wayland_queue.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

namespace starburst {

QueueOpened OpenWaylandQueue(SDL_Window* window, const wl_registry_listener* listener, void* data,
                             WaylandQueue& q) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) {
    return QueueOpened::kNotWayland;
  }
  q.display = info.info.wl.display;
  q.surface = info.info.wl.surface;
  q.queue = wl_display_create_queue(q.display);
  q.registry = wl_display_get_registry(q.display);
  // What was made stays in `q` on this return and a failed round trip, so the caller still has to
  // close it.
  if (q.queue == nullptr || q.registry == nullptr) return QueueOpened::kBroken;
  // Must precede the round trip, which dispatches only this queue; objects bound through the
  // registry inherit it.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(q.registry), q.queue);
  wl_registry_add_listener(q.registry, listener, data);
  if (wl_display_roundtrip_queue(q.display, q.queue) < 0) return QueueOpened::kBroken;
  return QueueOpened::kOpen;
}

void CloseWaylandQueue(WaylandQueue& q) {
  if (q.registry != nullptr) wl_registry_destroy(q.registry);
  if (q.queue != nullptr) wl_event_queue_destroy(q.queue);
  q = WaylandQueue{};
}

}  // namespace starburst
