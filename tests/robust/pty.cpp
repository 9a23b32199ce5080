/*
 * Runs a program on a new pseudo-terminal under a small job-control shell and lets a test drive
 * and observe it. The constructor forks the shell, which forks the program, gives it the
 * foreground, and then loops between commands and the program's state changes. Reports come back
 * through one pipe and commands go out through another, while a reader thread gathers the
 * terminal's output under the mutex. The shell exits with the program's result, so waiting for the
 * shell yields the program's status.
 */
#include "tests/robust/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tests/process.h"

namespace starburst::testing {
namespace {

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The child of the shell: the program itself.
[[noreturn]] void StartProgram(const std::vector<std::string>& args, bool ignoreHangUp) {
  ProcessOptions options;
  options.args = args;
  options.setEnv = {{"TERM", "xterm-256color"}};
  options.inChild = [ignoreHangUp] {
    for (int sig : {SIGHUP, SIGTSTP, SIGTTOU, SIGTTIN}) signal(sig, SIG_DFL);
    // Must follow the loop, which would otherwise set SIGHUP back to its default; an ignored
    // signal stays ignored across exec.
    if (ignoreHangUp) signal(SIGHUP, SIG_IGN);
    // A crash must not leave a core file behind.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  };
  ExecStarburst(options);
}

}  // namespace

PtyRun::PtyRun(const std::vector<std::string>& args, bool ignoreHangUp) {
  winsize size{24, 80, 0, 0};
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
  tcgetattr(slave_, &before_);
  int pipeFds[2], commandFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0 || pipe2(commandFds, O_CLOEXEC) != 0) return;
  shell_ = fork();
  if (shell_ == 0) {
    close(master_);
    close(pipeFds[0]);
    close(commandFds[1]);
    // Only a session leader without a controlling terminal can acquire one, so this comes before
    // TIOCSCTTY.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    // The program starts once it has the terminal's foreground.
    int go[2];
    if (pipe(go) != 0) _exit(126);
    pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      close(go[1]);
      char c;
      // Blocks until the shell has set the foreground group; end of file, if the shell dies first,
      // exits with 126.
      if (read(go[0], &c, 1) != 1) _exit(126);
      close(go[0]);
      for (int fd = 0; fd <= 2; ++fd) dup2(slave_, fd);
      close(slave_);
      StartProgram(args, ignoreHangUp);
    }
    // Parent and child both set the group, so it exists before tcsetpgrp whichever of them runs
    // first.
    setpgid(program, program);
    // The shell outlives a hang-up, and may hand the terminal over.
    signal(SIGHUP, SIG_IGN);
    // With the program in the foreground the shell is a background group, and its own tcsetpgrp or
    // tcsetattr would otherwise stop it.
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(slave_, program);
    ssize_t ignored = write(go[1], "g", 1);
    close(go[1]);
    ignored = write(pipeFds[1], &program, sizeof program);
    for (;;) {
      pollfd command{commandFds[0], POLLIN, 0};
      if (poll(&command, 1, 10) > 0) {
        char c = 0;
        if (read(commandFds[0], &c, 1) == 1) {
          // The terminal changes hands before SIGCONT, so the program already owns it when it
          // wakes; any other byte only continues it.
          if (c == 'f') tcsetpgrp(slave_, program);
          kill(-program, SIGCONT);
        }
      }
      int status = 0;
      const pid_t changed = waitpid(program, &status, WUNTRACED | WNOHANG);
      if (changed < 0) _exit(126);
      if (changed == 0) continue;
      if (WIFSTOPPED(status)) {
        // The shell's prompt comes back, with the shell's modes.
        tcsetpgrp(slave_, getpgrp());
        tcsetattr(slave_, TCSANOW, &before_);
        // Sent after the modes are set, so a caller that has seen this report can check them at
        // once.
        ignored = write(pipeFds[1], "S", 1);
        continue;
      }
      (void)ignored;
      // A program killed by SIGTERM (15) makes the shell exit with 143.
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
  }
  // Without this copy closed, the read below could not see end of file if the shell died before
  // reporting the pid.
  close(pipeFds[1]);
  close(commandFds[0]);
  events_ = pipeFds[0];
  commands_ = commandFds[1];
  if (read(events_, &program_, sizeof program_) != sizeof program_) program_ = -1;
  reader_ = std::thread([this] { Read(); });
}

PtyRun::~PtyRun() {
  if (shell_ > 0) {
    // A zero limit still checks once, reaping a shell that has already ended; otherwise killing
    // the program makes the shell exit too.
    if (Wait(std::chrono::seconds(0)) < 0) {
      if (program_ > 0) kill(program_, SIGKILL);
      Wait(std::chrono::seconds(10));
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // Joined before the descriptors close, since the thread polls the master.
  if (reader_.joinable()) reader_.join();
  for (int fd : {master_, slave_, events_, commands_}) {
    if (fd >= 0) close(fd);
  }
}

void PtyRun::Read() {
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      fd = master_;
    }
    if (fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    // The lock is not held here, so Output() need not wait for the poll; the 50 ms timeout bounds
    // how late a stop is noticed.
    if (poll(&p, 1, 50) <= 0) continue;
    char bytes[4096];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n <= 0) {
      // Nothing more comes once the program has closed its side.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    output_.append(bytes, static_cast<std::size_t>(n));
  }
}

termios PtyRun::Modes() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

bool PtyRun::ModesRestored() const { return SameModes(Modes(), before_); }

std::string PtyRun::Output() {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

bool PtyRun::WaitForOutput(const std::string& text, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // Searches everything gathered so far, so text split across reads is found, and earlier output
    // matches too.
    if (Output().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool PtyRun::WaitForRaw(std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if ((Modes().c_lflag & ECHO) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool PtyRun::WaitForStop(std::chrono::seconds limit) {
  pollfd p{events_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count() * 1000)) <= 0) return false;
  char c = 0;
  // Takes one report per call; end of file, once the shell has exited, gives false.
  return read(events_, &c, 1) == 1 && c == 'S';
}

void PtyRun::Background() {
  ssize_t ignored = write(commands_, "b", 1);
  (void)ignored;
}

void PtyRun::Foreground() {
  ssize_t ignored = write(commands_, "f", 1);
  (void)ignored;
}

void PtyRun::Type(const std::string& bytes) {
  ssize_t ignored = write(master_, bytes.data(), bytes.size());
  (void)ignored;
}

void PtyRun::HangUp() {
  std::lock_guard<std::mutex> lock(mutex_);
  close(master_);
  // Ends the reader's loop and keeps the destructor from closing the descriptor again.
  master_ = -1;
}

int PtyRun::Wait(std::chrono::seconds limit) {
  // Once reaped, the shell's stored status answers every later call.
  if (shell_ <= 0) return shellStatus_;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(shell_, &status, WNOHANG);
    if (done == shell_) {
      shell_ = -1;
      shellStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return shellStatus_;
    }
    if (done < 0) return shellStatus_;
    if (std::chrono::steady_clock::now() >= until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace starburst::testing
