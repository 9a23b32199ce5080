/*
 * Drives a tmux server through short-lived client commands. Each call forks one tmux client
 * through Output, reads its standard output until it closes and reaps it. The socket name, built
 * from the process id and a counter, ties the calls of one object to its own server, which the
 * destructor kills.
 */
#include "tests/terminal/tmux.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace starburst::testing {

std::string Output(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its copy of the write end, or read would never report end of file and the
  // loop below would hang.
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  close(out[0]);
  int status;
  waitpid(pid, &status, 0);
  return text;
}

TmuxPane::TmuxPane(const std::string& shellCommand, int columns, int rows) {
  static int sessions = 0;
  socket_ = "starburst-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  // Newlines, not &&, join the steps, so a failing command still signals done. tmux keeps a signal
  // sent before WaitDone starts waiting.
  const std::string command = "TEST_TMUX_SOCKET=" + socket_ + "; export TEST_TMUX_SOCKET\n" +
                              shellCommand + "\ntmux -L " + socket_ +
                              " wait-for -S done; exec sleep 600";
  Tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y",
        std::to_string(rows), "sh", "-c", command});
  Tmux({"set-option", "-g", "window-size", "manual"});
}

TmuxPane::~TmuxPane() { Tmux({"kill-server"}); }

std::vector<std::string> TmuxPane::Tmux(std::vector<std::string> args) {
  args.insert(args.begin(), {"tmux", "-u", "-L", socket_});
  std::istringstream text(Output(args));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

void TmuxPane::Type(const std::string& bytes) {
  std::vector<std::string> args = {"send-keys", "-H"};
  // Two digits and the terminator. The unsigned loop variable keeps byte 0xe9 as "e9", free of
  // sign extension.
  char hex[4];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    args.push_back(hex);
  }
  Tmux(args);
}

std::vector<std::string> TmuxPane::Screen() { return Tmux({"capture-pane", "-p"}); }

std::vector<std::string> TmuxPane::StyledScreen() { return Tmux({"capture-pane", "-p", "-e"}); }

std::string TmuxPane::Format(const std::string& format) {
  std::vector<std::string> lines = Tmux({"display-message", "-p", format});
  return lines.empty() ? std::string() : lines[0];
}

void TmuxPane::Resize(int columns, int rows) {
  Tmux({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

pid_t TmuxPane::Child() {
  const std::string shell = Format("#{pane_pid}");
  // Linux lists the child ids here, separated by spaces; the first is taken, and an empty list
  // gives -1.
  std::ifstream children("/proc/" + shell + "/task/" + shell + "/children");
  pid_t pid = -1;
  if (!(children >> pid)) return -1;
  return pid;
}

bool TmuxPane::WaitDone(int seconds) {
  const std::string limit = std::to_string(seconds);
  // On expiry timeout exits nonzero, so nothing is echoed and the comparison fails.
  const std::string result =
      Output({"sh", "-c", "timeout " + limit + " tmux -L " + socket_ + " wait-for done && echo ok"});
  return result == "ok\n";
}

}  // namespace starburst::testing
