// Runs the real program on a pseudo-terminal, as a shell would: in a session
// of its own, in the foreground, with a parent that stays in the session so
// that a stop (SIGTSTP) really stops it. As a job-control shell, the parent
// takes the terminal back with its own modes whenever the program stops,
// and continues it in the background or the foreground when told.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace starburst::testing {

class PtyRun {
 public:
  // Starts build/starburst with `args` on a new 80 x 24 terminal; with
  // `ignoreHangUp`, as nohup starts it.
  explicit PtyRun(const std::vector<std::string>& args, bool ignoreHangUp = false);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  pid_t Pid() const { return program_; }
  // The terminal's modes as the program found them.
  const termios& ModesBefore() const { return before_; }
  termios Modes() const;
  // The modes are those the program found (what `stty -g` prints).
  bool ModesRestored() const;

  // Each waits at most `limit` and says whether it happened.
  bool WaitForOutput(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20));
  bool WaitForRaw(std::chrono::seconds limit = std::chrono::seconds(20));
  bool WaitForStop(std::chrono::seconds limit = std::chrono::seconds(20));

  // `bg`: continues the stopped program, the shell keeping the terminal.
  void Background();
  // `fg`: gives the program the terminal and continues it.
  void Foreground();

  void Type(const std::string& bytes);
  // Closes the terminal's far end, as a closed terminal window does.
  void HangUp();
  // The exit status, or 128 + the signal that killed it; -1 after the limit.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(30));
  std::string Output();

 private:
  void Read();

  int master_ = -1;
  int slave_ = -1;  // kept open to read the modes after the program ended
  int events_ = -1; // the shell's reports: the program's pid, then 'S' per stop
  int commands_ = -1;  // to the shell: 'b' for bg, 'f' for fg
  pid_t shell_ = -1, program_ = -1;
  int shellStatus_ = -1;
  termios before_{};
  std::mutex mutex_;
  std::string output_;
  bool stop_ = false;
  std::thread reader_;
};

}  // namespace starburst::testing
