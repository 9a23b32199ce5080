#include "output/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "output/folders.h"
#include "posix/crash.h"

namespace starburst {
namespace {

// The target exists and is no regular file.
bool NotRegular(const std::string& target, struct stat* st) {
  return stat(target.c_str(), st) == 0 && !S_ISREG(st->st_mode);
}

std::string NotRegularReason(const std::string& path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return Reason(path, EISDIR);
  return Shown(path) + ": not a regular file";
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

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open(const std::string& path, std::string* error) {
  Discard();
  ResolvedOutput resolved;
  if (!ResolveOutput(path, &resolved, error)) return false;
  target_ = resolved.target;
  size_ = 0;
  direct_ = stream_ = false;
  readable_ = true;
  base_ = 0;
  struct stat st {};
  if (resolved.descriptor >= 0) {
    int flags = 0;
    if (!CheckDescriptor(path, resolved.descriptor, &st, &flags, error)) return false;
    // A copy, so that closing it leaves the caller's descriptor as it was.
    fd_ = fcntl(resolved.descriptor, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) {
      *error = Reason(path, errno);
      return false;
    }
    direct_ = true;
    stream_ = S_ISFIFO(st.st_mode);
    // pwrite on a descriptor in append mode appends, so nothing is moved there.
    readable_ = (flags & O_ACCMODE) == O_RDWR && (flags & O_APPEND) == 0;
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
    *error = Reason(path, errno);
    return false;
  }
  temp_.assign(name.data());
  crashSlot_ = RemoveOnCrash(temp_);
  struct stat created {};
  if (fstat(fd_, &created) != 0) {
    *error = Reason(path, errno);
    Discard();
    return false;
  }
  device_ = created.st_dev;
  inode_ = created.st_ino;
  // mkostemp makes the file private. The finished file keeps the mode of
  // the file it replaces, or gets the usual one.
  if (S_ISREG(st.st_mode)) {
    mode_ = st.st_mode & 0777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
  }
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

bool AtomicFile::ReadAt(std::size_t offset, char* out, std::size_t n) const {
  if (fd_ < 0 || !ReadsBack() || offset + n > size_) {
    errno = fd_ < 0 ? EBADF : EINVAL;
    return false;
  }
  for (std::size_t done = 0; done < n;) {
    const ssize_t got = pread(fd_, out + done, n - done, base_ + static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // cut short by someone else
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool AtomicFile::Move(std::size_t from, std::size_t to, std::size_t n) {
  if (to < from || to + n > size_) {
    errno = EINVAL;
    return false;
  }
  // From the end backwards, so that nothing is overwritten before it moved.
  constexpr std::size_t kPiece = std::size_t{1} << 18;
  std::string piece;
  for (std::size_t left = n; left > 0;) {
    const std::size_t take = std::min(left, kPiece);
    left -= take;
    piece.resize(take);
    if (!ReadAt(from + left, piece.data(), take) || !WriteAt(to + left, piece)) return false;
  }
  return true;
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
    *error = Shown(target_) + ": not open";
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
      *error = Reason(target_, errno);
    } else {
      ok = true;
    }
    if (fd >= 0) close(fd);
    if (!ok) Discard();
    return ok;
  }
  // A pipe holds nothing to make durable.
  if (!stream_ && fsync(fd_) != 0) {
    *error = Reason(target_, errno);
    Discard();
    return false;
  }
  return true;
}

bool AtomicFile::Seal(std::string* error) {
  if (fd_ < 0) {
    *error = Shown(target_) + ": not open";
    return false;
  }
  // Only the start of the writes, so that the disk takes a whole set in one
  // go; Sync waits for them. A file system that cannot start them early
  // leaves all of it to Sync.
  if (!stream_ && sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != EINVAL &&
      errno != ENOSYS && errno != ESPIPE) {
    *error = Reason(target_, errno);
    Discard();
    return false;
  }
  // Sync opens it again for reading, which a umask without the owner's read
  // permission would forbid: the file keeps that permission until Sync
  // gives it its mode.
  if (!direct_ && (mode_ & S_IRUSR) == 0 && fchmod(fd_, mode_ | S_IRUSR) != 0) {
    *error = Reason(target_, errno);
    Discard();
    return false;
  }
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!closed) {
    *error = Reason(target_, errno);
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
  const std::string what = Shown(target_) + ": its temporary file " + Shown(temp_);
  return code == 0 || code == ELOOP ? what + " was replaced by another file" : Reason(what, code);
}

bool AtomicFile::Place(std::string* error) {
  if (fd_ < 0 && temp_.empty()) {
    *error = Shown(target_) + ": not open";
    return false;
  }
  if (direct_) {
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!closed) *error = Reason(target_, errno);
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
    *error = Reason(target_, errno);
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

}  // namespace starburst
