// Where the pictures go in a screensaver's window on a desktop of several
// monitors: one picture on each monitor, not one across the seam.
#pragma once

#include <SDL.h>

#include <vector>

namespace starburst {

// The parts of a window that each show a picture, in the window's own
// coordinates, given the window's place and the monitors' on the screen.
// The root window is split at every monitor; another window only at the
// monitors it wholly covers (a screensaver host's window over the whole
// screen is split, a preview across a seam is not). Monitors that show the
// same part of the screen count once: a part that overlaps a larger one is
// left out. Empty where fewer than two parts are found, that is where the
// whole window is one picture.
std::vector<SDL_Rect> MonitorParts(const SDL_Rect& window, bool root,
                                   const std::vector<SDL_Rect>& monitors);

}  // namespace starburst
