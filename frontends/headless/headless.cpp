#include "frontends/headless/headless.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "posix/descriptors.h"

namespace starburst {
namespace {

// Longer than any key decoder waits for the rest of a sequence.
constexpr int kSequenceWaitMs = 100;

[[noreturn]] void TerminalGone() { throw ProgramEnd{128 + SIGHUP}; }

}  // namespace

HeadlessFrontEnd::HeadlessFrontEnd(int ttyFd, std::unique_ptr<TerminalKeys> keys)
    : ttyFd_(ttyFd), keys_(std::move(keys)) {
  if (ttyFd_ < 0) return;
  signals_ = std::make_unique<TtySignals>();
  session_.emplace(ttyFd_, TerminalSession::Input::kPoll);
  if (!session_->Active()) {
    session_.reset();
    signals_.reset();
  }
}

HeadlessFrontEnd::~HeadlessFrontEnd() { Close(); }

void HeadlessFrontEnd::HandleSignals() {
  if (signals_->TakeStop()) {
    session_->Suspend();
    TtySignals::StopNow();
    signals_->TakeContinue();
    session_->Resume();
  } else if (signals_->TakeContinue()) {
    // Stopped by a signal that cannot be caught: the shell has had the
    // terminal meanwhile, so take it again.
    session_->Resume();
  }
  signals_->TakeResize();
}

void HeadlessFrontEnd::ReadKeys(KeyBuffer& keys) {
  // In raw mode a read of nothing returns 0 at once, so a hang-up is told
  // by poll, not by the read.
  pollfd p{ttyFd_, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) TerminalGone();
  std::vector<Keystroke> typed;
  if (p.revents & POLLIN) {
    unsigned char bytes[64];
    const ssize_t n = read(ttyFd_, bytes, sizeof bytes);
    if (n < 0 && errno != EINTR && errno != EAGAIN) TerminalGone();
    if (n > 0 && keys_) {
      keys_->Feed(bytes, static_cast<std::size_t>(n), TerminalKeys::Clock::now(), typed);
    } else {
      for (ssize_t i = 0; i < n; ++i) typed.push_back(Keystroke{bytes[i], 0});
    }
  }
  if (keys_) keys_->Expire(TerminalKeys::Clock::now(), typed);
  // Bytes that made no key may be a sequence the decoder holds.
  if (p.revents & POLLIN) fed_ = keys_ != nullptr && typed.empty();
  for (Keystroke k : typed) keys.Push(k);
}

void HeadlessFrontEnd::Sync(const Poll& poll, KeyBuffer& keys) {
  if (!session_) {
    if (poll.phase == Phase::kPlayback && playbackWait_ == PlaybackWait::kStop) {
      WaitReadable(-1, WakeFd());
    }
    return;
  }
  HandleSignals();
  if (poll.phase == Phase::kDrawing || playbackWait_ != PlaybackWait::kKey || keys.Size() != 0) {
    ReadKeys(keys);
    return;
  }
  // Sleep until a key, the terminal going away, or a signal. Bytes just fed
  // may be the start of a sequence: it is waited for here, so that the key
  // it makes reaches this same poll.
  for (;;) {
    pollfd fds[3] = {{ttyFd_, POLLIN, 0}, {WakeFd(), POLLIN, 0}, {signals_->WakeFd(), POLLIN, 0}};
    const int n = ::poll(fds, 3, fed_ ? kSequenceWaitMs : -1);
    if (n < 0 && errno != EINTR) return;
    if (n == 0) fed_ = false;
    if (fds[2].revents != 0) {
      signals_->Drain();
      HandleSignals();
    }
    ReadKeys(keys);
    if (keys.Size() != 0 || n == 0 || n < 0 || fds[1].revents != 0) return;
  }
}

void HeadlessFrontEnd::AwaitReadable(int fd) { WaitReadable(fd, WakeFd()); }

void HeadlessFrontEnd::Close() {
  session_.reset();
  signals_.reset();
}

void NoDisplayFrontEnd::AwaitReadable(int fd) { WaitReadable(fd, WakeFd()); }

}  // namespace starburst
