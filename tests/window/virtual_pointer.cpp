// A pointer for the tests under a compositor with no input devices: it
// appears as a new pointer of the seat, nudges the cursor by one point so
// that the surface under it learns where it is, then moves it by DX, DY.
// Usage: starburst_test_pointer DX DY
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The virtual pointer protocol, as much of it as this needs: the manager's
// first request makes a pointer; the pointer's first request moves it and
// its fifth ends a group of events.
const wl_interface* kNone[] = {nullptr, nullptr, nullptr};
extern const wl_interface kPointerInterface;
const wl_interface* kCreateTypes[] = {&wl_seat_interface, &kPointerInterface};
const wl_message kManagerRequests[] = {{"create_virtual_pointer", "?on", kCreateTypes},
                                       {"destroy", "", kNone}};
const wl_interface kManagerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2,
                                        kManagerRequests, 0, nullptr};
const wl_message kPointerRequests[] = {
    {"motion", "uff", kNone}, {"motion_absolute", "uuuuu", kNone}, {"button", "uuu", kNone},
    {"axis", "uuf", kNone},   {"frame", "", kNone},                {"axis_source", "u", kNone},
    {"axis_stop", "uu", kNone}, {"axis_discrete", "uufi", kNone},  {"destroy", "", kNone}};
const wl_interface kPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, kPointerRequests, 0,
                                        nullptr};

wl_proxy* manager = nullptr;

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
  if (std::strcmp(interface, kManagerInterface.name) == 0) {
    manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManagerInterface, 1));
  }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{OnGlobal, OnGlobalRemove};

void Move(wl_display* display, wl_proxy* pointer, double dx, double dy) {
  static std::uint32_t time = 0;
  time += 16;
  wl_proxy_marshal_flags(pointer, 0, nullptr, 1, 0, time, wl_fixed_from_double(dx),
                         wl_fixed_from_double(dy));
  wl_proxy_marshal_flags(pointer, 4, nullptr, 1, 0);
  wl_display_roundtrip(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return 1;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (manager == nullptr) return 1;
  auto* pointer = reinterpret_cast<wl_proxy*>(wl_proxy_marshal_flags(
      manager, 0, &kPointerInterface, 1, 0, nullptr, nullptr));
  wl_display_roundtrip(display);
  Move(display, pointer, 1, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Move(display, pointer, std::atof(argv[1]), std::atof(argv[2]));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  wl_proxy_marshal_flags(pointer, 8, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
