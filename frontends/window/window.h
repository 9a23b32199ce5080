// The window front end's settings.
#pragma once

namespace starburst {

struct WindowSettings {
  bool fullScreen = false;
  // Draws into another program's window instead of one of its own, as a
  // screensaver does: the window `windowId`, or the root window when it is 0.
  // Such a window reads no keys.
  bool foreign = false;
  unsigned long windowId = 0;
};

}  // namespace starburst
