// Redirected standard input as the keyboard's byte stream.
#pragma once

#include <cstddef>
#include <string>

#include "machine/hardware/keyboard.h"

namespace starburst {

// Opens the key file `path` for reading without waiting: a FIFO with no
// writer yet opens at once, and its writer is waited for as every key is,
// with the signals watched. A folder is no key file. Returns the descriptor,
// or -1 with errno's code in `code`.
int OpenKeyFile(const std::string& path, int* code);

class FdByteInput final : public ByteInput {
 public:
  // While no byte is ready, the host waits (and stays alive) on Fd().
  explicit FdByteInput(int fd) : fd_(fd) {}
  int Fd() const { return fd_; }
  // An input that cannot be read (a directory, say) ends like an input at
  // its end; Error then says why.
  Result Next(std::uint8_t& byte) override;
  const std::string& Error() const { return error_; }

 private:
  int fd_;
  // Bytes are read a block at a time but handed out one a poll.
  unsigned char block_[4096];
  std::size_t next_ = 0, end_ = 0;
  bool waited_ = false;
  std::string error_;
};

}  // namespace starburst
