// The program's own icon on its window, for taskbars and window switchers.
#pragma once

#include <SDL.h>

namespace starburst {

void SetProgramIcon(SDL_Window* window);

}  // namespace starburst
