#include "frontends/headless/headless.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "posix/descriptors.h"

namespace starburst {

HeadlessFrontEnd::HeadlessFrontEnd(int ttyFd, std::unique_ptr<TerminalKeys> keys) {
  if (ttyFd < 0) return;
  input_.emplace(ttyFd, ttyFd, std::move(keys));
  if (!input_->Active()) input_.reset();
}

HeadlessFrontEnd::~HeadlessFrontEnd() { Close(); }

void HeadlessFrontEnd::ReadKeys(KeyBuffer& keys) {
  std::vector<Keystroke> typed;
  input_->Read(typed);
  for (Keystroke k : typed) {
    // The second Ctrl+C within a second quits, as in the terminal front
    // end; the first is the machine's, which ignores it.
    if (InterruptPair::Is(k) && interrupts_.Press(InterruptPair::Clock::now())) {
      throw ProgramEnd{0};
    }
    keys.Push(k);
  }
}

void HeadlessFrontEnd::Sync(const Poll& poll, KeyBuffer& keys) {
  if (!input_) {
    if (poll.phase == Phase::kPlayback && playbackWait_ == PlaybackWait::kStop) {
      WaitReadable(-1, WakeFd());
    }
    return;
  }
  input_->AnswerSignals();
  if (poll.phase == Phase::kDrawing || playbackWait_ != PlaybackWait::kKey || keys.Size() != 0) {
    ReadKeys(keys);
    return;
  }
  // Sleep until a key, the terminal going away, or a signal. A sequence
  // under way is waited for here, so that the key it makes reaches this
  // same poll.
  for (;;) {
    int timeoutMs = -1;
    if (std::optional<TtyInput::Clock::time_point> due = input_->Deadline()) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*due - TtyInput::Clock::now());
      timeoutMs = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    pollfd fds[3] = {{input_->KeyFd(), POLLIN, 0}, {WakeFd(), POLLIN, 0},
                     {input_->SignalFd(), POLLIN, 0}};
    const int n = ::poll(fds, 3, timeoutMs);
    if (n < 0 && errno != EINTR) return;
    if (fds[2].revents != 0) input_->AnswerSignals();
    ReadKeys(keys);
    if (keys.Size() != 0 || n < 0 || fds[1].revents != 0) return;
  }
}

void HeadlessFrontEnd::AwaitReadable(int fd) { WaitReadable(fd, WakeFd()); }

void HeadlessFrontEnd::Close() { input_.reset(); }

void NoDisplayFrontEnd::AwaitReadable(int fd) { WaitReadable(fd, WakeFd()); }

}  // namespace starburst
