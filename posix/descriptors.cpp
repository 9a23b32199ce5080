/*
 * Fills closed standard descriptors, holds back standard error, waits and writes with poll, and
 * probes sockets and the descriptor limit. HeldStandardError points standard error at a memory
 * file and keeps the old descriptor in saved_; Restore undoes that and, for Release, copies the
 * held bytes out through WriteAll. gHolding has room for one object, the one an exit handler
 * releases.
 */
#include "posix/descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <vector>

namespace starburst {

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the one just found closed.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

namespace {

// The one that holds standard error now. A library that ends the process
// with exit() meanwhile has failed, so what it and the others wrote is
// worth seeing.
HeldStandardError* gHolding = nullptr;

extern "C" void ReleaseAtExit() {
  if (gHolding != nullptr) gHolding->Release();
}

}  // namespace

HeldStandardError::HeldStandardError() {
  static const bool atExit = std::atexit(ReleaseAtExit) == 0;
  (void)atExit;
  // Text buffered before the switch belongs to the real standard error, so it goes out first.
  std::fflush(stderr);
  held_ = memfd_create("starburst-stderr", MFD_CLOEXEC);
  saved_ = held_ < 0 ? -1 : fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  // If any step failed, Restore closes what was opened and standard error stays where it was.
  if (saved_ < 0 || dup2(held_, STDERR_FILENO) < 0) {
    Restore(false);
    return;
  }
  gHolding = this;
}

HeldStandardError::~HeldStandardError() { Restore(false); }

void HeldStandardError::Release() { Restore(true); }

void HeldStandardError::Restore(bool write) {
  // Both descriptors become -1 once closed, so the destructor does nothing more after a Release.
  if (gHolding == this) gHolding = nullptr;
  if (saved_ >= 0) {
    // This must come before dup2, while the buffered text still goes to the memory file.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    if (write) {
      char bytes[4096];
      ssize_t n;
      // The writes left the shared file offset at the end, so pread reads from its own position,
      // starting at 0.
      for (off_t at = 0; (n = pread(held_, bytes, sizeof bytes, at)) > 0; at += n) {
        WriteAll(STDERR_FILENO, std::string_view(bytes, static_cast<std::size_t>(n)));
      }
    }
  }
  if (held_ >= 0) {
    close(held_);
    held_ = -1;
  }
}

WaitResult WaitReadable(int fd, int wakeFd, int timeoutMs) {
  // poll skips negative descriptors.
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  const int n = poll(fds, 2, timeoutMs);
  if (n < 0) return WaitResult::kWoken;
  if (n == 0) return WaitResult::kTimeout;
  // The wake-up descriptor is checked first, so a signal wins when both are ready.
  if (fds[1].revents != 0) return WaitResult::kWoken;
  return WaitResult::kReadable;
}

bool WriteAll(int fd, std::string_view text, int budgetMs) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(budgetMs < 0 ? 0 : budgetMs);
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    int wait = -1;
    if (budgetMs >= 0) {
      // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as run out. A budget of 0
      // writes what fits at once and never waits.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return false;
      wait = static_cast<int>(left.count());
    }
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, wait) <= 0 && errno != EINTR) return false;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  }
  return true;
}

bool SocketAnswers(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name starts after a zero byte and has no terminator, while a path counts its
  // terminator: a 3-byte name takes 4 bytes of sun_path either way.
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return false;
  path.copy(address.sun_path + offset, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  int done;
  while ((done = connect(fd, reinterpret_cast<const sockaddr*>(&address), length)) != 0 &&
         errno == EINTR) {
  }
  close(fd);
  return done == 0;
}

int FreeDescriptors(int most) {
  std::vector<int> taken;
  // Counts by really duplicating standard input, so it must be open, or the answer is 0. All
  // copies are held until the count ends.
  for (int fd; int(taken.size()) < most && (fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0;) {
    taken.push_back(fd);
  }
  for (int fd : taken) close(fd);
  return int(taken.size());
}

}  // namespace starburst
