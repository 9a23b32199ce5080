#include "app/run.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "app/choose.h"
#include "machine/animation/machine.h"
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

}  // namespace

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
  RecordingFrontEnd* recorder = nullptr;
  if (gif) {
    auto wrapped = std::make_unique<RecordingFrontEnd>(std::move(frontEnd), std::move(gif),
                                                       options.gifFps);
    recorder = wrapped.get();
    frontEnd = std::move(wrapped);
  }
  // Redirected input replaces the keyboard, one byte a poll.
  std::optional<FdByteInput> input;
  if (isatty(STDIN_FILENO) != 1) input.emplace(STDIN_FILENO, *frontEnd);
  Machine machine(*frontEnd, signals.Notice(), input ? &*input : nullptr,
                  [](std::string_view text) { WriteAll(STDOUT_FILENO, text); });
  const RunEnding ending = machine.Run();
  int status = ending.status;
  const std::optional<SurfaceFailure>& failure = ending.failure;
  if (ending.outOfMemory) std::fprintf(stderr, "starburst: out of memory\n");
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
    if (!WriteAllPages(*options.pagesDir, machine.Screen(), scale, &error)) {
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
