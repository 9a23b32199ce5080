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

// As many links as the system itself follows.
constexpr int kMostLinks = 40;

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

bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether `folder`, with no link left in it, is a process's folder of
// descriptors: /proc/PID/fd or /proc/PID/task/TID/fd. Sets the process.
bool DescriptorFolder(const std::string& folder, long* pid) {
  std::string_view f(folder);
  if (f.rfind("/proc/", 0) != 0 || f.size() < 9 || f.substr(f.size() - 3) != "/fd") return false;
  f = f.substr(6, f.size() - 9);
  const std::string_view first = f.substr(0, f.find('/'));
  if (!AllDigits(first)) return false;
  if (first.size() != f.size()) {
    const std::string_view rest = f.substr(first.size());
    if (rest.rfind("/task/", 0) != 0 || !AllDigits(rest.substr(6))) return false;
  }
  *pid = std::stol(std::string(first));
  return true;
}

// Where an output named by a path goes.
struct Resolved {
  std::string target;   // the file, its links followed
  int descriptor = -1;  // or the descriptor the path names
};

// Whether the link at `at`, in the link-free `folder`, may be followed.
bool MayFollow(const std::string& at, const std::string& folder, const struct stat& link,
               std::string* error) {
  struct stat dir {};
  if (stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) {
    *error = Reason(at);
    return false;
  }
  const uid_t me = geteuid();
  // The kernel's protected_symlinks rule, applied whether or not the system
  // has it on: the program resolves links itself, so the kernel never would.
  if ((dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0 && link.st_uid != dir.st_uid &&
      link.st_uid != me) {
    *error = at + ": a link in a sticky folder that anyone may write, made by another user (uid " +
             std::to_string(link.st_uid) + "), is not followed";
    return false;
  }
  if (dir.st_uid != me && dir.st_uid != 0) {
    *error = at + ": a link in a folder of another user (uid " + std::to_string(dir.st_uid) +
             "), who decides where it leads, is not followed";
    return false;
  }
  return true;
}

// Follows the links of `path` one component at a time, each one checked
// before it is followed. What is resolved so far holds no link, so ".."
// after it means what the system means by it.
bool Resolve(const std::string& path, Resolved* out, std::string* error) {
  if (path == "-") {
    *error = "'-': standard output carries the start-up line";
    return false;
  }
  std::string done = !path.empty() && path[0] == '/' ? "/" : "";
  // The components still to walk, the next one last.
  std::vector<std::string> todo;
  auto push = [&todo](std::string_view text) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= text.size();) {
      std::size_t slash = text.find('/', at);
      if (slash == std::string_view::npos) slash = text.size();
      if (slash > at) parts.emplace_back(text.substr(at, slash - at));
      at = slash + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push(path);
  int links = 0;
  while (!todo.empty()) {
    const std::string name = std::move(todo.back());
    todo.pop_back();
    const std::string at = done.empty() ? name : done == "/" ? "/" + name : done + "/" + name;
    long pid = 0;
    if (name != "." && name != ".." && DescriptorFolder(done, &pid)) {
      if (pid != getpid()) {
        *error = path + ": a descriptor of another process";
        return false;
      }
      if (!todo.empty() || !AllDigits(name)) {
        *error = Reason(path, ENOTDIR);
        return false;
      }
      out->descriptor = std::stoi(name);
      out->target = at;
      return true;
    }
    struct stat st {};
    if (name == "." || name == ".." || lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      done = at;
      continue;
    }
    if (++links > kMostLinks) {
      *error = Reason(path, ELOOP);
      return false;
    }
    if (!MayFollow(at, done, st, error)) return false;
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(at.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
      *error = Reason(at, n < 0 ? errno : EINVAL);
      return false;
    }
    const std::string_view link(buffer.data(), static_cast<std::size_t>(n));
    if (link[0] == '/') done = "/";
    push(link);
  }
  out->target = done.empty() ? "." : done;
  return true;
}

// The descriptor can take a recording: open for writing, a pipe or a
// regular file, and none of the standard three.
bool CheckDescriptor(const std::string& path, int fd, struct stat* st, int* flags,
                     std::string* error) {
  *flags = fcntl(fd, F_GETFL);
  if (*flags < 0 || fstat(fd, st) != 0) {
    *error = path + ": descriptor " + std::to_string(fd) + " is not open";
    return false;
  }
  struct stat standard {};
  auto same = [&](int other) {
    return fd == other || (fstat(other, &standard) == 0 && standard.st_dev == st->st_dev &&
                           standard.st_ino == st->st_ino);
  };
  if (same(STDOUT_FILENO)) {
    *error = path + ": standard output carries the start-up line";
    return false;
  }
  if (same(STDERR_FILENO)) {
    *error = path + ": standard error carries the program's messages";
    return false;
  }
  if (fd == STDIN_FILENO) {
    *error = path + ": standard input carries the keys";
    return false;
  }
  if ((*flags & O_ACCMODE) == O_RDONLY) {
    *error = path + ": descriptor " + std::to_string(fd) + " is not open for writing";
    return false;
  }
  if (!S_ISFIFO(st->st_mode) && !S_ISREG(st->st_mode)) {
    *error = path + ": descriptor " + std::to_string(fd) + " is neither a pipe nor a regular file";
    return false;
  }
  return true;
}

// The folder a file is placed in belongs to this user or root.
bool OwnFolder(const std::string& path, const std::string& target, std::string* error) {
  const std::string folder = FolderOf(target);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || st.st_uid == geteuid() || st.st_uid == 0) return true;
  *error = path + ": its folder " + folder + " belongs to another user (uid " +
           std::to_string(st.st_uid) + "), who could swap its names under the program";
  return false;
}

