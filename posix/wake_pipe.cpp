#include "posix/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace starburst {

WakePipe::WakePipe() {
  if (pipe2(ends_, O_NONBLOCK | O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
}

WakePipe::~WakePipe() {
  for (int fd : ends_) {
    if (fd >= 0) close(fd);
  }
}

void WakePipe::Drain() {
  char buf[64];
  while (ends_[0] >= 0 && read(ends_[0], buf, sizeof buf) > 0) {
  }
}

void WakePipe::Wake(int writeFd) {
  if (writeFd < 0) return;
  // The interrupted code may be about to look at errno.
  const int saved = errno;
  const char b = 1;
  ssize_t ignored = write(writeFd, &b, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace starburst
