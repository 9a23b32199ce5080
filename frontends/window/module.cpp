// The window module's one export.
#include "frontends/module.h"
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

constexpr FrontEndModule kWindowModule{FrontEndModule::kVersion, Make, Reach, nullptr};

}  // namespace
}  // namespace starburst

extern "C" const starburst::FrontEndModule* starburst_window_module() {
  return &starburst::kWindowModule;
}
