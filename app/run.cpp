#include "app/run.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "animation/scene.h"
#include "display/signals.h"
#include "frontends/headless.h"
#include "frontends/window/window.h"
#include "frontends/terminal/terminal_frontend.h"
#include "output/atomic_file.h"
#include "output/gif_recorder.h"
#include "output/png_pages.h"

namespace starburst {
namespace {

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return;  // a closed output loses the text, nothing more
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// After a failure on the console: wait for one key, typed after the message.
void HitAnyKey() {
  WriteAll(STDOUT_FILENO, "\r\nHit any key to return to system");
  // A short pause, so a key already on its way is discarded with the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);  // also discards keys typed so far
    char c;
    ssize_t ignored = read(STDIN_FILENO, &c, 1);
    (void)ignored;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  }
  WriteAll(STDOUT_FILENO, "\r\n");
}

}  // namespace

std::unique_ptr<FrontEnd> ChooseFrontEnd(const Options& options) {
  switch (options.frontEnd) {
    case FrontEndChoice::kHeadless:
      return std::make_unique<HeadlessFrontEnd>(isatty(STDIN_FILENO) ? STDIN_FILENO : -1);
    case FrontEndChoice::kWindow:
      return MakeWindowFrontEnd(WindowSettings{options.fullScreen});
    case FrontEndChoice::kTerminal:
      return std::make_unique<TerminalFrontEnd>(TerminalSettings{options.braille});
    case FrontEndChoice::kAuto:
      if (auto window = ReachWindowFrontEnd(WindowSettings{options.fullScreen})) return window;
      if (TerminalUsable()) return std::make_unique<TerminalFrontEnd>(TerminalSettings{options.braille});
      break;
  }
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
  if (options.pagesDir) {
    std::string error;
    if (!EnsureWritableDirectory(*options.pagesDir, &error)) {
      std::fprintf(stderr, "starburst: cannot write the pages: %s\n", error.c_str());
      return 2;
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

  SignalWatch signals;
  std::unique_ptr<FrontEnd> frontEnd = ChooseFrontEnd(options);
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
  Keyboard keyboard(*frontEnd, clock, &signals, isatty(STDIN_FILENO) ? -1 : STDIN_FILENO);
  Scene scene;
  Program program{scene, surface, keyboard,
                  [](std::string_view text) { WriteAll(STDOUT_FILENO, text); }};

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
  return status;
}

}  // namespace starburst
