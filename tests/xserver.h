// A virtual X server (Xvfb) on a display number it picks itself, for the
// tests that open a real window. Display() is empty when Xvfb is missing.
// The server never resets: by default it does so whenever its last client
// leaves, and a client that connects meanwhile (a daemon starting while a
// probe of it quits) is dropped.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace starburst::testing {

class XServer {
 public:
  // `options` go to Xvfb after the others (`-background none`, say).
  explicit XServer(const std::string& screen = "1280x1024x24",
                   const std::vector<std::string>& options = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int devnull = open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) dup2(devnull, fd);
      const std::string fd = std::to_string(fds[1]);
      std::vector<std::string> args{"Xvfb",     "-displayfd", fd,    "-screen", "0",
                                    screen,     "-nolisten",  "tcp", "-noreset"};
      args.insert(args.end(), options.begin(), options.end());
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() { Kill(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace starburst::testing
