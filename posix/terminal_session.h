// A terminal taken into a raw mode, and given back exactly as it was: when the
// session ends, and when the process dies of a crash while it runs.
#pragma once

#include <termios.h>

#include <string>

namespace starburst {

// The terminal suits a full-screen picture: standard output is a terminal
// that is not announced as dumb. `--terminal` needs only the terminal.
bool TerminalUsable();
// Why the terminal cannot show the picture when TerminalUsable says no.
inline constexpr char kTerminalUnusable[] =
    "standard output is not a terminal that can move its cursor";

class TerminalSession {
 public:
  enum class Input {
    kPoll,  // a read returns at once, with or without a byte
    kWait,  // a read waits for one byte
  };

  // Takes `ttyFd` into raw mode: no echo, no line editing, and no signal
  // keys, so Ctrl+C, Ctrl+Z and Ctrl+\ are ordinary keys; CR stays CR so that
  // Enter reads as 13. `leaveText` is written to `outFd` before the modes are
  // given back, also by the crash handler; a slow terminal is waited for a
  // few seconds. Does nothing when `ttyFd` is no terminal. No descriptor's
  // flags change: they are shared with every process on the terminal.
  TerminalSession(int ttyFd, Input input, int outFd = -1, std::string leaveText = "");
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The terminal was taken.
  bool Active() const { return active_; }
  // Gives the terminal back for a while (a stop), and takes it again.
  void Suspend();
  void Resume();
  // Gives the terminal back for good; safe to call more than once.
  void End();

 private:
  void Take();
  void GiveBack();

  int ttyFd_;
  Input input_;
  int outFd_;
  std::string leaveText_;
  bool saved_ = false;
  bool active_ = false;
  termios savedMode_{};
};

}  // namespace starburst
