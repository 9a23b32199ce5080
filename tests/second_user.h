// Another user of the machine, for the tests that act as one.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/temp_dir.h"

namespace starburst::testing {

// Only root can become another user, so as root the second user is nobody
// (uid and gid 65534) and otherwise the test's own user. Whatever that user
// runs must lie where it can reach it, and a build inside a folder others
// cannot enter (a home of mode 0700, a `mktemp -d` folder) is out of its
// reach: so it runs a copy of the program and its modules, in a scratch
// folder of mode 0755 that this object makes and removes.
class SecondUser {
 public:
  static constexpr uid_t kNobody = 65534;

  SecondUser();
  SecondUser(const SecondUser&) = delete;
  SecondUser& operator=(const SecondUser&) = delete;

  // Why the tests cannot act as the user here (the copy is out of its
  // reach, with the reason), or empty.
  const std::string& Unavailable() const { return unavailable_; }
  // Whether the user is another than the test's own (the test runs as root).
  bool IsOther() const { return other_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }
  // The copy of the program, which the user can run.
  const std::string& Program() const { return program_; }
  // The scratch folder: the user may enter and read it, not write it.
  const std::string& Folder() const { return dir_.Path(); }
  // A new folder `name` in the scratch folder that belongs to the user.
  std::string OwnFolder(const std::string& name) const;

  // In a child process just forked: becomes the user, or exits with 126.
  void Become() const;
  // Makes `options` run the copy as the user, before its own `inChild`.
  void Run(ProcessOptions* options) const;
  // ExecAs as the user: `argv` found on PATH, with exactly `env`.
  [[noreturn]] void Exec(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) const;

 private:
  TempDir dir_;
  bool other_ = false;
  uid_t uid_;
  gid_t gid_;
  std::string program_, unavailable_;
};

// Skips the test, with the reason, when it cannot act as `user`; with
// `other`, also when the user would be the test's own (not run as root).
#define STARBURST_NEED_SECOND_USER(user, other)                                \
  do {                                                                         \
    if (!(user).Unavailable().empty()) GTEST_SKIP() << (user).Unavailable();   \
    if ((other) && !(user).IsOther()) GTEST_SKIP() << "only root can act as another user"; \
  } while (0)

}  // namespace starburst::testing
