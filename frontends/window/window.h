// The window front end's settings, and the line a lost display ends it with.
#pragma once

namespace starburst {

// Written when the X server or the Wayland compositor goes away.
inline constexpr char kDisplayLostLine[] = "starburst: the display connection was lost\n";

struct WindowSettings {
  bool fullScreen = false;
  // Draws into another program's window instead of one of its own, as a
  // screensaver does: the window `windowId`, or the root window when it is 0.
  // Such a window reads no keys.
  bool foreign = false;
  unsigned long windowId = 0;
  bool overlays = true;  // captions and the keys' list over the picture
  int screenshotScale = 0;  // screenshots as the pages: the 4:3 picture at this scale
};

}  // namespace starburst
