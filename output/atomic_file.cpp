#include "output/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace starburst {
namespace {

std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open(const std::string& path, std::string* error) {
  Discard();
  path_ = path;
  std::string::size_type slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = dir + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = Reason(path);
    return false;
  }
  temp_.assign(name.data());
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    *error = Reason(path);
    close(fd);
    Discard();
    return false;
  }
  // mkostemp makes the file private; the finished file gets the usual mode.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return true;
}

bool AtomicFile::Commit(std::string* error) {
  if (stream_ == nullptr) {
    *error = path_ + ": not open";
    return false;
  }
  bool ok = std::fflush(stream_) == 0 && fsync(fileno(stream_)) == 0;
  ok = (std::fclose(stream_) == 0) && ok;
  stream_ = nullptr;
  if (ok && std::rename(temp_.c_str(), path_.c_str()) == 0) {
    temp_.clear();
    return true;
  }
  *error = Reason(path_);
  Discard();
  return false;
}

void AtomicFile::Discard() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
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
    errno = ENOTDIR;
    *error = Reason(dir);
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    *error = Reason(dir);
    return false;
  }
  return true;
}

}  // namespace starburst
