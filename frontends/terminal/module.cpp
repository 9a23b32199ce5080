// The terminal module's one export.
#include "frontends/seam.h"
#include "frontends/terminal/key_decoder.h"
#include "frontends/terminal/terminal_frontend.h"
#include "posix/terminal_session.h"

namespace starburst {
namespace {

// Checks nothing about the terminal; an unsuitable one is found when Open throws
// DisplayUnavailable.
std::unique_ptr<HostedFrontEnd> Make(const FrontEndSettings& settings) {
  // Filled by position, so the order must match TerminalSettings; quietScreen is inverted, so true
  // turns the overlays off.
  return std::make_unique<TerminalFrontEnd>(TerminalSettings{settings.braille, settings.blocks,
                                                             !settings.quietScreen,
                                                             settings.screenshotScale});
}

// Refuses before building anything: returns null with the reason in *error, which must then point
// to a string.
std::unique_ptr<HostedFrontEnd> Reach(const FrontEndSettings& settings, std::string* error) {
  if (!TerminalUsable()) {
    *error = kTerminalUnusable;
    return nullptr;
  }
  return Make(settings);
}

std::unique_ptr<TerminalKeys> MakeKeys() { return std::make_unique<KeyDecoder>(); }

// Must be constexpr, since Table takes it as a template argument.
constexpr seam::Makers kTerminalMakers{Make, Reach, MakeKeys};

}  // namespace
}  // namespace starburst

extern "C" const starburst_front_end_table* starburst_terminal_module() {
  // Static, so the pointer returned stays valid after the call.
  static const starburst_front_end_table kTable =
      starburst::seam::Table<starburst::kTerminalMakers>();
  return &kTable;
}
