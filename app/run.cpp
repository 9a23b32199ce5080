#include "app/run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <new>
#include <optional>
#include <thread>

#include "app/choose.h"
#include "app/modules.h"
#include "frontends/host/sampling.h"
#include "machine/animation/machine.h"
#include "output/atomic_file.h"
#include "output/folders.h"
#include "output/recordings.h"
#include "output/png_pages.h"
#include "posix/descriptors.h"
#include "posix/fd_input.h"
#include "posix/huge_memory.h"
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

// Standard input is a key script where it is a pipe, a regular file or a
// socket; a terminal, /dev/null or another device is not, so a launcher's
// /dev/null leaves the keys to the window or the terminal.
bool IsKeyScript(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode);
}

// Stands in front of the real front end across the runs that --again
// starts: the screen is taken once and given back once, and each run's
// machine time goes on from where the run before ended, so the pace and a
// recording run on without a break.
class Continuing final : public Relay {
 public:
  using Relay::Relay;
  void ClearText() override {
    if (!opened_) Relay::ClearText();
  }
  void Open() override {
    if (opened_) return;
    Relay::Open();
    opened_ = true;
  }
  void Show(const ScreenView& screen) override {
    Relay::Show(ScreenView{screen.source, screen.palette, screen.at + offset_});
  }
  void Sync(const Poll& poll, KeyBuffer& keys) override {
    Relay::Sync(Poll{poll.now + offset_, poll.phase}, keys);
  }
  void Close() override {}
  // The run that ended reached `reached` of its own machine time; the next
  // one counts its cycles, progress and captions afresh.
  void NextRun(MachineTime reached) {
    offset_ += reached;
    Relay::NewRun();
  }
  void Finish() { Relay::Close(); }

 private:
  bool opened_ = false;
  MachineTime offset_ = 0;
};

// What an allocation that failed says, with the limit that made it fail.
std::string OutOfMemory() {
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) {
    return "out of memory";
  }
  return "out of memory (the address space is limited to " + std::to_string(space.rlim_cur >> 10) +
         " KiB: ulimit -v)";
}

}  // namespace

std::string FailureText(const SurfaceFailure& failure) {
  return "\r\n" + FailureLine(failure) + "\r\n";
}

