/*
 * Works out where an output path really leads and whether it may be written. ResolveOutput walks
 * the path one component at a time, following links itself, and ends with a target path or with a
 * descriptor of this process. CheckOutputFile judges that result without opening anything, and
 * OpenOutputInPlace runs the same check before it opens. IdentifyOutput reduces a path to a name
 * and an inode, by which SameOutput tells whether two paths meet.
 */
#include "output/output_path.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace starburst {
namespace {

// The temporary name beside a target: a dot, the name, and six letters.
constexpr std::size_t kTemporaryExtra = 1 + 7;

// As many links as the system itself follows.
constexpr int kMostLinks = 40;

// At most nine digits keep the number below 2^31, so the std::stol and std::stoi calls that rely
// on this cannot go out of range.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether `folder`, with no link left in it, is a process's folder of
// descriptors: /proc/PID/fd or /proc/PID/task/TID/fd. Sets the process.
bool DescriptorFolder(const std::string& folder, long* pid) {
  std::string_view f(folder);
  // The length test matters for "/proc/fd": its 8 characters match both prefix and suffix by
  // sharing a slash, and the subtraction of 9 below would wrap round.
  if (f.rfind("/proc/", 0) != 0 || f.size() < 9 || f.substr(f.size() - 3) != "/fd") return false;
  // /proc/12/task/34/fd leaves "12/task/34": the process is 12, and what follows "/task/" must be
  // a number too.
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

// The target exists and is no regular file.
bool NotRegular(const std::string& target, struct stat* st) {
  // A target that does not exist yet counts as acceptable, and `st` is filled in only when stat
  // succeeds.
  return stat(target.c_str(), st) == 0 && !S_ISREG(st->st_mode);
}

// Whether the link at `at`, in the link-free `folder`, may be followed.
bool MayFollow(const std::string& at, const std::string& folder, const struct stat& link,
               std::string* error) {
  struct stat dir {};
  // An empty folder means the walk has not left the current one.
  if (stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) {
    *error = Reason(at, errno);
    return false;
  }
  return MayFollowLink(at, dir, link, error);
}

}  // namespace

// "out.gif" gives ".", "/out.gif" gives "/" and "a/out.gif" gives "a", so the result can be handed
// to stat as it is.
std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path with control characters is shown in the shell's $'...' form, so a newline in a name
// cannot split a message in two. Bytes from 0x80 up pass unchanged, which leaves UTF-8 names
// readable.
std::string Shown(const std::string& path) {
  const bool plain = std::none_of(path.begin(), path.end(), [](unsigned char c) {
    return c < 0x20 || c == 0x7f;
  });
  if (plain) return path;
  std::string shown = "$'";
  for (unsigned char c : path) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\'' || c == '\\') {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown + "'";
}

std::string Reason(const std::string& path, int code) {
  return Shown(path) + ": " + std::strerror(code);
}

bool MayFollowLink(const std::string& at, const struct stat& dir, const struct stat& link,
                   std::string* error) {
  const uid_t me = geteuid();
  // The kernel's protected_symlinks rule, applied whether or not the system
  // has it on: the program resolves links itself, so the kernel never would.
  if ((dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0 && link.st_uid != dir.st_uid &&
      link.st_uid != me) {
    *error = Shown(at) +
             ": a link in a sticky folder that anyone may write, made by another user (uid " +
             std::to_string(link.st_uid) + "), is not followed";
    return false;
  }
  // Root's folders pass as well as the user's own, so links in system folders can still be
  // followed.
  if (dir.st_uid != me && dir.st_uid != 0) {
    *error = Shown(at) + ": a link in a folder of another user (uid " +
             std::to_string(dir.st_uid) + "), who decides where it leads, is not followed";
    return false;
  }
  return true;
}

// What is resolved so far holds no link, so ".." after it means what the
// system means by it.
bool ResolveOutput(const std::string& path, ResolvedOutput* out, std::string* error) {
  if (path == "-") {
    *error = "'-': standard output carries the start-up line";
    return false;
  }
  // Empty stands for the current folder, so a relative path stays relative.
  std::string done = !path.empty() && path[0] == '/' ? "/" : "";
  // The components still to walk, the next one last.
  std::vector<std::string> todo;
  // Adds the components in reverse, because the walk takes them from the back. Pushing "a//b/"
  // while "c" waits leaves c, b, a, which is walked as a, b, c; empty components are dropped.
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
    // This has to come before the link test: entries here are links whose text may be no path at
    // all, such as "pipe:[123]". /proc/self is itself a link to the process's number, so by now
    // the folder holds that number.
    if (name != "." && name != ".." && DescriptorFolder(done, &pid)) {
      if (pid != getpid()) {
        *error = Shown(path) + ": a descriptor of another process";
        return false;
      }
      // A descriptor has to be the last component, since nothing can be looked up beneath it.
      if (!todo.empty() || !AllDigits(name)) {
        *error = Reason(path, ENOTDIR);
        return false;
      }
      out->descriptor = std::stoi(name);
      out->target = at;
      return true;
    }
    struct stat st {};
    // A name that lstat cannot find is kept as an ordinary component, so an output that does not
    // exist yet still resolves.
    if (name == "." || name == ".." || lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      done = at;
      continue;
    }
    // The count runs over the whole path, so two links that point at each other end with ELOOP at
    // the 41st step.
    if (++links > kMostLinks) {
      *error = Reason(path, ELOOP);
      return false;
    }
    if (!MayFollow(at, done, st, error)) return false;
    // Links under /proc may report size 0, hence PATH_MAX. The spare byte shows truncation: if
    // readlink fills the whole buffer, the link has grown since lstat and its text may be cut
    // short.
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(at.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
      *error = Reason(at, n < 0 ? errno : EINVAL);
      return false;
    }
    const std::string_view link(buffer.data(), static_cast<std::size_t>(n));
    // A relative link goes on from the folder that holds it, because `done` was not extended by
    // the link's name. With l leading to "../b", /a/l/x is walked as /a/../b/x.
    if (link[0] == '/') done = "/";
    push(link);
  }
  out->target = done.empty() ? "." : done;
  return true;
}

// On success `st` and `flags` describe the open descriptor for the caller's use.
bool CheckDescriptor(const std::string& path, int fd, struct stat* st, int* flags,
                     std::string* error) {
  const std::string shown = Shown(path), number = std::to_string(fd);
  *flags = fcntl(fd, F_GETFL);
  if (*flags < 0 || fstat(fd, st) != 0) {
    *error = shown + ": descriptor " + number + " is not open";
    return false;
  }
  struct stat standard {};
  // Comparing device and inode also catches duplicates: after 5>&1, descriptor 5 is standard
  // output under another number. A closed standard stream matches only by number.
  auto same = [&](int other) {
    return fd == other || (fstat(other, &standard) == 0 && standard.st_dev == st->st_dev &&
                           standard.st_ino == st->st_ino);
  };
  if (same(STDOUT_FILENO)) {
    *error = shown + ": standard output carries the start-up line";
    return false;
  }
  if (same(STDERR_FILENO)) {
    *error = shown + ": standard error carries the program's messages";
    return false;
  }
  if (fd == STDIN_FILENO) {
    *error = shown + ": standard input carries the keys";
    return false;
  }
  // The access mode is a small number rather than separate bits, and O_RDONLY is 0, so it must be
  // masked out and compared.
  if ((*flags & O_ACCMODE) == O_RDONLY) {
    *error = shown + ": descriptor " + number + " is not open for writing";
    return false;
  }
  if (!S_ISFIFO(st->st_mode) && !S_ISREG(st->st_mode)) {
    *error = shown + ": descriptor " + number + " is neither a pipe nor a regular file";
    return false;
  }
  return true;
}

// A folder that cannot be examined passes here; in CheckOutputFile the access call that follows
// reports it.
bool OwnFolder(const std::string& path, const std::string& target, std::string* error) {
  const std::string folder = FolderOf(target);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || st.st_uid == geteuid() || st.st_uid == 0) return true;
  *error = Shown(path) + ": its folder " + Shown(folder) + " belongs to another user (uid " +
           std::to_string(st.st_uid) + "), who could swap its names under the program";
  return false;
}

