// Runs the real program as a child process, for end-to-end tests.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace starburst::testing {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal when killed by one
  std::string out, err;
};

struct ProcessOptions {
  std::string program = STARBURST_BINARY;  // the program to run
  std::vector<std::string> args;  // after the program's name
  std::string input;              // written to standard input
  bool closeInput = true;         // end of input after `input`
  // Standard input, output and error are a new 80 x 24 terminal instead of
  // pipes; all the program writes is in `out`, and its input stays open.
  bool onTerminal = false;
  std::vector<std::string> unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  std::vector<std::pair<std::string, std::string>> setEnv;  // after unsetEnv
  // Called once the program has written `waitFor` to standard output (at
  // once when it is empty).
  std::string waitFor;
  std::function<void(pid_t)> then;
  int timeoutSeconds = 60;
  // Runs in the child just before the program starts, with its standard
  // descriptors in place: to close one, or to set a limit.
  std::function<void()> inChild;
};

// The sanitizer options of this process with the leak check off, for a child
// program that loads libraries whose leaks are not ours (SDL's drivers).
std::pair<std::string, std::string> WithoutLeakCheck();

// Runs the program in place of a child process just forked, with the
// options' program, arguments, environment and `inChild`, and default
// signals; the other options are RunStarburst's.
[[noreturn]] void ExecStarburst(const ProcessOptions& options);

// Runs `argv`, found on PATH, with exactly `env`, in place of a child process
// just forked: as `user` and `group` where the user is not this process's
// (the test runs as root and the tools as nobody), with SIGINT at its
// default. Exits 126 when it cannot become the user, 127 when the program
// cannot be run.
[[noreturn]] void ExecAs(uid_t user, gid_t group, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env);

// Copies the program and the modules beside it into `dir`, where another
// user may run them; returns the copy's path.
std::string CopyProgram(const std::string& dir);

// Sends `signal` once the process sleeps (or has gone): a run that sleeps in
// its playback has finished its unpaced drawing.
void SignalOnceAsleep(pid_t pid, int signal);

// The whole of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Runs the program with the options; kills it after the timeout.
ProcessResult RunStarburst(const ProcessOptions& options);

// A headless run with `args` after --headless and `input` as its key script.
ProcessOptions Headless(std::vector<std::string> args, std::string input);

}  // namespace starburst::testing
