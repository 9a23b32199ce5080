#include "frontends/headless.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "frontends/terminal/key_decoder.h"

namespace starburst {

void WaitReadable(int fd, int wakeFd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  // EINTR is fine: the caller looks for the signal that caused it.
  poll(fds, 2, -1);
}

HeadlessFrontEnd::HeadlessFrontEnd(int ttyFd) : ttyFd_(ttyFd) {
  if (ttyFd_ < 0 || tcgetattr(ttyFd_, &savedMode_) != 0) return;
  saved_ = true;
  decoder_ = std::make_unique<KeyDecoder>();
  termios raw = savedMode_;
  // The signal keys are off too, so Ctrl+C, Ctrl+Z and Ctrl+\ are ordinary
  // keys and cannot leave the terminal in this mode.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);  // Enter reads as 13
  raw.c_cc[VMIN] = 0;  // a read returns at once, with or without a byte
  raw.c_cc[VTIME] = 0;
  tcsetattr(ttyFd_, TCSANOW, &raw);
}

HeadlessFrontEnd::~HeadlessFrontEnd() { Close(); }

void HeadlessFrontEnd::Sync(MachineTime, KeyBuffer& keys, int) {
  if (!saved_) return;
  unsigned char bytes[64];
  ssize_t n = read(ttyFd_, bytes, sizeof bytes);
  std::vector<Keystroke> typed;
  const auto now = KeyDecoder::Clock::now();
  if (n > 0) decoder_->Feed(bytes, static_cast<std::size_t>(n), now, typed);
  decoder_->Expire(now, typed);
  for (Keystroke k : typed) keys.Push(k);
}

void HeadlessFrontEnd::AwaitReadable(int fd, int wakeFd) { WaitReadable(fd, wakeFd); }

void HeadlessFrontEnd::Close() {
  if (!saved_) return;
  tcsetattr(ttyFd_, TCSANOW, &savedMode_);
  saved_ = false;
}

void NoDisplayFrontEnd::AwaitReadable(int fd, int wakeFd) { WaitReadable(fd, wakeFd); }

}  // namespace starburst
