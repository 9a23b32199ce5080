// The window front end's settings, and the line a lost display ends it with.
#pragma once

namespace starburst {

// Written when the X server or the Wayland compositor goes away.
inline constexpr char kDisplayLostLine[] = "starburst: the display connection was lost\n";

struct WindowSettings {
  bool fullScreen = false;
};

}  // namespace starburst
