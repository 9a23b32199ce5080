// The C++ on either side of a front-end module's plain C table (module.h): a
// module turns the front ends and the key decoder it makes into handles and
// its exceptions into outcomes; the program turns a handle back into a
// HostedFrontEnd or TerminalKeys that throws what the outcome says. Each side
// compiles this with its own C++ library, so the two never meet.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/module.h"
#include "frontends/hosted.h"

namespace starburst {

struct FrontEndSettings {
  // Each front end's own switches (fullScreen: the window starts full
  // screen; braille: the terminal keeps braille where it could show images;
  // blocks: it draws block characters, never images).
#define STARBURST_FRONT_END_FLAG(Name, option, field, c_field) bool field = false;
#include "frontends/front_end_flags.def"
#undef STARBURST_FRONT_END_FLAG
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

namespace seam {

// The module's side. What a module makes: the front end, or null with the
// reason in `error` (reach only).
struct Makers {
  std::unique_ptr<HostedFrontEnd> (*make)(const FrontEndSettings& settings);
  std::unique_ptr<HostedFrontEnd> (*reach)(const FrontEndSettings& settings, std::string* error);
  std::unique_ptr<TerminalKeys> (*makeKeys)();  // null: the module has no decoder
};

// The table of a module whose makers are `M`.
template <const Makers& M>
starburst_front_end_table Table();

// The program's side: the front end or the decoder behind a handle of
// `table`, which they destroy in the end.
std::unique_ptr<HostedFrontEnd> Import(const starburst_front_end_table& table,
                                 starburst_front_end* handle);
std::unique_ptr<TerminalKeys> ImportKeys(const starburst_front_end_table& table,
                                         starburst_key_decoder* handle);
// The settings as the table takes them, which point into `settings`.
struct ExportedSettings {
  explicit ExportedSettings(const FrontEndSettings& settings);
  ExportedSettings(const ExportedSettings&) = delete;  // `c` points into it
  ExportedSettings& operator=(const ExportedSettings&) = delete;
  std::vector<const char*> outputs;
  starburst_front_end_settings c;
};
// Throws what the outcome of a call says, if anything: ProgramEnd,
// DisplayUnavailable, std::bad_alloc or std::runtime_error.
void Rethrow(const starburst_outcome& outcome);

// What the module's side is made of.
namespace detail {
FrontEndSettings SettingsOf(const starburst_front_end_settings* settings);
starburst_front_end* Wrap(std::unique_ptr<HostedFrontEnd> made);
starburst_key_decoder* WrapKeys(std::unique_ptr<TerminalKeys> made);
// Runs `call`, turning what it throws into `outcome`; false when it threw.
template <typename Call>
bool Guarded(starburst_outcome* outcome, Call&& call);
void Caught(starburst_outcome* outcome);
void Unavailable(starburst_outcome* outcome, const std::string& reason);
extern const starburst_front_end_table kShared;
}  // namespace detail

template <typename Call>
bool detail::Guarded(starburst_outcome* outcome, Call&& call) {
  *outcome = starburst_outcome{STARBURST_DONE, 0, 0, nullptr};
  try {
    call();
    return true;
  } catch (...) {
    Caught(outcome);
    return false;
  }
}

template <const Makers& M>
starburst_front_end_table Table() {
  starburst_front_end_table table = detail::kShared;
  table.make = [](const starburst_front_end_settings* settings,
                  starburst_outcome* outcome) -> starburst_front_end* {
    starburst_front_end* made = nullptr;
    detail::Guarded(outcome, [&] { made = detail::Wrap(M.make(detail::SettingsOf(settings))); });
    return made;
  };
  table.reach = [](const starburst_front_end_settings* settings,
                   starburst_outcome* outcome) -> starburst_front_end* {
    starburst_front_end* made = nullptr;
    std::string error;
    if (!detail::Guarded(outcome, [&] {
          made = detail::Wrap(M.reach(detail::SettingsOf(settings), &error));
        })) {
      return nullptr;
    }
    if (made == nullptr) detail::Unavailable(outcome, error);
    return made;
  };
  if (M.makeKeys != nullptr) {
    table.make_keys = [](starburst_outcome* outcome) -> starburst_key_decoder* {
      starburst_key_decoder* made = nullptr;
      detail::Guarded(outcome, [&] { made = detail::WrapKeys(M.makeKeys()); });
      return made;
    };
  }
  return table;
}

}  // namespace seam
}  // namespace starburst