// Falls back to the path as given when it cannot be resolved. For a descriptor the result is its
// /proc name.
std::string FollowLinks(const std::string& path) {
  ResolvedOutput resolved;
  std::string ignored;
  return ResolveOutput(path, &resolved, &ignored) ? resolved.target : path;
}

// Entries of `madeLater` are compared as text with the resolved target's folder, so they must be
// spelt the way ResolveOutput leaves them.
bool CheckOutputFile(const std::string& path, std::string* error,
                     const std::vector<std::string>& madeLater) {
  ResolvedOutput resolved;
  if (!ResolveOutput(path, &resolved, error)) return false;
  if (resolved.descriptor >= 0) {
    struct stat st {};
    int flags = 0;
    return CheckDescriptor(path, resolved.descriptor, &st, &flags, error);
  }
  const std::string& target = resolved.target;
  const std::string folder = FolderOf(target);
  struct stat st {};
  // A folder still to be made holds nothing yet: only the names count.
  const bool later = std::find(madeLater.begin(), madeLater.end(), folder) != madeLater.end() &&
                     stat(folder.c_str(), &st) != 0 && errno == ENOENT;
  if (!later && NotRegular(target, &st)) {
    *error = Shown(path) + (S_ISDIR(st.st_mode) ? std::string(": ") + std::strerror(EISDIR)
                                                : std::string(": not a regular file"));
    return false;
  }
  // A folder still to be made cannot be asked for its limit. With a limit of 255, a base name of
  // up to 247 characters leaves room for the temporary name; pathconf's -1 skips the test.
  // PATH_MAX counts the terminating null, hence the >= below.
  const long nameMax = later ? NAME_MAX : pathconf(folder.c_str(), _PC_NAME_MAX);
  if (target.size() + kTemporaryExtra >= PATH_MAX ||
      (nameMax > 0 && BaseOf(target).size() + kTemporaryExtra > static_cast<std::size_t>(nameMax))) {
    *error = Reason(path, ENAMETOOLONG);
    return false;
  }
  if (later) return true;
  if (!OwnFolder(path, target, error)) return false;
  // Creating and renaming a file needs both write and search permission on its folder.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *error = Reason(path, errno);
    return false;
  }
  return true;
}

