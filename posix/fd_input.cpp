/*
 * Opens a key file without blocking and hands its bytes out one at a time from a block buffer.
 * When the block is empty, Next first returns kWait so that the host can wait on the descriptor,
 * and the following call does the read.
 */
#include "posix/fd_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace starburst {

int OpenKeyFile(const std::string& path, int* code) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    *code = errno;
    if (fd >= 0) close(fd);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    *code = EISDIR;
    close(fd);
    return -1;
  }
  return fd;
}

ByteInput::Result FdByteInput::Next(std::uint8_t& byte) {
  while (next_ == end_) {
    if (!waited_) {
      // The host waits for the input; whatever ended the wait, a signal is
      // looked at before the read.
      waited_ = true;
      return Result::kWait;
    }
    waited_ = false;
    ssize_t n = read(fd_, block_, sizeof block_);
    if (n > 0) {
      next_ = 0;
      end_ = static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // The wait was already asked for here, so the next call goes straight to the read.
      waited_ = true;
      return Result::kWait;
    } else {
      // At an ordinary end n is 0 and error_ stays empty.
      if (n < 0) error_ = std::strerror(errno);
      return Result::kEnd;
    }
  }
  byte = block_[next_++];
  return Result::kByte;
}

}  // namespace starburst
