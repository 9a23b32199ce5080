/*
 * Holds the screen awake by one of two routes, chosen at the first Hold: SDL's screen saver
 * switch, or on Wayland an inhibitor made for the window's surface. The registry listener hands
 * each global to Global, which binds the manager; Hold creates and destroys the inhibitor through
 * it. Stop returns both objects and forgets the choice, so a later Hold starts afresh.
 */
#include "frontends/window/idle_inhibit.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstring>

namespace {

// The compositor's idle-inhibit protocol (zwp_idle_inhibit_manager_v1): the
// manager makes an inhibitor for a surface, which holds the screen while it
// lives and the surface is seen. Neither sends events.
const wl_interface* kNoTypes[] = {nullptr, nullptr};
// Declared ahead because the manager's type table points at it, while its own definition comes
// further down.
extern const wl_interface kInhibitorInterface;
const wl_interface* kCreateTypes[] = {&kInhibitorInterface, &wl_surface_interface};
// In the signature "no", n is the new inhibitor's id and o the surface, in the order of
// kCreateTypes.
const wl_message kManagerRequests[] = {
    {"destroy", "", kNoTypes},
    {"create_inhibitor", "no", kCreateTypes},
};
const wl_message kInhibitorRequests[] = {
    {"destroy", "", kNoTypes},
};
const wl_interface kManagerInterface = {"zwp_idle_inhibit_manager_v1", 1, 2, kManagerRequests, 0,
                                        nullptr};
const wl_interface kInhibitorInterface = {"zwp_idle_inhibitor_v1", 1, 1, kInhibitorRequests, 0,
                                          nullptr};
// Request numbers are positions in the tables above; destroy comes first in both, so one constant
// serves manager and inhibitor.
constexpr std::uint32_t kDestroy = 0;
constexpr std::uint32_t kCreateInhibitor = 1;

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
  static_cast<starburst::IdleInhibit*>(data)->Global(registry, name, interface);
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{OnGlobal, OnGlobalRemove};

}  // namespace

namespace starburst {

IdleInhibit::~IdleInhibit() { Stop(); }

void IdleInhibit::Global(wl_registry* registry, unsigned name, const char* interface) {
  if (manager_ == nullptr && std::strcmp(interface, kManagerInterface.name) == 0) {
    manager_ = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManagerInterface, 1));
  }
}

bool IdleInhibit::StartWayland(SDL_Window* window) {
  // A Wayland window whose queue broke holds nothing, as one whose
  // compositor offers no inhibitor.
  return OpenWaylandQueue(window, &kRegistry, this, wl_) != QueueOpened::kNotWayland;
}

void IdleInhibit::Hold(SDL_Window* window, bool hold) {
  if (!tried_) {
    tried_ = true;
    wayland_ = StartWayland(window);
  }
  if (!wayland_) {
    if (hold) {
      SDL_DisableScreenSaver();
    } else {
      SDL_EnableScreenSaver();
    }
    return;
  }
  // The null argument keeps the place of the new id, which libwayland fills in. A repeated hold
  // finds the inhibitor there and makes no second one.
  if (hold && inhibitor_ == nullptr && manager_ != nullptr) {
    inhibitor_ = wl_proxy_marshal_constructor(manager_, kCreateInhibitor, &kInhibitorInterface,
                                              nullptr, wl_.surface);
  } else if (!hold && inhibitor_ != nullptr) {
    // The request tells the compositor; wl_proxy_destroy frees only the client's side, so both are
    // needed, in this order.
    wl_proxy_marshal(inhibitor_, kDestroy);
    wl_proxy_destroy(inhibitor_);
    inhibitor_ = nullptr;
  }
  wl_display_flush(wl_.display);
}

void IdleInhibit::Stop() {
  if (inhibitor_ != nullptr) {
    wl_proxy_marshal(inhibitor_, kDestroy);
    wl_proxy_destroy(inhibitor_);
  }
  if (manager_ != nullptr) {
    wl_proxy_marshal(manager_, kDestroy);
    wl_proxy_destroy(manager_);
  }
  // Sends the destroy requests while the queue's display is still at hand.
  if (wl_.display != nullptr) wl_display_flush(wl_.display);
  inhibitor_ = manager_ = nullptr;
  CloseWaylandQueue(wl_);
  tried_ = wayland_ = false;
}

}  // namespace starburst