int OpenOutputInPlace(const std::string& path, std::string* error) {
  ResolvedOutput resolved;
  if (!CheckOutputFile(path, error) || !ResolveOutput(path, &resolved, error)) return -1;
  if (resolved.descriptor >= 0) {
    // The caller gets a descriptor of its own, so closing it leaves the original open. Starting at
    // 3 keeps it off the standard streams' numbers even when one of them is closed.
    const int fd = fcntl(resolved.descriptor, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) *error = Reason(path, errno);
    return fd;
  }
  // The name may have changed since the check: O_NOFOLLOW refuses a link in its place and
  // O_NONBLOCK keeps a pipe from blocking the open. O_TRUNC is left out so that nothing is emptied
  // before fstat has shown a regular file.
  const int fd = open(resolved.target.c_str(),
                      O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = Reason(path, errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0) {
    *error = S_ISREG(st.st_mode) ? Reason(path, errno) : Shown(path) + ": not a regular file";
    close(fd);
    return -1;
  }
  return fd;
}

OutputId IdentifyOutput(const std::string& path) {
  OutputId id;
  ResolvedOutput resolved;
  std::string ignored;
  struct stat st {};
  if (!ResolveOutput(path, &resolved, &ignored)) {
    id.name = path;
  } else if (resolved.descriptor >= 0) {
    id.name = "descriptor " + std::to_string(resolved.descriptor);
    id.exists = fstat(resolved.descriptor, &st) == 0;
  } else {
    std::error_code failed;
    // The weak form accepts a target that does not exist yet, resolving the part that does.
    id.name = std::filesystem::weakly_canonical(resolved.target, failed).lexically_normal().string();
    id.exists = stat(resolved.target.c_str(), &st) == 0;
  }
  if (id.exists) {
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  return id;
}

// Names match outputs still to be created, while device and inode match one file reached by two
// names, such as hard links.
bool SameOutput(const OutputId& a, const OutputId& b) {
  return a.name == b.name ||
         (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

std::string OutputIdentity(const std::string& path) { return IdentifyOutput(path).name; }

}  // namespace starburst
