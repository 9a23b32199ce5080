/*
 * Asks whether a compositor answers by trying its socket directly, and tells a lost one by the
 * error libwayland keeps on SDL's connection.
 */
#include "frontends/window/wayland_connection.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <cstdlib>
#include <string>

#include "posix/descriptors.h"

namespace starburst {

bool WaylandDisplayAnswers(const char* name) {
  // A bare connection, as libwayland makes it, which needs next to no memory.
  if (name[0] == '/') return SocketAnswers(name, false);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative name such as wayland-0 with /run/user/1000 becomes /run/user/1000/wayland-0;
  // without the variable the answer is false.
  return runtime != nullptr && SocketAnswers(std::string(runtime) + "/" + name, false);
}

bool WaylandConnectionLost(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_WAYLAND) {
    return false;
  }
  return wl_display_get_error(info.info.wl.display) != 0;
}

}  // namespace starburst
