#include "frontends/window/idle_inhibit.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>

namespace {

// The compositor's idle-inhibit protocol (zwp_idle_inhibit_manager_v1): the
// manager makes an inhibitor for a surface, which holds the screen while it
// lives and the surface is seen. Neither sends events.
const wl_interface* kNoTypes[] = {nullptr, nullptr};
extern const wl_interface kInhibitorInterface;
const wl_interface* kCreateTypes[] = {&kInhibitorInterface, &wl_surface_interface};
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
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) {
    return false;
  }
  display_ = info.info.wl.display;
  surface_ = info.info.wl.surface;
  // A queue of our own, so that the round trip never runs SDL's handlers.
  queue_ = wl_display_create_queue(display_);
  registry_ = wl_display_get_registry(display_);
  if (queue_ == nullptr || registry_ == nullptr) return true;
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(registry_), queue_);
  wl_registry_add_listener(registry_, &kRegistry, this);
  wl_display_roundtrip_queue(display_, queue_);
  return true;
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
  if (hold && inhibitor_ == nullptr && manager_ != nullptr) {
    inhibitor_ = wl_proxy_marshal_constructor(manager_, kCreateInhibitor, &kInhibitorInterface,
                                              nullptr, surface_);
  } else if (!hold && inhibitor_ != nullptr) {
    wl_proxy_marshal(inhibitor_, kDestroy);
    wl_proxy_destroy(inhibitor_);
    inhibitor_ = nullptr;
  }
  wl_display_flush(display_);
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
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (queue_ != nullptr) wl_event_queue_destroy(queue_);
  if (display_ != nullptr) wl_display_flush(display_);
  inhibitor_ = manager_ = nullptr;
  registry_ = nullptr;
  queue_ = nullptr;
  display_ = nullptr;
  surface_ = nullptr;
  tried_ = wayland_ = false;
}

}  // namespace starburst
