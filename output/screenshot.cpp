#include "output/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "output/output_path.h"
#include "posix/crash.h"
#include "posix/descriptors.h"

namespace starburst {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of XDG_PICTURES_DIR in user-dirs.dirs: a quoted path, absolute
// or starting with $HOME/.
std::string PicturesFromUserDirs() {
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string file;
  if (config != nullptr && config[0] == '/') {
    file = std::string(config) + "/user-dirs.dirs";
  } else if (home != nullptr && home[0] == '/') {
    file = std::string(home) + "/.config/user-dirs.dirs";
  } else {
    return {};
  }
  // Read only as a regular file: a pipe put there would hold the screen
  // until someone wrote to it.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  std::string text;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char block[4096];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0 && text.size() < (1u << 20);) {
      text.append(block, static_cast<std::size_t>(n));
    }
  }
  if (fd >= 0) close(fd);
  std::istringstream in(text);
  const std::string key = "XDG_PICTURES_DIR=\"";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size(), key) != 0) continue;
    const std::size_t end = line.find('"', key.size());
    if (end == std::string::npos) return {};
    std::string value = line.substr(key.size(), end - key.size());
    if (value.compare(0, 6, "$HOME/") == 0 && home != nullptr) {
      value = std::string(home) + value.substr(5);
    }
    return value.empty() || value[0] != '/' ? std::string() : value;
  }
  return {};
}

}  // namespace

std::string ScreenshotFolder() {
  const std::string pictures = PicturesFromUserDirs();
  if (IsFolder(pictures)) return pictures;
  // A desktop without user-dirs.dirs, or whose pictures folder is gone:
  // ~/Pictures where it exists, else the home folder itself, so that the
  // file is where a person looks rather than wherever the program started.
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    if (IsFolder(std::string(home) + "/Pictures")) return std::string(home) + "/Pictures";
    if (IsFolder(home)) return home;
  }
  char here[4096];
  return getcwd(here, sizeof here) != nullptr ? here : ".";
}

std::string ShownPath(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/' || std::strcmp(home, "/") == 0) return path;
  const std::string prefix = std::string(home) + "/";
  return path.compare(0, prefix.size(), prefix) == 0 ? "~/" + path.substr(prefix.size()) : path;
}

std::string ScreenshotName(const std::tm& when, int number) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
  std::string name = std::string("starburst-") + stamp;
  if (number > 1) name += "-" + std::to_string(number);
  return name + ".png";
}

std::optional<std::string> SaveScreenshot(const Page& page, const Palette& palette,
                                          PixelScale scale, const std::string& folder,
                                          std::string* error) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Checked as every output is: the folder's links are followed only as the
  // link rule allows, and the folder belongs to this user or root. The file
  // then goes where they lead, through no link looked up again.
  std::string why;
  if (!CheckOutputFile(folder + "/" + ScreenshotName(local, 1), &why)) {
    *error = why;
    return std::nullopt;
  }
  const std::string where = FollowLinks(folder);
  std::string png;
  EncodePagePng(page, palette, scale, png);
  std::string temporary = where + "/.starburst-shot-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = Reason(folder, errno);
    return std::nullopt;
  }
  const int slot = RemoveOnCrash(temporary);
  auto fail = [&](const std::string& what) -> std::optional<std::string> {
    *error = what + ": " + std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    ForgetOnCrash(slot);
    return std::nullopt;
  };
  if (fchmod(fd, 0644) != 0 || !WriteAll(fd, png) || fsync(fd) != 0) return fail(temporary);
  std::string path;
  for (int number = 1;; ++number) {
    path = where + "/" + ScreenshotName(local, number);
    // A link never replaces a name that exists.
    if (link(temporary.c_str(), path.c_str()) == 0) break;
    if (errno != EEXIST || number >= 1000) return fail(path);
  }
  close(fd);
  unlink(temporary.c_str());
  ForgetOnCrash(slot);
  const int dir = open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return path;
}

}  // namespace starburst
