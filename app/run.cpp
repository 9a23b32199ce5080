#include "app/run.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/modules.h"
#include "frontends/headless/headless.h"
#include "machine/animation/animation.h"
#include "output/atomic_file.h"
#include "output/gif_recorder.h"
#include "output/png_pages.h"
#include "posix/descriptors.h"
#include "posix/fd_input.h"
#include "posix/signals.h"
#include "posix/terminal_session.h"

namespace starburst {
namespace {

// After a failure on the console: wait for one key, typed after the message.
void HitAnyKey() {
  WriteAll(STDOUT_FILENO, "\r\nHit any key to return to system");
  // A short pause, so a key already on its way is discarded with the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    TerminalSession session(STDIN_FILENO, TerminalSession::Input::kWait);
    if (session.Active()) {
      tcflush(STDIN_FILENO, TCIFLUSH);  // keys typed so far
      char c;
      ssize_t ignored = read(STDIN_FILENO, &c, 1);
      (void)ignored;
    }
  }
  WriteAll(STDOUT_FILENO, "\r\n");
}

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// The module; when it cannot be loaded, one line says why.
const FrontEndModule* Module(ModuleName name) {
  std::string why;
  const FrontEndModule* module = LoadModule(name, why);
  if (module == nullptr) {
    std::fprintf(stderr, "starburst: cannot load the %s module: %s\n", ModuleLabel(name),
                 why.c_str());
  }
  return module;
}

// The module's front end, or null when the module cannot be loaded or, with
// `reach`, cannot show the screen where the program runs.
std::unique_ptr<FrontEnd> FromModule(ModuleName name, const FrontEndSettings& settings,
                                     bool reach) {
  const FrontEndModule* module = Module(name);
  if (module == nullptr) return nullptr;
  if (!reach) return module->make(settings);
  std::string why;
  return module->reach(settings, why);
}

}  // namespace

std::unique_ptr<FrontEnd> ChooseFrontEnd(const Options& options) {
  const FrontEndSettings settings{options.fullScreen, options.braille};
  std::unique_ptr<FrontEnd> chosen;
  switch (options.frontEnd) {
    case FrontEndChoice::kHeadless: {
      if (isatty(STDIN_FILENO) != 1) return std::make_unique<HeadlessFrontEnd>(-1, nullptr);
      // A terminal sends the arrows as sequences of bytes: its key decoder
      // lives in the terminal module. Without it each byte is a key.
      const FrontEndModule* terminal =
          ModuleBuilt(ModuleName::kTerminal) ? Module(ModuleName::kTerminal) : nullptr;
      std::unique_ptr<TerminalKeys> keys;
      if (terminal != nullptr && terminal->makeKeys != nullptr) keys = terminal->makeKeys();
      return std::make_unique<HeadlessFrontEnd>(STDIN_FILENO, std::move(keys));
    }
    case FrontEndChoice::kWindow:
      chosen = FromModule(ModuleName::kWindow, settings, false);
      break;
    case FrontEndChoice::kTerminal:
      chosen = FromModule(ModuleName::kTerminal, settings, false);
      break;
    case FrontEndChoice::kAuto:
      // A front end left out of the build is passed over without a word.
      if (ModuleBuilt(ModuleName::kWindow) && (Named("DISPLAY") || Named("WAYLAND_DISPLAY"))) {
        chosen = FromModule(ModuleName::kWindow, settings, true);
      }
      if (!chosen && ModuleBuilt(ModuleName::kTerminal) && TerminalUsable()) {
        chosen = FromModule(ModuleName::kTerminal, settings, true);
      }
      break;
  }
  if (chosen) return chosen;
  return std::make_unique<NoDisplayFrontEnd>();
}

std::string FailureText(const SurfaceFailure& failure) {
  // The location names the module, padded to eight characters, and the
  // failing call: the operation's number as the segment and the count of
  // its calls as the offset.
  char location[64];
  std::snprintf(location, sizeof location, " in module %-8s at address %04X:%04X", "surface",
                static_cast<unsigned>(failure.operation), static_cast<unsigned>(failure.call));
  return std::string("\r\nIllegal function call") + location + "\r\n";
}

int Run(const Options& options) {
  // First, so that no signal can come between a temporary file and its
  // removal.
  SignalWatch signals;
  if (options.pagesDir) {
    std::string error;
    if (!CheckPagesDirectory(*options.pagesDir, &error)) {
      std::fprintf(stderr, "starburst: cannot write the pages: %s\n", error.c_str());
      return 2;
    }
    if (options.gifPath) {
      const std::string gif = OutputIdentity(*options.gifPath);
      for (int i = 0; i < kPageCount; ++i) {
        if (gif != OutputIdentity(PagePath(*options.pagesDir, i))) continue;
        std::fprintf(stderr, "starburst: the recording %s would overwrite a page\n",
                     options.gifPath->c_str());
        return 2;
      }
    }
  }

  const PixelScale scale = options.aspect ? kAspectScale : PixelScale{};
  std::unique_ptr<GifWriter> gif;
  if (options.gifPath) {
    gif = std::make_unique<GifWriter>();
    std::string error;
    if (!gif->Open(*options.gifPath, scale, &error)) {
      std::fprintf(stderr, "starburst: cannot write the recording: %s\n", error.c_str());
      return 2;
    }
  }

  std::unique_ptr<FrontEnd> frontEnd = ChooseFrontEnd(options);
  auto* headless = dynamic_cast<HeadlessFrontEnd*>(frontEnd.get());
  RecordingFrontEnd* recorder = nullptr;
  if (gif) {
    auto wrapped = std::make_unique<RecordingFrontEnd>(std::move(frontEnd), std::move(gif),
                                                       options.gifFps);
    recorder = wrapped.get();
    frontEnd = std::move(wrapped);
  }
  MachineClock clock;
  Surface surface(*frontEnd, clock);
  // Redirected input replaces the keyboard, one byte a poll.
  std::optional<FdByteInput> input;
  if (isatty(STDIN_FILENO) != 1) input.emplace(STDIN_FILENO, *frontEnd);
  Keyboard keyboard(*frontEnd, clock, signals.Notice(), input ? &*input : nullptr);
  Scene scene;
  Program program{scene, surface, keyboard,
                  [](std::string_view text) { WriteAll(STDOUT_FILENO, text); }};
  if (headless != nullptr) headless->FollowFrames(&program.frameAdvances);

  int status = 0;
  std::optional<SurfaceFailure> failure;
  try {
    RunScript(program);
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const SurfaceFailure& f) {
    failure = f;
    status = 1;
  }
  frontEnd->Close();
  if (input && !input->Error().empty()) {
    std::fprintf(stderr, "starburst: cannot read standard input: %s\n", input->Error().c_str());
  }
  if (recorder != nullptr && !recorder->Failure().empty()) {
    std::fprintf(stderr, "starburst: cannot write the recording: %s\n",
                 recorder->Failure().c_str());
    if (status == 0) status = 1;
  }

  if (failure) {
    WriteAll(STDOUT_FILENO, FailureText(*failure));
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) HitAnyKey();
  }
  if (options.pagesDir) {
    std::string error;
    if (!WriteAllPages(*options.pagesDir, surface, scale, &error)) {
      std::fprintf(stderr, "starburst: cannot write the pages: %s\n", error.c_str());
      if (status == 0) status = 1;
    }
  }
  // A signal that came while the outputs were written still ends the
  // program as that signal does.
  if (status == 0 && signals.Pending() != 0) status = 128 + signals.Pending();
  return status;
}

}  // namespace starburst
