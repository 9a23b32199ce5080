#include "frontends/headless/headless.h"

#include <unistd.h>

#include <vector>

#include "posix/descriptors.h"

namespace starburst {

HeadlessFrontEnd::HeadlessFrontEnd(int ttyFd, std::unique_ptr<TerminalKeys> keys)
    : ttyFd_(ttyFd), keys_(std::move(keys)) {
  if (ttyFd_ < 0) return;
  session_.emplace(ttyFd_, TerminalSession::Input::kPoll);
  if (!session_->Active()) session_.reset();
}

HeadlessFrontEnd::~HeadlessFrontEnd() { Close(); }

void HeadlessFrontEnd::Sync(MachineTime, KeyBuffer& keys, int) {
  if (!session_) return;
  unsigned char bytes[64];
  ssize_t n = read(ttyFd_, bytes, sizeof bytes);
  std::vector<Keystroke> typed;
  if (keys_) {
    const auto now = TerminalKeys::Clock::now();
    if (n > 0) keys_->Feed(bytes, static_cast<std::size_t>(n), now, typed);
    keys_->Expire(now, typed);
  } else {
    for (ssize_t i = 0; i < n; ++i) typed.push_back(Keystroke{bytes[i], 0});
  }
  for (Keystroke k : typed) keys.Push(k);
}

void HeadlessFrontEnd::AwaitReadable(int fd, int wakeFd) { WaitReadable(fd, wakeFd); }

void HeadlessFrontEnd::Close() { session_.reset(); }

void NoDisplayFrontEnd::AwaitReadable(int fd, int wakeFd) { WaitReadable(fd, wakeFd); }

}  // namespace starburst
