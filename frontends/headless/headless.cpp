#include "frontends/headless/headless.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "posix/descriptors.h"

namespace starburst {
namespace {

// How long poll may wait for `deadline`: 0 once it has passed, -1 for none.
int TimeoutMs(HostLoop::Clock::time_point deadline) {
  if (deadline == HostLoop::Clock::time_point::max()) return -1;
  if (deadline == HostLoop::Clock::time_point::min()) return 0;
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - HostLoop::Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

}  // namespace

HeadlessFrontEnd::HeadlessFrontEnd(int ttyFd, std::unique_ptr<TerminalKeys> keys) {
  RunWithoutScreen(PlaybackWait::kKey);
  if (ttyFd < 0) return;
  input_.emplace(ttyFd, ttyFd, std::move(keys));
  if (!input_->Active()) input_.reset();
}

HeadlessFrontEnd::~HeadlessFrontEnd() { Close(); }

void HeadlessFrontEnd::ReadKeys() {
  std::vector<Keystroke> typed;
  input_->Read(typed);
  for (Keystroke k : typed) {
    // The second Ctrl+C within a second quits, as in the terminal front
    // end; the first is the machine's, which ignores it.
    if (InterruptPair::Is(k) && interrupts_.Press(InterruptPair::Clock::now())) {
      throw ProgramEnd{0};
    }
    Key(k);
  }
}

WaitResult HeadlessFrontEnd::WaitEvents(Clock::time_point deadline, int fd) {
  if (!input_) {
    // Nothing to read: a poll returns at once, without a system call.
    if (fd < 0 && deadline == Clock::time_point::min()) return WaitResult::kTimeout;
    return WaitReadable(fd, WakeFd(), TimeoutMs(deadline));
  }
  input_->AnswerSignals();
  for (;;) {
    ReadKeys();
    if (WaitOver()) return WaitResult::kTimeout;
    // A sequence under way is waited for too, so that the key it makes
    // reaches this same poll.
    int timeoutMs = TimeoutMs(deadline);
    if (timeoutMs == 0) return WaitResult::kTimeout;
    if (std::optional<TtyInput::Clock::time_point> due = input_->Deadline()) {
      const int sequenceMs = TimeoutMs(*due);
      timeoutMs = timeoutMs < 0 ? sequenceMs : std::min(timeoutMs, sequenceMs);
    }
    pollfd fds[4] = {{input_->KeyFd(), POLLIN, 0},
                     {WakeFd(), POLLIN, 0},
                     {input_->SignalFd(), POLLIN, 0},
                     {fd, POLLIN, 0}};
    const int n = ::poll(fds, 4, timeoutMs);
    if (n < 0 && errno != EINTR) return WaitResult::kTimeout;
    if (fds[2].revents != 0) input_->AnswerSignals();
    // An interrupted wait counts as woken: the caller looks for the signal.
    if (n < 0 || fds[1].revents != 0) {
      ReadKeys();
      return WaitResult::kWoken;
    }
    if (fds[3].revents != 0) return WaitResult::kReadable;
  }
}

void HeadlessFrontEnd::Close() { input_.reset(); }

void NoDisplayFrontEnd::AwaitReadable(int fd) { WaitReadable(fd, WakeFd()); }

}  // namespace starburst
