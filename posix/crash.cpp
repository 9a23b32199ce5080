#include "posix/crash.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace starburst {
namespace {

// The signals whose default action dumps core because the process itself
// went wrong. A signal sent only to end the program (SIGQUIT, SIGXCPU,
// SIGXFSZ) ends it cleanly instead, through the run's signal watch.
constexpr int kCrashes[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
struct sigaction gSaved[std::size(kCrashes)];
bool gInstalled = false;

struct CrashRestore {
  volatile std::sig_atomic_t armed = 0;
  int ttyFd = -1;
  termios mode{};
  int outFd = -1;
  char text[64] = {};
  std::size_t length = 0;
} gTerminal;

// Nine outputs at most are unfinished at once: eight pages and a recording.
constexpr int kSlots = 16;
struct Temporary {
  volatile std::sig_atomic_t used = 0;
  char path[PATH_MAX] = {};
} gTemporaries[kSlots];

// The renames of a set still to do: those from `next` on.
constexpr int kRenames = 16;
struct Rename {
  char from[PATH_MAX] = {};
  char to[PATH_MAX] = {};
};
Rename gRenames[kRenames];
volatile std::sig_atomic_t gRenameCount = 0;
volatile std::sig_atomic_t gRenameNext = 0;

void FinishRenames() {
  for (int i = gRenameNext; i < gRenameCount; ++i) rename(gRenames[i].from, gRenames[i].to);
  gRenameCount = 0;
  gRenameNext = 0;
}

// Removes the unfinished outputs' temporary files and gives the terminal
// back; calls only what is safe in a signal handler.
void Tidy() {
  for (Temporary& t : gTemporaries) {
    if (t.used) unlink(t.path);
  }
  if (gTerminal.armed) {
    gTerminal.armed = 0;
    if (gTerminal.outFd >= 0) {
      ssize_t ignored = write(gTerminal.outFd, gTerminal.text, gTerminal.length);
      (void)ignored;
    }
    tcsetattr(gTerminal.ttyFd, TCSANOW, &gTerminal.mode);
  }
}

extern "C" void OnCrash(int sig, siginfo_t* info, void*) {
  // SA_RESETHAND has put back the default action; SA_NODEFER lets the
  // raise below take effect at once. A signal another process sent (not the
  // kernel, and not this process's own abort) leaves memory sound, so the
  // renames under way can be trusted and finished.
  if (info != nullptr && info->si_code <= 0 && info->si_pid != getpid()) FinishRenames();
  Tidy();
  raise(sig);
}

// A library that ends the process with exit() (Xlib does when a display
// it was not told how to handle is lost) leaves things as tidy as a crash.
extern "C" void OnExit() { Tidy(); }

bool Needed() {
  if (gTerminal.armed || gRenameCount > 0) return true;
  return std::any_of(std::begin(gTemporaries), std::end(gTemporaries),
                     [](const Temporary& t) { return t.used != 0; });
}

// Puts the handlers in place while something needs them, and the ones found
// before back when nothing does.
void Update() {
  static const bool atExit = std::atexit(OnExit) == 0;
  (void)atExit;
  const bool needed = Needed();
  if (needed == gInstalled) return;
  int i = 0;
  if (needed) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = OnCrash;
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_NODEFER;
    for (int sig : kCrashes) sigaction(sig, &sa, &gSaved[i++]);
  } else {
    for (int sig : kCrashes) sigaction(sig, &gSaved[i++], nullptr);
  }
  gInstalled = needed;
}

}  // namespace

void ArmCrashRestore(int ttyFd, const termios& mode, int outFd, const std::string& text) {
  gTerminal.armed = 0;
  gTerminal.ttyFd = ttyFd;
  gTerminal.mode = mode;
  gTerminal.outFd = outFd;
  gTerminal.length = std::min(text.size(), sizeof gTerminal.text);
  std::memcpy(gTerminal.text, text.data(), gTerminal.length);
  gTerminal.armed = 1;
  Update();
}

void DisarmCrashRestore() {
  gTerminal.armed = 0;
  Update();
}

int RemoveOnCrash(const std::string& path) {
  if (path.size() >= sizeof gTemporaries[0].path) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Temporary& t = gTemporaries[i];
    if (t.used) continue;
    std::memcpy(t.path, path.c_str(), path.size() + 1);
    t.used = 1;
    Update();
    return i;
  }
  return -1;
}

void ForgetOnCrash(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  gTemporaries[slot].used = 0;
  Update();
}

RenamesToFinish::~RenamesToFinish() {
  gRenameCount = 0;
  gRenameNext = 0;
  Update();
}

bool RenamesToFinish::Add(const std::string& from, const std::string& to) {
  const int i = gRenameCount;
  if (!whole_ || i >= kRenames || from.size() >= sizeof gRenames[i].from ||
      to.size() >= sizeof gRenames[i].to) {
    // A set that cannot be kept whole is not finished at all: Done would
    // count past the renames kept.
    whole_ = false;
    gRenameCount = 0;
    gRenameNext = 0;
    Update();
    return false;
  }
  std::memcpy(gRenames[i].from, from.c_str(), from.size() + 1);
  std::memcpy(gRenames[i].to, to.c_str(), to.size() + 1);
  gRenameCount = i + 1;
  Update();
  return true;
}

void RenamesToFinish::Done() {
  if (gRenameNext < gRenameCount) gRenameNext = gRenameNext + 1;
}

}  // namespace starburst
