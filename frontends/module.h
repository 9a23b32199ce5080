// What a front-end module offers the program. The window and the terminal are
// each built as a loadable module (or linked in) that exports one function,
// named after the module, returning this table.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/hosted.h"
#include "machine/hardware/keyboard.h"

namespace starburst {

struct FrontEndSettings {
  bool fullScreen = false;  // the window starts full screen
  bool braille = false;     // the terminal keeps braille where it could show images
  bool blocks = false;      // the terminal draws block characters, never images
  // The window draws into another program's window (a screensaver's): the
  // one with id `windowId`, or the root window when it is 0.
  bool foreignWindow = false;
  unsigned long windowId = 0;
  bool quietScreen = false;  // no captions or overlays over the picture
  // Screenshots as the pages: the 4:3 picture at this scale, or 0 for 320 x 200.
  int screenshotScale = 0;
  // On a Wayland compositor's layers instead of a window: 1 as a wallpaper,
  // 2 as a screensaver; 0 for neither. `outputs` names the outputs of the
  // wallpaper, empty for all.
  int layer = 0;
  std::vector<std::string> outputs;
};

// Turns the bytes a terminal sends into PC keystrokes.
class TerminalKeys {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~TerminalKeys() = default;
  // Adds bytes that arrived at `now` and appends the keystrokes they complete.
  virtual void Feed(const unsigned char* bytes, std::size_t count, Clock::time_point now,
                    std::vector<Keystroke>& out) = 0;
  // Takes an incomplete sequence as it stands once it has waited long enough.
  virtual void Expire(Clock::time_point now, std::vector<Keystroke>& out) = 0;
  // When the incomplete sequence, if any, will be taken as it stands.
  virtual std::optional<Clock::time_point> Deadline() const = 0;
};

struct FrontEndModule {
  // Raised whenever the table changes shape, so an old module is refused.
  static constexpr int kVersion = 4;
  int version;
  // The front end. When it cannot show the screen, its Open throws
  // DisplayUnavailable with the reason.
  std::unique_ptr<HostedFrontEnd> (*make)(const FrontEndSettings& settings);
  // The front end when it can show the screen where the program runs, else
  // null with the reason in `error`.
  std::unique_ptr<HostedFrontEnd> (*reach)(const FrontEndSettings& settings, std::string* error);
  // A decoder of terminal keys, or null where the module has none.
  std::unique_ptr<TerminalKeys> (*makeKeys)();
};

}  // namespace starburst

// The functions the modules export; everything else in a module is hidden.
extern "C" __attribute__((visibility("default"))) const starburst::FrontEndModule*
starburst_window_module();
extern "C" __attribute__((visibility("default"))) const starburst::FrontEndModule*
starburst_terminal_module();
