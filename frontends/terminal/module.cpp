// The terminal module's one export.
#include "frontends/module.h"
#include "frontends/terminal/key_decoder.h"
#include "frontends/terminal/terminal_frontend.h"
#include "posix/terminal_session.h"

namespace starburst {
namespace {

std::unique_ptr<HostedFrontEnd> Make(const FrontEndSettings& settings) {
  return std::make_unique<TerminalFrontEnd>(TerminalSettings{settings.braille, settings.blocks,
                                                             !settings.quietScreen,
                                                             settings.screenshotScale});
}

std::unique_ptr<HostedFrontEnd> Reach(const FrontEndSettings& settings, std::string* error) {
  if (!TerminalUsable()) {
    *error = kTerminalUnusable;
    return nullptr;
  }
  return Make(settings);
}

std::unique_ptr<TerminalKeys> MakeKeys() { return std::make_unique<KeyDecoder>(); }

constexpr FrontEndModule kTerminalModule{FrontEndModule::kVersion, Make, Reach, MakeKeys};

}  // namespace
}  // namespace starburst

extern "C" const starburst::FrontEndModule* starburst_terminal_module() {
  return &starburst::kTerminalModule;
}
