// The window front end as the runner sees it, without SDL.
#pragma once

#include <memory>

#include "display/frontend.h"

namespace starburst {

struct WindowSettings {
  bool fullScreen = false;
};

// The window front end. When the window cannot be opened, Open throws
// DisplayUnavailable.
std::unique_ptr<FrontEnd> MakeWindowFrontEnd(WindowSettings settings);

// The window front end when a display can be reached (X11 or Wayland is named
// in the environment and the video system starts), else nothing.
std::unique_ptr<FrontEnd> ReachWindowFrontEnd(WindowSettings settings);

}  // namespace starburst
