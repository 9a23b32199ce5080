// The window front end's settings.
#pragma once

namespace starburst {

struct WindowSettings {
  bool fullScreen = false;
};

}  // namespace starburst