int Run(const Options& options) {
  // First, so that no signal can come between a temporary file and its
  // removal. A screensaver's host asks for a fresh start with SIGUSR1
  // (xsecurelock does when its password prompt closes).
  const bool saver = options.frontEnd == FrontEndChoice::kForeignWindow;
  constexpr int kSaverReset = SIGUSR1;
  SignalWatch signals(saver ? kSaverReset : 0);
  // Every output and input is checked before anything is made, so that a
  // refused run leaves nothing behind.
  std::vector<std::string> madeLater;  // folders made once every check passed
  if (options.pagesDir) {
    std::string error;
    if (!CheckPagesDirectory(*options.pagesDir, &madeLater, &error)) {
      std::fprintf(stderr, "starburst: cannot write the pages: %s\n", error.c_str());
      return 2;
    }
    for (const RecordingTarget& target : options.recordings) {
      const OutputId recording = IdentifyOutput(target.file);
      for (int i = 0; i < kPageCount; ++i) {
        if (!SameOutput(recording, IdentifyOutput(PagePath(*options.pagesDir, i)))) continue;
        std::fprintf(stderr, "starburst: the recording %s would overwrite a page\n",
                     Shown(target.file).c_str());
        return 2;
      }
    }
  }
  const RecordingPlan plan{options.recordings, options.fps, options.framesDir, options.scale,
                           options.fromFirstDot};
  {
    std::string error;
    if (!CheckRecordings(plan, LoadRecordingModule, &madeLater, &error)) {
      std::fprintf(stderr, "starburst: %s\n", error.c_str());
      return 2;
    }
  }

  // The key script: the file --keys names, else standard input where it is
  // a pipe, a regular file or a socket. A screensaver or a wallpaper reads
  // no keys at all: its host may leave anything on standard input.
  int keyFd = -1;
  if (options.frontEnd == FrontEndChoice::kForeignWindow ||
      options.frontEnd == FrontEndChoice::kWallpaper) {
  } else if (options.keysFile && *options.keysFile != "-") {
    int code = 0;
    keyFd = OpenKeyFile(*options.keysFile, &code);
    if (keyFd < 0) {
      std::fprintf(stderr, "starburst: cannot read the keys: %s\n",
                   Reason(*options.keysFile, code).c_str());
      return 2;
    }
  } else if (options.keysFile || IsKeyScript(STDIN_FILENO)) {
    keyFd = STDIN_FILENO;
  }

  // Only now is anything made: the pages' folder, while the descriptors it
  // takes on its way are still free, then the frames' folder and the
  // recordings' temporary files.
  std::vector<std::unique_ptr<Recorder>> recorders;
  {
    std::string error;
    if (options.pagesDir && !MakeFolder(*options.pagesDir, &error)) {
      std::fprintf(stderr, "starburst: cannot write the pages: %s\n", error.c_str());
      return 2;
    }
    if (!OpenRecorders(plan, LoadRecordingModule, recorders, &error)) {
      std::fprintf(stderr, "starburst: %s\n", error.c_str());
      return 2;
    }
  }

  std::unique_ptr<HostedFrontEnd> shown = ChooseFrontEnd(options, keyFd >= 0);
  // The machine's wait for redirected input is the showing front end's.
  HostedFrontEnd& waits = *shown;
  waits.WatchStop(signals.WakeFd());
  std::unique_ptr<FrontEnd> frontEnd = std::move(shown);
  RecordingFrontEnd* recorder = nullptr;
  auto record = [&] {
    if (recorders.empty()) return;
    auto wrapped =
        std::make_unique<RecordingFrontEnd>(std::move(frontEnd), std::move(recorders));
    recorder = wrapped.get();
    frontEnd = std::move(wrapped);
  };
  if (options.calm) {
    // The recordings keep what the calm screen shows, so that a shared
    // recording spares its viewers the flicker too.
    record();
    frontEnd = std::make_unique<CalmFrontEnd>(std::move(frontEnd));
  }
  if (options.cycles > 0) {
    frontEnd = std::make_unique<CyclesFrontEnd>(std::move(frontEnd), options.cycles);
  }
  record();
  auto continuing = std::make_unique<Continuing>(std::move(frontEnd));
  std::optional<FdByteInput> input;
  if (keyFd >= 0) input.emplace(keyFd);
  const auto awaitInput = [&] { waits.AwaitReadable(input->Fd()); };
  // With --again each run is a new machine. The one before stays through
  // the next run, so a front end never looks at a screen that is gone.
  HugePtr<Machine> previous, machine;
  RunEnding ending;
  bool first = true;
  for (;;) {
    previous = std::move(machine);
    // On huge pages: its pages of pixels are then one fault, not 128, and
    // the dots all over them miss the address cache far less.
    MachineConfig config;
    config.stop = &signals;
    config.input = input ? &*input : nullptr;
    config.writeText = [&first](std::string_view text) {
      // Only the first run writes before the screen.
      if (first) WriteAll(STDOUT_FILENO, text);
    };
    config.keepEveryPress = options.everyKey;
    try {
      machine = MakeHuge<Machine>(*continuing, std::move(config));
    } catch (const std::bad_alloc&) {
      // The run before, if any, holds the screen the outputs show.
      machine = std::move(previous);
      ending = RunEnding{1, false, std::nullopt, true};
      break;
    }
    ending = machine->Run(awaitInput);
    first = false;
    const bool reset = signals.TakeReset() && signals.Pending() == 0 &&
                       ending.status == 128 + kSaverReset && !ending.byProgram;
    if (!reset && (!options.again || !ending.byProgram || signals.Pending() != 0)) break;
    continuing->NextRun(machine->Clock().Now());
  }
  try {
    continuing->Finish();
  } catch (const std::bad_alloc&) {
    ending.outOfMemory = true;
    if (ending.status == 0) ending.status = 1;
  }
  int status = ending.status;
  const std::optional<SurfaceFailure>& failure = ending.failure;
  if (ending.outOfMemory) std::fprintf(stderr, "starburst: %s\n", OutOfMemory().c_str());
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
    // A screensaver reads no keys, so it waits for none.
    if (!saver && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) HitAnyKey();
  }
  if (options.pagesDir) {
    std::string error;
    bool written = false;
    if (machine == nullptr) {
      error = "nothing was drawn";
    } else {
      try {
        written = WriteAllPages(*options.pagesDir, machine->Screen(), options.scale, &error);
      } catch (const std::bad_alloc&) {
        error = OutOfMemory();
      }
    }
    if (!written) {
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
