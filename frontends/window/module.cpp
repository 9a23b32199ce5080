// The window module's one export.
#include "frontends/seam.h"
#include "frontends/window/layer_frontend.h"
#include "frontends/window/sdl_frontend.h"

namespace starburst {
namespace {

// The fourth member has the opposite sense of quietScreen, so the flag is inverted here.
WindowSettings Settings(const FrontEndSettings& settings) {
  return WindowSettings{settings.fullScreen, settings.foreignWindow, settings.windowId,
                        !settings.quietScreen, settings.screenshotScale};
}

// A wallpaper or a Wayland screensaver, or null for a window.
std::unique_ptr<HostedFrontEnd> Layered(const FrontEndSettings& settings) {
  // Null here is what sends Make on to an SDL window. Of the nonzero values, 2 passes true and the
  // rest pass false.
  if (settings.layer == 0) return nullptr;
  return std::make_unique<LayerFrontEnd>(settings.layer == 2, settings.outputs);
}

std::unique_ptr<HostedFrontEnd> Make(const FrontEndSettings& settings) {
  if (auto layered = Layered(settings)) return layered;
  return std::make_unique<SdlFrontEnd>(Settings(settings));
}

// Unlike Make, this ignores settings.layer and starts video before handing the window over. If
// that fails, the window is destroyed on return and the caller gets null.
std::unique_ptr<HostedFrontEnd> Reach(const FrontEndSettings& settings, std::string* error) {
  auto window = std::make_unique<SdlFrontEnd>(Settings(settings));
  if (!window->StartVideo(error)) return nullptr;
  return window;
}

constexpr seam::Makers kWindowMakers{Make, Reach, nullptr};

}  // namespace
}  // namespace starburst

extern "C" const starburst_front_end_table* starburst_window_module() {
  // Built on the first call; later calls return the same pointer, which callers need not free.
  static const starburst_front_end_table kTable =
      starburst::seam::Table<starburst::kWindowMakers>();
  return &kTable;
}
