// The window module's one export.
#include "frontends/module.h"
#include "frontends/window/sdl_frontend.h"

namespace starburst {
namespace {

std::unique_ptr<FrontEnd> Make(const FrontEndSettings& settings) {
  return std::make_unique<SdlFrontEnd>(WindowSettings{settings.fullScreen});
}

std::unique_ptr<FrontEnd> Reach(const FrontEndSettings& settings, std::string& why) {
  auto window = std::make_unique<SdlFrontEnd>(WindowSettings{settings.fullScreen});
  if (!window->StartVideo(&why)) return nullptr;
  return window;
}

constexpr FrontEndModule kWindowModule{FrontEndModule::kVersion, Make, Reach, nullptr};

}  // namespace
}  // namespace starburst

extern "C" const starburst::FrontEndModule* starburst_window_module() {
  return &starburst::kWindowModule;
}
