// A terminal taken into a raw mode, and given back exactly as it was: when the
// session ends, and when the process dies of a crash while it runs.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

namespace starburst {

// The terminal suits a full-screen picture: standard output is a terminal
// that is not announced as dumb. `--terminal` needs only the terminal.
bool TerminalUsable();
// Whether this process is in the foreground of the terminal `fd`.
bool InForeground(int fd);

// While one lives, this thread may write to and set the modes of its
// terminal from the background, where the kernel would otherwise stop it
// (SIGTTOU): an ending must not hang on a terminal the shell has.
class BackgroundWrites {
 public:
  BackgroundWrites();
  ~BackgroundWrites();
  BackgroundWrites(const BackgroundWrites&) = delete;
  BackgroundWrites& operator=(const BackgroundWrites&) = delete;

 private:
  sigset_t saved_{};
};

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

  // The terminal was taken (and not given back yet).
  bool Active() const { return active_; }
  // Taken, and this process is in the terminal's foreground: it may draw
  // and read keys.
  bool Showing() const { return active_ && !away_; }

  // Gives the terminal back for a while (a stop it can answer): the leave
  // text and the modes. Nothing happens when not showing.
  void Suspend();
  // What a continue found, and did.
  enum class Resumed {
    kAway,     // in the background: nothing is written and no mode changes
    kTaken,    // given back before, taken anew: the screen is to be set up
    kRetaken,  // never given back (a stop that cannot be caught): the raw
               // modes are set again, the screen is still ours
  };
  // Answers a continue: the terminal is taken again only when this process
  // is in its foreground; the shell owns it otherwise.
  Resumed Resume();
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
  bool active_ = false;  // the leave text and the modes are still owed
  bool away_ = false;    // active, but another process group has the terminal
  termios savedMode_{};
};

}  // namespace starburst
