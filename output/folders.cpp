#include "output/folders.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/output_path.h"

namespace starburst {
namespace {

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the folder `path`, which held no link when it was resolved, with the
// kernel told to follow none on the way, so that one planted since is
// refused. A kernel without openat2 checks only the last name.
int OpenWithoutLinks(const std::string& path) {
  open_how how{};
  how.flags = kOpenFolder;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  return open(path.c_str(), kOpenFolder);
}

}  // namespace

bool CheckFolderToMake(const std::string& dir, std::vector<std::string>* madeLater,
                       std::string* error) {
  ResolvedOutput resolved;
  if (!ResolveOutput(dir, &resolved, error)) return false;
  if (resolved.descriptor >= 0) {
    *error = Reason(dir, ENOTDIR);
    return false;
  }
  const std::string& target = resolved.target;
  struct stat st {};
  std::string existing = target;
  bool missing = false;
  while (stat(existing.c_str(), &st) != 0) {
    const int code = errno;
    // What is missing is made one name at a time; ".." has nothing to make.
    if (code != ENOENT || BaseOf(existing) == ".." || existing == FolderOf(existing)) {
      *error = Reason(existing == target ? dir : existing, code);
      return false;
    }
    const std::string::size_type nameMax = NAME_MAX;
    if (BaseOf(existing).size() > nameMax) {
      *error = Reason(dir, ENAMETOOLONG);
      return false;
    }
    missing = true;
    existing = FolderOf(existing);
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = Reason(existing == target ? dir : existing, ENOTDIR);
    return false;
  }
  if (access(existing.c_str(), W_OK | X_OK) != 0) {
    *error = Reason(existing == target ? dir : existing, errno);
    return false;
  }
  if (missing) madeLater->push_back(target);
  return true;
}

bool MakeFolder(const std::string& dir, std::string* error) {
  ResolvedOutput resolved;
  if (!ResolveOutput(dir, &resolved, error)) return false;
  if (resolved.descriptor >= 0) {
    *error = Reason(dir, ENOTDIR);
    return false;
  }
  // The names still to make, the first one last, below the deepest folder
  // that exists.
  std::string existing = resolved.target;
  std::vector<std::string> missing;
  struct stat st {};
  while (lstat(existing.c_str(), &st) != 0 && errno == ENOENT && BaseOf(existing) != ".." &&
         existing != FolderOf(existing)) {
    missing.push_back(BaseOf(existing));
    existing = FolderOf(existing);
  }
  Fd at(OpenWithoutLinks(existing));
  if (at.Get() < 0) {
    *error = Reason(existing, errno);
    return false;
  }
  std::string here = existing;
  while (!missing.empty()) {
    const std::string name = std::move(missing.back());
    missing.pop_back();
    here += (here.back() == '/' ? "" : "/") + name;
    if (mkdirat(at.Get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = Reason(here, errno);
      return false;
    }
    // The last one is only looked at, so that a folder of one new name
    // needs no descriptor more than the one it is made in.
    if (missing.empty()) {
      int why = 0;
      if (fstatat(at.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        why = errno;
      } else if (S_ISLNK(st.st_mode)) {
        why = ELOOP;
      } else if (!S_ISDIR(st.st_mode)) {
        why = ENOTDIR;
      } else if (faccessat(at.Get(), name.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        why = errno;
      }
      if (why != 0) *error = Reason(dir, why);
      return why == 0;
    }
    const int next = openat(at.Get(), name.c_str(), kOpenFolder);
    if (next < 0) {
      *error = Reason(here, errno);
      return false;
    }
    at.Reset(next);
  }
  if (faccessat(at.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    *error = Reason(dir, errno);
    return false;
  }
  return true;
}

bool SyncFolderOf(const std::string& path, std::string* error) {
  const std::string folder = FolderOf(path);
  Fd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0 || fsync(fd.Get()) != 0) {
    *error = Reason(folder, errno);
    return false;
  }
  return true;
}

namespace {

// The folders this process holds locked, by device and inode: a lock is
// kept per open folder, so a second one here would wait for the first.
std::vector<std::pair<dev_t, ino_t>> gHeld;

}  // namespace

FolderLock::~FolderLock() {
  if (held_) {
    gHeld.erase(std::find(gHeld.begin(), gHeld.end(), std::make_pair(device_, inode_)));
  }
  if (fd_ >= 0) close(fd_);  // which releases the lock
}

bool FolderLock::Take(const std::string& dir, Wait wait, std::string* error) {
  dir_ = dir;
  fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    *error = Reason(dir, errno);
    return false;
  }
  // The frame dump of this very run holds it: the pages are of the same run.
  const auto key = std::make_pair(st.st_dev, st.st_ino);
  if (std::find(gHeld.begin(), gHeld.end(), key) != gHeld.end()) return true;
  int locked = flock(fd_, LOCK_EX | LOCK_NB);
  if (locked != 0 && errno == EWOULDBLOCK) {
    if (wait == Wait::kTry) {
      *error = Shown(dir) + ": another run is writing there";
      return false;
    }
    std::fprintf(stderr, "starburst: waiting for another run to finish writing in %s\n",
                 Shown(dir).c_str());
    // A signal that ends the run ends the wait too; the files stay as they are.
    locked = flock(fd_, LOCK_EX);
    if (locked != 0 && errno == EINTR) {
      *error = Shown(dir) + ": another run was still writing there";
      return false;
    }
  }
  // A file system that keeps no such locks leaves nothing to keep apart.
  held_ = true;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  gHeld.push_back(key);
  return true;
}

bool FolderLock::Sync(std::string* error) const {
  if (fd_ >= 0 && fsync(fd_) == 0) return true;
  *error = Reason(dir_, fd_ < 0 ? EBADF : errno);
  return false;
}

bool FolderLock::Holds(const std::string& folder) const {
  struct stat mine {}, other{};
  return fd_ >= 0 && fstat(fd_, &mine) == 0 && stat(folder.c_str(), &other) == 0 &&
         mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

bool FolderLock::SyncAll(std::string* error) const {
  if (fd_ >= 0 && syncfs(fd_) == 0) return true;
  *error = Reason(dir_, fd_ < 0 ? EBADF : errno);
  return false;
}

}  // namespace starburst
