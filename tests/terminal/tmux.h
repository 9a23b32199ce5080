// A private tmux server for end-to-end tests: the program runs in a pane of
// a chosen size, the test types bytes into it, reads the screen back and asks
// tmux what state the terminal is in.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace starburst::testing {

// Runs a command and returns what it wrote to standard output.
std::string Output(const std::vector<std::string>& argv);

class TmuxPane {
 public:
  // Starts `shellCommand` under sh in a detached session of the given size.
  // When it ends, WaitDone returns, and the pane stays open for inspection.
  // TEST_TMUX_SOCKET names the server to the command.
  TmuxPane(const std::string& shellCommand, int columns, int rows);
  ~TmuxPane();

  // Types bytes exactly as given.
  void Type(const std::string& bytes);
  // The visible screen as text, one line per row.
  std::vector<std::string> Screen();
  // The same with the escape sequences of colours and attributes.
  std::vector<std::string> StyledScreen();
  // A tmux format, such as "#{alternate_on}", expanded for the pane.
  std::string Format(const std::string& format);
  void Resize(int columns, int rows);
  // The process the shell runs in the foreground, or -1.
  pid_t Child();
  // Waits (sleeping) until the shell command has ended; false after
  // `seconds`.
  bool WaitDone(int seconds);
  const std::string& Socket() const { return socket_; }

 private:
  std::vector<std::string> Tmux(std::vector<std::string> args);
  std::string socket_;
};

}  // namespace starburst::testing
