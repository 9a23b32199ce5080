// The window's Wayland connection. SDL turns a lost compositor into a quit
// event, the same as a user's request to quit; only the connection itself
// tells the two apart.
#pragma once

#include <SDL.h>

namespace starburst {

// Whether a Wayland compositor answers at `name`, asked on a connection of
// its own.
bool WaylandDisplayAnswers(const char* name);

// Whether `window` is shown through Wayland and its connection has failed.
bool WaylandConnectionLost(SDL_Window* window);

}  // namespace starburst
