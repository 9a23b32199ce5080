/*
 * Starts programs as child processes and gathers what they print and how they end. RunStarburst
 * forks with pipes or a pseudo-terminal, and its child goes on into ExecStarburst, which never
 * returns. The parent writes the input, collects output until every stream ends or the deadline
 * passes, and then reaps the child. The callback that fires on awaited output can use
 * SignalOnceAsleep to time a signal. The remaining helpers build options, copy the program or read
 * files.
 */
#include "tests/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace starburst::testing {

[[noreturn]] void ExecStarburst(const ProcessOptions& options) {
  // Removal comes first, so a variable named in both lists ends up set.
  for (const std::string& name : options.unsetEnv) unsetenv(name.c_str());
  for (const auto& [name, value] : options.setEnv) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  std::string program = options.program;
  argv.push_back(program.data());
  std::vector<std::string> args = options.args;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The test runner may ignore signals; the program starts with defaults.
  signal(SIGINT, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  if (options.inChild) options.inChild();
  execv(program.c_str(), argv.data());
  // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
  // otherwise run or be flushed twice.
  _exit(127);
}

[[noreturn]] void ExecAs(uid_t user, gid_t group, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
  // The groups must change before the user: once setuid has given up root, the other two calls
  // would be refused.
  if (user != getuid() && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0)) {
    _exit(126);
  }
  signal(SIGINT, SIG_DFL);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  // The PATH searched is this process's own, not one given in `env`.
  execvpe(args[0], args.data(), envp.data());
  _exit(127);
}

std::string CopyProgram(const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path binary = STARBURST_BINARY;
  for (const fs::directory_entry& e : fs::directory_iterator(binary.parent_path())) {
    const std::string name = e.path().filename().string();
    if (e.path() != binary && !(name.starts_with("starburst-") && name.ends_with(".so"))) {
      continue;
    }
    const fs::path copy = fs::path(dir) / name;
    // copy_file throws if the target already exists, so `dir` must not hold an earlier copy.
    fs::copy_file(e.path(), copy);
    fs::permissions(copy, fs::perms(0755));
  }
  return dir + "/" + binary.filename().string();
}

ProcessResult RunStarburst(const ProcessOptions& options) {
  // What the test writes to and reads from: the pipes' ends, or the
  // terminal's side of the pty, which carries all three streams.
  int input = -1, fromOut = -1, fromErr = -1;
  pid_t pid = -1;
  if (options.onTerminal) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    pid = forkpty(&input, nullptr, nullptr, &size);
    if (pid == 0) ExecStarburst(options);
    if (pid < 0) return {};
    fromOut = input;
  } else {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the child from holding spare pipe ends, such as the write end of its own
    // input, which would hide the end of input from it. The copies dup2 makes on 0 to 2 lack the
    // flag and survive.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      return {};
    }
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      ExecStarburst(options);
    }
    // While the parent held these write ends, reading would never reach the end of the output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input = in[1];
    fromOut = out[0];
    fromErr = err[0];
  }
  // Writing to a child that has already exited then fails with an error instead of killing the
  // test. The setting stays in force for the whole test process.
  signal(SIGPIPE, SIG_IGN);
  if (!options.input.empty()) {
    ssize_t ignored = write(input, options.input.data(), options.input.size());
    (void)ignored;
  }
  const bool closeInput = options.closeInput && !options.onTerminal;
  if (closeInput) close(input);

  ProcessResult result;
  bool waited = options.waitFor.empty() && !options.then;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  pollfd fds[2] = {{fromOut, POLLIN, 0}, {fromErr, POLLIN, 0}};
  int open = fromErr < 0 ? 1 : 2;
  while (open > 0) {
    // An empty `waitFor` is found at position 0, so `then` runs on the first pass. Output is not
    // read while the callback runs.
    if (!waited && result.out.find(options.waitFor) != std::string::npos) {
      waited = true;
      if (options.then) options.then(pid);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    // A timeout or interruption goes back to the deadline check; poll skips the entries whose
    // descriptor is -1.
    if (poll(fds, 2, int(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, std::size_t(n));
      } else {
        // The end of a pipe, or of the terminal once the program has gone.
        if (fds[i].fd != input) close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& f : fds) {
    // On a terminal `input` and `fromOut` are one descriptor, which is left for the close below so
    // that it is closed only once.
    if (f.fd >= 0 && f.fd != input) close(f.fd);
  }
  if (!closeInput) close(input);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by SIGTERM, signal 15, gives 143, as a shell would report it.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProcessOptions Headless(std::vector<std::string> args, std::string input) {
  ProcessOptions o;
  o.args = {"--headless"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.input = std::move(input);
  return o;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void SignalOnceAsleep(pid_t pid, int signal) {
  for (int i = 0; i < 10000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself contain some, so the last one is
    // sought. In "12 (a) b) S 1" the state letter is two characters after it.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'S') break;
    usleep(1000);
  }
  // Also reached when the process never slept during the 10000 tries, at least ten seconds in all.
  kill(pid, signal);
}

std::pair<std::string, std::string> WithoutLeakCheck() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Appended last so that it overrides an earlier detect_leaks setting.
  return {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"};
}

}  // namespace starburst::testing
