/*
 * Starts sway and the tools that act on it as child processes, wired together by environment
 * variables. SetUp prepares the folders, then StartSway launches the compositor and reads its
 * socket names out of the runtime folder. Environment hands those names to each child spawned
 * later, so a tool that talks to sway has to come after StartSway. Run and Keys wait for their
 * tool, while the pids of sway and the keyboard are kept until TearDown.
 */
#include "tests/window/sway_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/process.h"
#include "tests/screenshot.h"
#include "tests/window/screen_check.h"

namespace starburst::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void SwaySession::SetUp() {
  for (const char* tool : {"sway", "swaymsg", "grim", "wtype"}) {
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  STARBURST_NEED_SECOND_USER(user_, false);
  // Everything the compositor's user reads, writes or runs.
  const std::string dir = dir_.Path();
  out_ = dir + "/out";
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  run_ = user_.OwnFolder("run");
  ASSERT_EQ(chmod(run_.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(out_.c_str(), 0777), 0);
  // The umask may have cut the mode given to mkdir, and both the test and the second user need to
  // write here.
  ASSERT_EQ(chmod(out_.c_str(), 0777), 0);
  // The program and the modules beside it, wherever the build lies.
  program_ = user_.Program();
}

void SwaySession::StartSway(const std::string& config, const std::vector<std::string>& env) {
  const std::string dir = dir_.Path();
  const std::string file = dir + "/sway.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before sway
  // reads it.
  std::ofstream(file) << "default_border none\n" << config << "\n";
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  std::vector<std::string> backend{"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                   "WLR_RENDERER=pixman"};
  backend.insert(backend.end(), env.begin(), env.end());
  sway_ = Spawn({"sway", "-c", file}, backend, dir + "/sway.log");
  // Polls for up to about 10 s (200 times 50 ms) until both sockets have been seen.
  for (int i = 0; i < 200 && (display_.empty() || swaySocket_.empty()); ++i) {
    std::this_thread::sleep_for(50ms);
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::directory_iterator(run_, ignored)) {
      const std::string name = e.path().filename().string();
      // The lock file beside the display's socket also starts with "wayland-", so the name alone
      // is not enough.
      if (!e.is_socket()) continue;
      // WAYLAND_DISPLAY is resolved within XDG_RUNTIME_DIR, so the bare name does; SWAYSOCK needs
      // the whole path.
      if (name.starts_with("wayland-")) display_ = name;
      if (name.starts_with("sway-ipc.")) swaySocket_ = e.path().string();
    }
  }
  ASSERT_FALSE(display_.empty() || swaySocket_.empty())
      << "sway did not start: " << ReadFile(dir + "/sway.log");
  // Sleeps for an hour (in milliseconds) to keep its keyboard present; TearDown ends it sooner.
  keyboard_ = Spawn({"wtype", "-s", "3600000"});
}

void SwaySession::End(pid_t* pid) {
  // kill() with 0 or -1 would signal a whole group of processes, not one child.
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  Reap(*pid, 5s);
  *pid = -1;
}

void SwaySession::TearDown() {
  End(&keyboard_);
  End(&sway_);
}

std::vector<std::string> SwaySession::Environment(const std::vector<std::string>& extra) const {
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
                               "HOME=" + dir_.Path(), "XDG_RUNTIME_DIR=" + run_};
  if (!display_.empty()) env.push_back("WAYLAND_DISPLAY=" + display_);
  if (!swaySocket_.empty()) env.push_back("SWAYSOCK=" + swaySocket_);
  // Libraries behind SDL keep memory to the end, which a leak check would
  // report; the program's own memory is checked by the tests in process.
  const auto [sanitizer, withoutLeakCheck] = WithoutLeakCheck();
  env.push_back(sanitizer + "=" + withoutLeakCheck);
  const char* ubsan = std::getenv("UBSAN_OPTIONS");
  env.push_back(std::string("UBSAN_OPTIONS=") + (ubsan != nullptr ? ubsan : ""));
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

pid_t SwaySession::Spawn(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv, const std::string& log,
                         const std::string& input) {
  std::vector<std::string> env = Environment(extraEnv);
  pid_t pid = fork();
  if (pid == 0) {
    // Must come before open(), since only a session leader without a terminal can gain one by
    // opening it.
    if (input != "/dev/null") setsid();  // a terminal becomes the controlling one
    int in = open(input.c_str(), O_RDWR);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit keeps the forked copy from running the test process's exit handlers or flushing its
    // buffers.
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    user_.Exec(argv, env);
  }
  return pid;
}

std::optional<std::string> SwaySession::Run(const std::vector<std::string>& argv) {
  // Each run truncates this same file, so its text is read before the next tool starts.
  const std::string log = out_ + "/tool.out";
  pid_t pid = Spawn(argv, {}, log);
  if (Reap(pid, 20s) != 0) return std::nullopt;
  return ReadFile(log);
}

// One wtype call types them all in order: {"KP_Enter", "Right"} becomes wtype -k KP_Enter -k
// Right.
bool SwaySession::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> argv{"wtype"};
  for (const std::string& k : keys) {
    argv.push_back("-k");
    argv.push_back(k);
  }
  return Run(argv).has_value();
}

}  // namespace starburst::testing
