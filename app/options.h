// The command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output/pixel_scale.h"
#include "output/recordings.h"

namespace starburst {

// kForeignWindow draws into another program's window, as a screensaver (on
// Wayland: over every output); kWallpaper on the outputs' background.
// The front ends of frontends/front_ends.def are chosen by their names
// (--window, --terminal).
enum class FrontEndChoice {
  kAuto,
  kHeadless,
#define STARBURST_FRONT_END(Name, name, BUILT) k##Name,
#include "frontends/front_ends.def"
#undef STARBURST_FRONT_END
  kForeignWindow,
  kWallpaper
};

struct Options {
  FrontEndChoice frontEnd = FrontEndChoice::kAuto;
  // Each front end's own switches (frontends/front_end_flags.def), refused
  // with another front end chosen.
#define STARBURST_FRONT_END_FLAG(Name, option, field, c_field) bool field = false;
#include "frontends/front_end_flags.def"
#undef STARBURST_FRONT_END_FLAG
  std::optional<std::string> pagesDir;
  std::vector<RecordingTarget> recordings;  // each --record and --gif, in order
  bool fromFirstDot = false;  // recordings start at the first dot
  int fps = 0;  // recordings sample the screen this often; 0: every frame it shows
  std::optional<std::string> framesDir;
  // The size of the images written: the pixel-exact 320 x 200 unless
  // --scale N (the 4:3 picture at N) or --aspect (the same at 5).
  PixelScale scale;
  // The key script: a file, or "-" for standard input whatever it is.
  std::optional<std::string> keysFile;
  bool everyKey = false;     // keep each acted-on key for the poll that acts on it
  bool calm = false;         // show one page in six while drawing, 3 frames a second at most after
  int cycles = 0;            // end after this many playback cycles; 0: never
  bool again = false;        // start afresh when the run ends
  bool quietScreen = false;  // no captions or overlays over the picture
  // The foreign window to draw into; none means the root window.
  std::optional<unsigned long> windowId;
  // The outputs the wallpaper is drawn on, by name; empty for all.
  std::vector<std::string> outputs;
  bool help = false;
  bool version = false;
};

struct ParseResult {
  std::optional<Options> options;  // empty when the command line is bad
  std::string error;
};

ParseResult ParseOptions(const std::vector<std::string>& args);
// A window id as screensaver hosts write it, in hex (0x...) or decimal.
std::optional<unsigned long> ParseWindowId(const std::string& text);
// The variable that sets a screensaver's cycles, for hosts that pass no
// options (xsecurelock).
inline constexpr const char* kSaverCyclesVariable = "STARBURST_SAVER_CYCLES";
// Takes the window that a screensaver host names in `xscreensaverWindow`
// (XSCREENSAVER_WINDOW, or null): it is drawn into with --root, and where no
// front end is chosen. A screensaver plays as many cycles as --cycles says,
// else `saverCycles` (STARBURST_SAVER_CYCLES, or null), else 214 (as long as
// the drawing), then draws again, for ever. Empty, or the reason a variable
// is not what it must be.
std::string TakeScreensaverWindow(Options& options, const char* xscreensaverWindow,
                                  const char* saverCycles);
std::string UsageText();
std::string VersionText();

}  // namespace starburst
