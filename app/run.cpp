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
#include "output/recordings.h"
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

// Says on one line why the front end cannot take the screen, before the
// failure line: "starburst: no window: ..." or "starburst: no terminal: ...".
class Explained final : public FrontEnd {
 public:
  // `why`, when given, replaces the reason Open gives.
  Explained(std::unique_ptr<FrontEnd> inner, std::string what, std::string why = {})
      : inner_(std::move(inner)), what_(std::move(what)), why_(std::move(why)) {}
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
  void Sync(MachineTime now, KeyBuffer& keys, int wakeFd) override {
    inner_->Sync(now, keys, wakeFd);
  }
  void AwaitReadable(int fd, int wakeFd) override { inner_->AwaitReadable(fd, wakeFd); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<FrontEnd> inner_;
  std::string what_, why_;
};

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

// The module's front end, or null when the module cannot be loaded (said
// already, `why` left empty) or, with `reach`, cannot show the screen where
// the program runs (the reason in `why`).
std::unique_ptr<FrontEnd> FromModule(ModuleName name, const FrontEndSettings& settings,
                                     bool reach, std::string& why) {
  why.clear();
  const FrontEndModule* module = Module(name);
  if (module == nullptr) return nullptr;
  std::unique_ptr<FrontEnd> made = reach ? module->reach(settings, why) : module->make(settings);
  if (!made) return nullptr;
  return std::make_unique<Explained>(std::move(made), std::string("no ") + ModuleLabel(name));
}

}  // namespace

std::unique_ptr<FrontEnd> ChooseFrontEnd(const Options& options) {
  const FrontEndSettings settings{options.fullScreen, options.braille};
  std::unique_ptr<FrontEnd> chosen;
  // Why the front end tried last cannot show the screen; empty once said.
  std::string what, why;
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
      chosen = FromModule(ModuleName::kWindow, settings, false, why);
      break;
    case FrontEndChoice::kTerminal:
      chosen = FromModule(ModuleName::kTerminal, settings, false, why);
      break;
    case FrontEndChoice::kAuto:
      what = "no display";
      why = std::string(ModuleBuilt(ModuleName::kWindow)
                            ? "no display is named (DISPLAY, WAYLAND_DISPLAY)"
                            : "this program was built without the window") +
            ", and " +
            (ModuleBuilt(ModuleName::kTerminal)
                 ? "standard output is not a terminal that can move its cursor"
                 : "this program was built without the terminal");
      // A front end left out of the build is passed over without a word.
      if (ModuleBuilt(ModuleName::kWindow) && (Named("DISPLAY") || Named("WAYLAND_DISPLAY"))) {
        what = "no window";
        chosen = FromModule(ModuleName::kWindow, settings, true, why);
      }
      // The terminal is tried only where it can show the screen.
      if (!chosen && ModuleBuilt(ModuleName::kTerminal) && TerminalUsable()) {
        what = "no terminal";
        chosen = FromModule(ModuleName::kTerminal, settings, true, why);
      }
      break;
  }
  if (chosen) return chosen;
  if (why.empty()) return std::make_unique<NoDisplayFrontEnd>();
  return std::make_unique<Explained>(std::make_unique<NoDisplayFrontEnd>(), what, why);
}

std::string FailureText(const SurfaceFailure& failure) {
  return "\r\n" + FailureLine(failure) + "\r\n";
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
    if (options.recordPath) {
      const std::string gif = OutputIdentity(*options.recordPath);
      for (int i = 0; i < kPageCount; ++i) {
        if (gif != OutputIdentity(PagePath(*options.pagesDir, i))) continue;
        std::fprintf(stderr, "starburst: the recording %s would overwrite a page\n",
                     options.recordPath->c_str());
        return 2;
      }
    }
  }

  const PixelScale scale = options.scale;
  std::vector<std::unique_ptr<Recorder>> recorders;
  {
    const RecordingPlan plan{options.recordPath, options.recordFormat, options.gifFps,
                             options.framesDir, scale};
    std::string error;
    if (!OpenRecorders(plan, recorders, &error)) {
      std::fprintf(stderr, "starburst: %s\n", error.c_str());
      return 2;
    }
  }

  std::unique_ptr<FrontEnd> frontEnd = ChooseFrontEnd(options);
  auto* headless = dynamic_cast<HeadlessFrontEnd*>(frontEnd.get());
  RecordingFrontEnd* recorder = nullptr;
  if (!recorders.empty()) {
    auto wrapped =
        std::make_unique<RecordingFrontEnd>(std::move(frontEnd), std::move(recorders));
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
  if (recorder != nullptr) {
    for (const std::string& failure : recorder->Failures()) {
      std::fprintf(stderr, "starburst: %s\n", failure.c_str());
      if (status == 0) status = 1;
    }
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
