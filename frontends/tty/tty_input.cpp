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
                                          const std::function<void(bool anew)>& enter) {
  Changes changes;
  if (!signals_) return changes;
  signals_->Drain();
  bool continued = false;
  if (signals_->TakeStop()) {
    // In the background the terminal is the shell's already: nothing to
    // give back.
    if (session_->Showing()) {
      if (leave) leave();
      session_->Suspend();
    }
    TtySignals::StopNow();
    signals_->TakeContinue();
    continued = true;
  } else if (signals_->TakeContinue()) {
    // Stopped by a signal that cannot be caught, or continued in the
    // background and now brought to the foreground.
    continued = true;
  }
  if (continued) {
    const TerminalSession::Resumed resumed = session_->Resume();
    if (resumed != TerminalSession::Resumed::kAway) {
      if (enter) enter(resumed == TerminalSession::Resumed::kTaken);
      changes.retaken = true;
    }
  }
  changes.resized = signals_->TakeResize();
  return changes;
}

void TtyInput::Read(std::vector<Keystroke>& out) {
  if (keyFd_ < 0 || !Showing()) return;
  // In raw mode a read of nothing returns 0 at once, so a hang-up is told by
  // poll, not by the read. Each read follows a poll that saw bytes, so that
  // none waits even where the modes are not ours (a shell set them while
  // the program was stopped). A continue may not have been answered yet,
  // so the foreground is looked at too: a read in the background fails.
  unsigned char bytes[256];
  for (int reads = 0; reads < 64; ++reads) {
    pollfd p{keyFd_, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) break;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) Gone();
    if ((p.revents & POLLIN) == 0 || !InForeground(keyFd_)) break;
    const ssize_t n = read(keyFd_, bytes, sizeof bytes);
    if (n > 0) {
      Decode(bytes, static_cast<std::size_t>(n), out);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO && !InForeground(keyFd_)) break;  // stopped and put back meanwhile
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Gone();
    break;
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
