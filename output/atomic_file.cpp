#include "output/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "posix/crash.h"

namespace starburst {
namespace {

std::string Reason(const std::string& what, int code = errno) {
  return what + ": " + std::strerror(code);
}

// The temporary name beside a target: a dot, the name, and six letters.
constexpr std::size_t kTemporaryExtra = 1 + 7;

std::string BaseOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The target exists and is no regular file.
bool NotRegular(const std::string& target, struct stat* st) {
  return stat(target.c_str(), st) == 0 && !S_ISREG(st->st_mode);
}

std::string NotRegularReason(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return Reason(path, EISDIR);
  return path + ": not a regular file";
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FollowLinks(const std::string& path) {
  std::string at = path;
  // As many links as the system itself follows.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(at.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) break;
    std::string link(buffer.data(), static_cast<std::size_t>(n));
    if (link[0] == '/' || at.find('/') == std::string::npos) {
      at = link;
    } else {
      at = at.substr(0, at.rfind('/') + 1) + link;
    }
  }
  return at;
}

bool CheckOutputFile(const std::string& path, std::string* error) {
  const std::string target = FollowLinks(path);
  struct stat st {};
  if (NotRegular(target, &st)) {
    *error = NotRegularReason(path, st);
    return false;
  }
  const std::string base = BaseOf(target);
  const long nameMax = pathconf(FolderOf(target).c_str(), _PC_NAME_MAX);
  if (target.size() + kTemporaryExtra >= PATH_MAX ||
      (nameMax > 0 && base.size() + kTemporaryExtra > static_cast<std::size_t>(nameMax))) {
    *error = Reason(path, ENAMETOOLONG);
    return false;
  }
  if (access(FolderOf(target).c_str(), W_OK | X_OK) != 0) {
    *error = Reason(path);
    return false;
  }
  return true;
}

std::string OutputIdentity(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::weakly_canonical(FollowLinks(path), ignored).lexically_normal().string();
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open(const std::string& path, std::string* error) {
  Discard();
  target_ = FollowLinks(path);
  struct stat st {};
  if (NotRegular(target_, &st)) {
    *error = NotRegularReason(path, st);
    return false;
  }
  const std::string::size_type slash = target_.rfind('/');
  const std::string pattern = target_.substr(0, slash == std::string::npos ? 0 : slash + 1) +
                              "." + BaseOf(target_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    *error = Reason(path);
    return false;
  }
  temp_.assign(name.data());
  crashSlot_ = RemoveOnCrash(temp_);
  size_ = 0;
  // mkostemp makes the file private; the finished file gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  return true;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    size_ += static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::WriteAt(std::size_t offset, std::string_view bytes) {
  if (fd_ < 0 || offset + bytes.size() > size_) {
    errno = fd_ < 0 ? EBADF : EINVAL;
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::Truncate(std::size_t size) {
  if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
      lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
    return false;
  }
  size_ = size;
  return true;
}

bool AtomicFile::Sync(std::string* error) {
  if (fd_ < 0) {
    *error = target_ + ": not open";
    return false;
  }
  if (fsync(fd_) != 0) {
    *error = Reason(target_);
    Discard();
    return false;
  }
  return true;
}

bool AtomicFile::Placeable(std::string* error) const {
  struct stat st {};
  if (NotRegular(target_, &st)) {
    *error = NotRegularReason(target_, st);
    return false;
  }
  return true;
}

bool AtomicFile::Place(std::string* error) {
  if (fd_ < 0) {
    *error = target_ + ": not open";
    return false;
  }
  // The check before the run may be old news: never replace what is no file.
  if (!Placeable(error)) {
    Discard();
    return false;
  }
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!closed || std::rename(temp_.c_str(), target_.c_str()) != 0) {
    *error = Reason(target_);
    Discard();
    return false;
  }
  temp_.clear();
  ForgetOnCrash(crashSlot_);
  crashSlot_ = -1;
  return true;
}

bool AtomicFile::Commit(std::string* error) {
  const std::string target = target_;
  return Sync(error) && Place(error) && SyncFolderOf(target, error);
}

void AtomicFile::Discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
  ForgetOnCrash(crashSlot_);
  crashSlot_ = -1;
}

bool SyncFolderOf(const std::string& path, std::string* error) {
  const std::string folder = FolderOf(path);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason(folder);
    return false;
  }
  const bool ok = fsync(fd) == 0;
  if (!ok) *error = Reason(folder);
  close(fd);
  return ok;
}

bool EnsureWritableDirectory(const std::string& dir, std::string* error) {
  std::string partial;
  std::string::size_type start = 0;
  while (start <= dir.size()) {
    std::string::size_type slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    partial = dir.substr(0, slash);
    if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = Reason(partial);
      return false;
    }
    start = slash + 1;
  }
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    *error = Reason(dir);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = Reason(dir, ENOTDIR);
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    *error = Reason(dir);
    return false;
  }
  return true;
}

}  // namespace starburst
