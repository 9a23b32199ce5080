// The window module's one export.
#include "frontends/seam.h"
#include "frontends/window/sdl_frontend.h"

namespace starburst {
namespace {

WindowSettings Settings(const FrontEndSettings& settings) {
  return WindowSettings{settings.fullScreen, settings.foreignWindow, settings.windowId,
                        !settings.quietScreen, settings.screenshotScale};
}

std::unique_ptr<HostedFrontEnd> Make(const FrontEndSettings& settings) {
  return std::make_unique<SdlFrontEnd>(Settings(settings));
}

std::unique_ptr<HostedFrontEnd> Reach(const FrontEndSettings& settings, std::string* error) {
  auto window = std::make_unique<SdlFrontEnd>(Settings(settings));
  if (!window->StartVideo(error)) return nullptr;
  return window;
}

constexpr seam::Makers kWindowMakers{Make, Reach, nullptr};

}  // namespace
}  // namespace starburst

extern "C" const starburst_front_end_table* starburst_window_module() {
  static const starburst_front_end_table kTable =
      starburst::seam::Table<starburst::kWindowMakers>();
  return &kTable;
}
