// Turns the key presses of an SDL window into PC keystrokes.
#pragma once

#include <SDL.h>

#include <optional>

#include "machine/hardware/keyboard.h"

namespace starburst {

// The keystroke a key press gives, or nothing for a key the PC keyboard has
// no keystroke for (a modifier alone, a media key). Every auto-repeat of a
// held key is a press of its own. Characters follow the US layout for the
// shifted symbols; letters follow the window system's layout.
std::optional<Keystroke> KeystrokeOf(const SDL_Keysym& key);

// F11 and Alt+Enter switch between a window and full screen; they give no
// keystroke.
bool TogglesFullScreen(const SDL_Keysym& key);

}  // namespace starburst
