#include "posix/terminal_session.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "posix/descriptors.h"
#include "posix/crash.h"

namespace starburst {
namespace {

// How long giving back waits for a slow terminal to take the last bytes; a
// terminal that is gone fails the write at once.
constexpr int kLeaveBudgetMs = 3000;

}  // namespace

bool TerminalUsable() {
  // A terminal that announces itself as dumb cannot move its cursor.
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) == 1 && !(term != nullptr && std::string_view(term) == "dumb");
}

bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

BackgroundWrites::BackgroundWrites() {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &saved_);
}

BackgroundWrites::~BackgroundWrites() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

TerminalSession::TerminalSession(int ttyFd, Input input, int outFd, std::string leaveText)
    : ttyFd_(ttyFd), input_(input), outFd_(outFd), leaveText_(std::move(leaveText)) {
  if (ttyFd_ < 0 || tcgetattr(ttyFd_, &savedMode_) != 0) return;
  saved_ = true;
  Take();
}

TerminalSession::~TerminalSession() { End(); }

void TerminalSession::Take() {
  termios raw = savedMode_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = input_ == Input::kWait ? 1 : 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(ttyFd_, TCSANOW, &raw);
  ArmCrashRestore(ttyFd_, savedMode_, outFd_, leaveText_);
  active_ = true;
  away_ = false;
}

void TerminalSession::GiveBack() {
  if (!active_) return;
  DisarmCrashRestore();
  // Ending in the background, after a stop that could not be caught: the
  // screen is still ours and is left, but the modes are the foreground's.
  BackgroundWrites allowed;
  if (outFd_ >= 0 && !leaveText_.empty()) WriteAll(outFd_, leaveText_, kLeaveBudgetMs);
  if (InForeground(ttyFd_)) tcsetattr(ttyFd_, TCSANOW, &savedMode_);
  active_ = false;
  away_ = false;
}

void TerminalSession::Suspend() {
  if (Showing()) GiveBack();
}

TerminalSession::Resumed TerminalSession::Resume() {
  if (!saved_ || !InForeground(ttyFd_)) {
    // The shell has the terminal: its modes stand, and a crash meanwhile
    // must not set ours over them.
    if (active_ && !away_) DisarmCrashRestore();
    away_ = active_;
    return Resumed::kAway;
  }
  const bool kept = active_;
  // After an uncaught stop the shell may have set its own modes: set ours
  // again, from the modes found at the start.
  Take();
  return kept ? Resumed::kRetaken : Resumed::kTaken;
}

void TerminalSession::End() {
  GiveBack();
  saved_ = false;
}

}  // namespace starburst
