/*
 * Chooses the second user's ids, copies the program where that user can reach it, and has a forked
 * child take on the user's identity and report through a pipe whether the copy can be run. Run and
 * Exec later start processes under the same ids.
 */
#include "tests/second_user.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace starburst::testing {

SecondUser::SecondUser() : other_(geteuid() == 0), uid_(getuid()), gid_(getgid()) {
  if (other_) uid_ = gid_ = kNobody;
  // mkdtemp makes the folder with mode 0700, which would keep the other user out.
  chmod(dir_.Path().c_str(), 0755);
  program_ = CopyProgram(dir_.Path());
  // The user's own view decides: every folder above the copy must let it
  // through, which only the user itself can tell.
  int report[2];
  if (pipe(report) != 0) {
    unavailable_ = "cannot make a pipe";
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    Become();
    int error = access(program_.c_str(), X_OK) == 0 ? 0 : errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(0);
  }
  // Without this the read below would never see the end of the pipe when Become exits with 126
  // before anything is written.
  close(report[1]);
  int error = -1;
  const bool read = pid > 0 && ::read(report[0], &error, sizeof error) == sizeof error;
  close(report[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  if (!read) {
    unavailable_ = "cannot become uid " + std::to_string(uid_);
  } else if (error != 0) {
    unavailable_ = "uid " + std::to_string(uid_) + " cannot run " + program_ + ": " +
                   std::strerror(error) +
                   " (every folder above it must let other users through: set TMPDIR to one that does)";
  }
}

std::string SecondUser::OwnFolder(const std::string& name) const {
  const std::string path = dir_.File(name);
  if (mkdir(path.c_str(), 0755) != 0 || chown(path.c_str(), uid_, gid_) != 0) {
    ADD_FAILURE() << "cannot make " << path << " for uid " << uid_ << ": " << std::strerror(errno);
  }
  return path;
}

void SecondUser::Become() const {
  // The groups go first: once the uid is given up, the process may no longer change them.
  if (other_ && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) _exit(126);
}

void SecondUser::Run(ProcessOptions* options) const {
  options->program = program_;
  // The earlier hook is copied before it is replaced, and runs with the user's rights. This object
  // must outlive the run.
  options->inChild = [this, then = options->inChild] {
    Become();
    if (then) then();
  };
}

void SecondUser::Exec(const std::vector<std::string>& argv,
                      const std::vector<std::string>& env) const {
  ExecAs(uid_, gid_, argv, env);
}

}  // namespace starburst::testing
