#include "app/choose.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "app/modules.h"
#include "frontends/seam.h"
#include "frontends/headless/headless.h"
#include "posix/terminal_session.h"

namespace starburst {
namespace {

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Says on one line why the front end cannot take the screen, before the
// failure line: "starburst: no window: ..." or "starburst: no terminal: ...".
class Explained final : public HostedFrontEnd {
 public:
  // `why`, when given, replaces the reason Open gives.
  Explained(std::unique_ptr<HostedFrontEnd> inner, std::string what, std::string why = {})
      : inner_(std::move(inner)), what_(std::move(what)), why_(std::move(why)) {}
  void WatchStop(int wakeFd) override { inner_->WatchStop(wakeFd); }
  void NewRun() override { inner_->NewRun(); }
  void ClearText() override { inner_->ClearText(); }
  void Open() override {
    try {
      inner_->Open();
    } catch (const DisplayUnavailable& e) {
      std::fprintf(stderr, "starburst: %s: %s\n", what_.c_str(),
                   why_.empty() ? e.what() : why_.c_str());
      throw;
    }
  }
  void Show(const ScreenView& screen) override { inner_->Show(screen); }
  void Sync(const Poll& poll, KeyBuffer& keys) override { inner_->Sync(poll, keys); }
  void AwaitReadable(int fd) override { inner_->AwaitReadable(fd); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<HostedFrontEnd> inner_;
  std::string what_, why_;
};

// The module; when it cannot be loaded, one line says why.
const starburst_front_end_table* Module(ModuleName name) {
  std::string error;
  const starburst_front_end_table* module = LoadModule(name, &error);
  if (module == nullptr) {
    std::fprintf(stderr, "starburst: cannot load the %s module: %s\n", ModuleLabel(name),
                 error.c_str());
  }
  return module;
}

// The module's front end, or null when the module cannot be loaded (said
// already, `error` left empty) or, with `reach`, cannot show the screen where
// the program runs (the reason in `error`).
std::unique_ptr<HostedFrontEnd> FromModule(ModuleName name, const FrontEndSettings& settings,
                                     bool reach, std::string* error) {
  error->clear();
  const starburst_front_end_table* module = Module(name);
  if (module == nullptr) return nullptr;
  const seam::ExportedSettings given(settings);
  starburst_outcome outcome{};
  starburst_front_end* made =
      reach ? module->reach(&given.c, &outcome) : module->make(&given.c, &outcome);
  if (made == nullptr) {
    if (outcome.kind != STARBURST_DISPLAY_UNAVAILABLE) seam::Rethrow(outcome);
    *error = outcome.reason != nullptr ? outcome.reason : "";
    return nullptr;
  }
  return std::make_unique<Explained>(seam::Import(*module, made),
                                     std::string("no ") + ModuleLabel(name));
}

// The default choice: the front ends in the registry's order, each where it
// can be expected to show the screen, and what is said where it cannot.
struct DefaultTry {
  ModuleName name;
  bool (*here)();
  const char* notHere;
};
const DefaultTry kDefaultOrder[] = {
    {ModuleName::kWindow, [] { return Named("DISPLAY") || Named("WAYLAND_DISPLAY"); },
     "no display is named (DISPLAY, WAYLAND_DISPLAY)"},
    {ModuleName::kTerminal, TerminalUsable, kTerminalUnusable},
};
static_assert(std::size(kDefaultOrder) == kFrontEndModules,
              "every front end of the registry has its place in the default choice");

}  // namespace

std::unique_ptr<HostedFrontEnd> ChooseFrontEnd(const Options& options, bool keyScript) {
  FrontEndSettings settings;
#define STARBURST_FRONT_END_FLAG(Name, option, field, c_field) settings.field = options.field;
#include "frontends/front_end_flags.def"
#undef STARBURST_FRONT_END_FLAG
  settings.foreignWindow = options.frontEnd == FrontEndChoice::kForeignWindow;
  settings.windowId = options.windowId.value_or(0);
  settings.quietScreen = options.quietScreen;
  settings.screenshotScale = options.scale.fourThirds;
  // On Wayland a screensaver with no window given covers the outputs from
  // their overlay layer: no X window there can be seen.
  if (options.frontEnd == FrontEndChoice::kWallpaper) {
    settings.layer = 1;
    settings.outputs = options.outputs;
  } else if (options.frontEnd == FrontEndChoice::kForeignWindow && !options.windowId &&
             Named("WAYLAND_DISPLAY")) {
    settings.layer = 2;
  }
  std::unique_ptr<HostedFrontEnd> chosen;
  // Why the front end tried last cannot show the screen; empty once said.
  std::string what, why;
  switch (options.frontEnd) {
    case FrontEndChoice::kHeadless: {
      using Wait = HeadlessFrontEnd::PlaybackWait;
      if (keyScript || isatty(STDIN_FILENO) != 1) {
        auto headless = std::make_unique<HeadlessFrontEnd>(-1, nullptr);
        // With no key source only a signal, or the end of the cycles, ends
        // the playback.
        headless->SetPlaybackWait(keyScript || options.cycles > 0 ? Wait::kNothing : Wait::kStop);
        return headless;
      }
      // A terminal sends the arrows as sequences of bytes: its key decoder
      // lives in the terminal module. Without it each byte is a key.
      const starburst_front_end_table* terminal =
          ModuleBuilt(ModuleName::kTerminal) ? Module(ModuleName::kTerminal) : nullptr;
      std::unique_ptr<TerminalKeys> keys;
      if (terminal != nullptr && terminal->make_keys != nullptr) {
        starburst_outcome outcome{};
        starburst_key_decoder* made = terminal->make_keys(&outcome);
        if (made == nullptr) seam::Rethrow(outcome);
        keys = seam::ImportKeys(*terminal, made);
      }
      auto headless = std::make_unique<HeadlessFrontEnd>(STDIN_FILENO, std::move(keys));
      if (options.cycles > 0) headless->SetPlaybackWait(Wait::kNothing);
      return headless;
    }
    // The window draws into another's window and on the wallpaper as well.
    case FrontEndChoice::kForeignWindow:
    case FrontEndChoice::kWallpaper:
      chosen = FromModule(ModuleName::kWindow, settings, false, &why);
      break;
#define STARBURST_FRONT_END(Name, name, BUILT)                      \
  case FrontEndChoice::k##Name:                                     \
    chosen = FromModule(ModuleName::k##Name, settings, false, &why); \
    break;
#include "frontends/front_ends.def"
#undef STARBURST_FRONT_END
    case FrontEndChoice::kAuto:
      what = "no display";
      for (const DefaultTry& t : kDefaultOrder) {
        if (!why.empty()) why += ", and ";
        why += ModuleBuilt(t.name) ? t.notHere
                                   : std::string("this program was built without the ") +
                                         ModuleLabel(t.name);
      }
      // Each is tried only where it can show the screen; a front end left
      // out of the build is passed over without a word.
      for (const DefaultTry& t : kDefaultOrder) {
        if (chosen || !ModuleBuilt(t.name) || !t.here()) continue;
        what = std::string("no ") + ModuleLabel(t.name);
        chosen = FromModule(t.name, settings, true, &why);
      }
      break;
  }
  if (chosen) return chosen;
  if (why.empty()) return std::make_unique<NoDisplayFrontEnd>();
  return std::make_unique<Explained>(std::make_unique<NoDisplayFrontEnd>(), what, why);
}

}  // namespace starburst