// Writes all of `bytes` at `offset` in the file, or where the descriptor
// stands when `offset` is negative, adding what was written to `*written`.
// On failure errno tells why; a write that takes nothing is a full disk.
bool WriteWhole(int fd, std::string_view bytes, off_t offset, std::size_t* written) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        offset < 0 ? write(fd, bytes.data() + done, bytes.size() - done)
                   : pwrite(fd, bytes.data() + done, bytes.size() - done,
                            offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
    *written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FollowLinks(const std::string& path) {
  Resolved resolved;
  std::string ignored;
  return Resolve(path, &resolved, &ignored) ? resolved.target : path;
}

bool CheckOutputFile(const std::string& path, std::string* error) {
  Resolved resolved;
  if (!Resolve(path, &resolved, error)) return false;
  if (resolved.descriptor >= 0) {
    struct stat st {};
    int flags = 0;
    return CheckDescriptor(path, resolved.descriptor, &st, &flags, error);
  }
  const std::string& target = resolved.target;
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
  if (!OwnFolder(path, target, error)) return false;
  if (access(FolderOf(target).c_str(), W_OK | X_OK) != 0) {
    *error = Reason(path);
    return false;
  }
  return true;
}

std::string OutputIdentity(const std::string& path) {
  Resolved resolved;
  std::string ignored;
  if (!Resolve(path, &resolved, &ignored)) return path;
  if (resolved.descriptor >= 0) return "descriptor " + std::to_string(resolved.descriptor);
  std::error_code failed;
  return std::filesystem::weakly_canonical(resolved.target, failed).lexically_normal().string();
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open(const std::string& path, std::string* error) {
  Discard();
  Resolved resolved;
  if (!Resolve(path, &resolved, error)) return false;
  target_ = resolved.target;
  size_ = 0;
  direct_ = stream_ = false;
  base_ = 0;
  struct stat st {};
  if (resolved.descriptor >= 0) {
    int flags = 0;
    if (!CheckDescriptor(path, resolved.descriptor, &st, &flags, error)) return false;
    // A copy, so that closing it leaves the caller's descriptor as it was.
    fd_ = fcntl(resolved.descriptor, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) {
      *error = Reason(path);
      return false;
    }
    direct_ = true;
    stream_ = S_ISFIFO(st.st_mode);
    if (!stream_) base_ = (flags & O_APPEND) != 0 ? st.st_size : lseek(fd_, 0, SEEK_CUR);
    if (base_ < 0) base_ = 0;
    return true;
  }
  if (NotRegular(target_, &st)) {
    *error = NotRegularReason(path, st);
    return false;
  }
  if (!OwnFolder(path, target_, error)) return false;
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
  struct stat created {};
  if (fstat(fd_, &created) != 0) {
    *error = Reason(path);
    Discard();
    return false;
  }
  device_ = created.st_dev;
  inode_ = created.st_ino;
  // mkostemp makes the file private; the finished file gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  mode_ = 0666 & ~mask;
  fchmod(fd_, mode_);
  return true;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return WriteWhole(fd_, bytes, -1, &size_);
}

bool AtomicFile::WriteAt(std::size_t offset, std::string_view bytes) {
  if (fd_ < 0 || offset + bytes.size() > size_) {
    errno = fd_ < 0 ? EBADF : EINVAL;
    return false;
  }
  std::size_t written = 0;
  return WriteWhole(fd_, bytes, base_ + static_cast<off_t>(offset), &written);
}

bool AtomicFile::Truncate(std::size_t size) {
  if (stream_) {
    errno = ESPIPE;
    return false;
  }
  const off_t end = base_ + static_cast<off_t>(size);
  if (fd_ < 0 || ftruncate(fd_, end) != 0 || lseek(fd_, end, SEEK_SET) < 0) return false;
  size_ = size;
  return true;
}

bool AtomicFile::Sync(std::string* error) {
  if (fd_ < 0 && temp_.empty()) {
    *error = target_ + ": not open";
    return false;
  }
  if (fd_ < 0) {
    // Sealed. Opening the name again neither follows a link nor waits on
    // whatever may have been put there, and only the file created is synced.
    // A failed write-back since the seal, seen by no one yet, is reported to
    // this new descriptor's fsync.
    const int fd = open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    bool ok = false;
    if (fd < 0 || fstat(fd, &st) != 0) {
      *error = TemporaryLost(errno);
    } else if (!Created(st)) {
      *error = TemporaryLost(0);
    } else if (((mode_ & S_IRUSR) == 0 && fchmod(fd, mode_) != 0) || fsync(fd) != 0) {
      *error = Reason(target_);
    } else {
      ok = true;
    }
    if (fd >= 0) close(fd);
    if (!ok) Discard();
    return ok;
  }
  // A pipe holds nothing to make durable.
  if (!stream_ && fsync(fd_) != 0) {
    *error = Reason(target_);
    Discard();
    return false;
  }
  return true;
}

bool AtomicFile::Seal(std::string* error) {
  if (fd_ < 0) {
    *error = target_ + ": not open";
    return false;
  }
  // Only the start of the writes, so that the disk takes a whole set in one
  // go; Sync waits for them. A file system that cannot start them early
  // leaves all of it to Sync.
  if (!stream_ && sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != EINVAL &&
      errno != ENOSYS && errno != ESPIPE) {
    *error = Reason(target_);
    Discard();
    return false;
  }
  // Sync opens it again for reading, which a umask without the owner's read
  // permission would forbid: the file keeps that permission until Sync
  // gives it its mode.
  if (!direct_ && (mode_ & S_IRUSR) == 0 && fchmod(fd_, mode_ | S_IRUSR) != 0) {
    *error = Reason(target_);
    Discard();
    return false;
  }
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!closed) {
    *error = Reason(target_);
    Discard();
  }
  return closed;
}

bool AtomicFile::Placeable(std::string* error) const {
  if (direct_) return true;
  struct stat st {};
  if (NotRegular(target_, &st)) {
    *error = NotRegularReason(target_, st);
    return false;
  }
  // What the rename would put in place is what was written.
  if (temp_.empty()) return true;
  if (lstat(temp_.c_str(), &st) != 0) {
    *error = TemporaryLost(errno);
    return false;
  }
  if (!Created(st)) {
    *error = TemporaryLost(0);
    return false;
  }
  return true;
}

bool AtomicFile::Created(const struct stat& st) const {
  return S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_;
}

std::string AtomicFile::TemporaryLost(int code) const {
  const std::string what = target_ + ": its temporary file " + temp_;
  return code == 0 || code == ELOOP ? what + " was replaced by another file" : Reason(what, code);
}

bool AtomicFile::Place(std::string* error) {
  if (fd_ < 0 && temp_.empty()) {
    *error = target_ + ": not open";
    return false;
  }
  if (direct_) {
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!closed) *error = Reason(target_);
    return closed;
  }
  // The check before the run may be old news: never replace what is no file.
  if (!Placeable(error)) {
    Discard();
    return false;
  }
  const bool closed = fd_ < 0 || close(fd_) == 0;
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
  const bool direct = direct_;
  return Sync(error) && Place(error) && (direct || SyncFolderOf(target, error));
}

void AtomicFile::Discard() {
  if (fd_ >= 0) {
    // What a regular file held before the recording began is all it keeps.
    if (direct_ && !stream_) {
      int ignored = ftruncate(fd_, base_);
      (void)ignored;
    }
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
