#include "app/module_trust.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace starburst {
namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool Trusted(uid_t owner) { return owner == 0 || owner == geteuid(); }

// Whether the group has members and all of them are root or the user: a
// user's private group, where group-writable means writable by that user.
bool GroupIsTheUsers(gid_t gid) {
  const group* g = getgrgid(gid);
  if (g == nullptr) return false;
  std::vector<std::string> names;
  for (char** name = g->gr_mem; *name != nullptr; ++name) names.emplace_back(*name);
  bool anyone = false;
  for (const std::string& name : names) {
    const passwd* p = getpwnam(name.c_str());
    if (p == nullptr || !Trusted(p->pw_uid)) return false;
    anyone = true;
  }
  // Members by their primary group, which the group's list leaves out.
  bool others = false;
  setpwent();
  while (const passwd* p = getpwent()) {
    if (p->pw_gid != gid) continue;
    if (!Trusted(p->pw_uid)) others = true;
    anyone = true;
  }
  endpwent();
  return anyone && !others;
}

std::string GroupName(gid_t gid) {
  const group* g = getgrgid(gid);
  return g != nullptr ? g->gr_name : std::to_string(gid);
}

// Why `what` (the file, or one of the folders it lies in) could be changed by
// someone other than root and the user, or nothing when it cannot. In a
// sticky folder only an entry's owner may rename or remove it, so a sticky
// folder of root's above the module's own folder (such as /tmp) is no way in:
// the folder below it is checked for its owner.
std::string Untrusted(const struct stat& st, const std::string& path, const std::string& what,
                      bool stickyIsEnough) {
  if (!Trusted(st.st_uid)) {
    return what + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  }
  if (stickyIsEnough && (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0) return {};
  if ((st.st_mode & S_IWOTH) != 0) return what + " is writable by everyone";
  if ((st.st_mode & S_IWGRP) != 0) {
    if (!GroupIsTheUsers(st.st_gid)) {
      return what + " is writable by the group " + GroupName(st.st_gid) +
             ", which is not this user's alone";
    }
    // With an access list the group bits are only its mask: a named user in
    // the list may write too.
    if (lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0) {
      return what + " has an access list that may let other users write it";
    }
  }
  return {};
}

// Why the loader would read past the end of the module, or nothing. A
// segment that ends past the end of the file is mapped all the same, and
// the first touch of a page beyond it kills the program with SIGBUS. What is
// no ELF file of this machine is left to the loader to name.
std::string CutShort(int fd, off_t size) {
  ElfW(Ehdr) header;
  if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_phentsize != sizeof(ElfW(Phdr))) {
    return {};
  }
  const auto end = static_cast<unsigned long long>(size);
  const unsigned long long table =
      header.e_phoff + static_cast<unsigned long long>(header.e_phnum) * sizeof(ElfW(Phdr));
  if (header.e_phoff > end || table > end) {
    return "cut short: its program headers end past the end of the file (" +
           std::to_string(table) + " of " + std::to_string(end) + " bytes)";
  }
  for (ElfW(Half) i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    const off_t at = static_cast<off_t>(header.e_phoff + i * sizeof segment);
    if (pread(fd, &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) {
      return std::string("cannot read its program headers: ") + std::strerror(errno);
    }
    if (segment.p_filesz == 0) continue;
    if (segment.p_offset > end || segment.p_filesz > end - segment.p_offset) {
      return "cut short: a segment ends past the end of the file (at " +
             std::to_string(static_cast<unsigned long long>(segment.p_offset) +
                            segment.p_filesz) +
             " of " + std::to_string(end) + " bytes)";
    }
  }
  return {};
}

// Opens the module at the canonical `real` (named `path` in messages) after
// checking every folder from the root down, none of them followed as a link,
// then the file itself. -1 with the reason in `error`.
int OpenChecked(const std::string& real, const std::string& path, std::string* error) {
  const std::size_t last = real.rfind('/');
  Descriptor dir(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string folder = "/";
  for (std::size_t at = 0;;) {
    struct stat st {};
    if (dir.get() < 0 || fstat(dir.get(), &st) != 0) {
      *error = path + ": cannot open the folder " + folder + ": " + std::strerror(errno);
      return -1;
    }
    const std::string why = Untrusted(st, folder, "the folder " + folder, at < last);
    if (!why.empty()) {
      *error = path + ": not loaded, since " + why;
      return -1;
    }
    if (at == last) break;
    const std::size_t next = real.find('/', at + 1);
    const std::string name = real.substr(at + 1, next - at - 1);
    folder = real.substr(0, next);
    dir = Descriptor(openat(dir.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    at = next;
  }
  const std::string name = real.substr(last + 1);
  struct stat st {};
  if (fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = path + ": " + std::strerror(errno);
    return -1;
  }
  // The loader would wait for ever on a pipe, for a writer.
  if (!S_ISREG(st.st_mode)) {
    *error = path + ": " + (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    return -1;
  }
  int fd = openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  std::string why = Untrusted(st, real, "it", false);
  if (!why.empty()) {
    why = "not loaded, since " + why;
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else {
    why = CutShort(fd, st.st_size);
  }
  if (!why.empty()) {
    *error = path + ": " + why;
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void* OpenTrustedModule(const std::string& path, bool* missing, std::string* error) {
  *missing = false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      *missing = true;
    } else {
      *error = path + ": " + std::strerror(errno);
    }
    return nullptr;
  }
  // A link is followed where it leads, and every folder there is checked.
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    *error = path + ": " +
             (errno == ENOENT ? std::string("a link to nothing") : std::strerror(errno));
    return nullptr;
  }
  const std::string real = resolved;
  const int fd = OpenChecked(real, path, error);
  if (fd < 0) return nullptr;
  close(fd);
  // Every folder on the way belongs to root or the user and only they may
  // write it, so nobody else can have changed what the path names since.
  void* handle = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* e = dlerror();
    std::string message = e != nullptr ? e : real + ": cannot be loaded";
    if (message.rfind(real, 0) == 0) message.replace(0, real.size(), path);
    *error = message;
  }
  return handle;
}

}  // namespace starburst
