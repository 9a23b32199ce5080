#include "output/folders.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "output/output_path.h"

namespace starburst {
namespace {

// The components of `text`, the first one last.
void PushComponents(std::string_view text, std::vector<std::string>* todo) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t slash = text.find('/', at);
    if (slash == std::string_view::npos) slash = text.size();
    if (slash > at) parts.emplace_back(text.substr(at, slash - at));
    at = slash + 1;
  }
  todo->insert(todo->end(), parts.rbegin(), parts.rend());
}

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
constexpr int kMostLinks = 40;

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
  if (missing) {
    // A folder made in another user's folder could be swapped by that user.
    if (!OwnFolder(dir, existing + "/.", error)) return false;
    madeLater->push_back(target);
  }
  return true;
}

bool MakeFolder(const std::string& dir, std::string* error) {
  Fd at(open(!dir.empty() && dir[0] == '/' ? "/" : ".", kOpenFolder));
  if (at.Get() < 0) {
    *error = Reason(dir, errno);
    return false;
  }
  std::vector<std::string> todo;
  PushComponents(dir, &todo);
  std::string walked = !dir.empty() && dir[0] == '/' ? "/" : "";
  int links = 0;
  while (!todo.empty()) {
    const std::string name = std::move(todo.back());
    todo.pop_back();
    if (name == ".") continue;
    std::string here = walked;
    if (!here.empty() && here.back() != '/') here += '/';
    here += name;
    int next = openat(at.Get(), name.c_str(), kOpenFolder);
    if (next < 0 && errno == ENOENT) {
      if (mkdirat(at.Get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        *error = Reason(here, errno);
        return false;
      }
      next = openat(at.Get(), name.c_str(), kOpenFolder);
    }
    if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
      struct stat link {}, folder{};
      if (fstatat(at.Get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISLNK(link.st_mode)) {
        *error = Reason(here, ENOTDIR);
        return false;
      }
      if (++links > kMostLinks) {
        *error = Reason(dir, ELOOP);
        return false;
      }
      if (fstat(at.Get(), &folder) != 0) {
        *error = Reason(here, errno);
        return false;
      }
      if (!MayFollowLink(here, folder, link, error)) return false;
      char target[PATH_MAX];
      const ssize_t n = readlinkat(at.Get(), name.c_str(), target, sizeof target);
      if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
        *error = Reason(here, n < 0 ? errno : EINVAL);
        return false;
      }
      // The link's own components, from the folder that holds it or the root.
      if (target[0] == '/') {
        at.Reset(open("/", kOpenFolder));
        walked = "/";
        if (at.Get() < 0) {
          *error = Reason("/", errno);
          return false;
        }
      }
      PushComponents(std::string_view(target, static_cast<std::size_t>(n)), &todo);
      continue;
    }
    if (next < 0) {
      *error = Reason(here, errno);
      return false;
    }
    at.Reset(next);
    walked = here;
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

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);  // which releases the lock
}

bool FolderLock::Take(const std::string& dir, Wait wait, std::string* error) {
  dir_ = dir;
  fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    *error = Reason(dir, errno);
    return false;
  }
  const int how = wait == Wait::kTry ? LOCK_EX | LOCK_NB : LOCK_EX;
  int locked;
  while ((locked = flock(fd_, how)) != 0 && errno == EINTR) {
  }
  if (locked != 0 && errno == EWOULDBLOCK) {
    *error = Shown(dir) + ": another run is writing there";
    return false;
  }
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
