#include "frontends/tty/tty_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "machine/hardware/frontend.h"

namespace starburst {

TtyInput::TtyInput(int ttyFd, int keyFd, std::unique_ptr<TerminalKeys> keys, int outFd,
                   std::string leaveText)
    : keyFd_(keyFd), keys_(std::move(keys)) {
  if (ttyFd < 0) return;
  // The handlers go in before the modes change, so that a stop typed
  // meanwhile finds them.
  signals_ = std::make_unique<TtySignals>();
  session_.emplace(ttyFd, TerminalSession::Input::kPoll, outFd, std::move(leaveText));
  if (!session_->Active()) {
    session_.reset();
    signals_.reset();
    keyFd_ = -1;
  }
}

TtyInput::~TtyInput() {
  session_.reset();
  signals_.reset();
}

void TtyInput::Gone() { throw ProgramEnd{128 + SIGHUP}; }

TtyInput::Changes TtyInput::AnswerSignals(const std::function<void()>& leave,
                                          const std::function<void()>& enter) {
  Changes changes;
  if (!signals_) return changes;
  signals_->Drain();
  if (signals_->TakeStop()) {
    if (leave) leave();
    session_->Suspend();
    TtySignals::StopNow();
    signals_->TakeContinue();
    session_->Resume();
    if (enter) enter();
    changes.retaken = true;
  } else if (signals_->TakeContinue()) {
    // Stopped by a signal that cannot be caught: the shell has had the
    // terminal meanwhile, so take it again.
    session_->Resume();
    if (enter) enter();
    changes.retaken = true;
  }
  changes.resized = signals_->TakeResize();
  return changes;
}

void TtyInput::Read(std::vector<Keystroke>& out) {
  if (keyFd_ < 0) return;
  // In raw mode a read of nothing returns 0 at once, so a hang-up is told by
  // poll, not by the read.
  pollfd p{keyFd_, POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) return;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) Gone();
  if (p.revents & POLLIN) {
    unsigned char bytes[256];
    for (;;) {
      const ssize_t n = read(keyFd_, bytes, sizeof bytes);
      if (n > 0) {
        Decode(bytes, static_cast<std::size_t>(n), out);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Gone();
      break;
    }
  }
  if (keys_) keys_->Expire(Clock::now(), out);
}

void TtyInput::Feed(const std::string& bytes, std::vector<Keystroke>& out) {
  Decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
}

void TtyInput::Decode(const unsigned char* bytes, std::size_t count, std::vector<Keystroke>& out) {
  if (keys_) {
    keys_->Feed(bytes, count, Clock::now(), out);
  } else {
    for (std::size_t i = 0; i < count; ++i) out.push_back(Keystroke{bytes[i], 0});
  }
}

std::optional<TtyInput::Clock::time_point> TtyInput::Deadline() const {
  return keys_ ? keys_->Deadline() : std::nullopt;
}

}  // namespace starburst
