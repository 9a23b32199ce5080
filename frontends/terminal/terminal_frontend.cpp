#include "frontends/terminal/terminal_frontend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "posix/descriptors.h"
#include "posix/terminal_session.h"

namespace starburst {
namespace {

constexpr char kTakeScreenText[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kGiveBackText[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// How long the way out waits for a slow terminal to take the last bytes.
constexpr int kLeaveBudgetMs = 500;

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(TerminalSettings settings) : settings_(settings) {}

TerminalFrontEnd::~TerminalFrontEnd() { Close(); }

void TerminalFrontEnd::ClearText() {
  if (isatty(outFd_) != 1) return;
  // The start-up line is the one above the cursor: erase it and stay there.
  static constexpr char kEraseLineAbove[] = "\r\x1b[1A\x1b[2K";
  WriteAll(outFd_, kEraseLineAbove, kLeaveBudgetMs);
}

void TerminalFrontEnd::Open() {
  if (isatty(outFd_) != 1) throw DisplayUnavailable("standard output is not a terminal");
  inFd_ = isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
  ttyFd_ = inFd_ >= 0 ? inFd_ : outFd_;
  termios mode{};
  if (tcgetattr(ttyFd_, &mode) != 0) throw DisplayUnavailable("the terminal has no modes");
  depth_ = terminal::ColourDepthFrom(std::getenv("COLORTERM"), std::getenv("TERM"));
  graphics_ = settings_.braille
                  ? terminal::GraphicsKind::kNone
                  : terminal::GraphicsFrom({std::getenv("TERM"), std::getenv("TERM_PROGRAM"),
                                            std::getenv("KITTY_WINDOW_ID")});
  signals_ = std::make_unique<TtySignals>();
  open_ = true;
  EnterScreen();
  if (!settings_.braille && graphics_ == terminal::GraphicsKind::kNone && AsksSixel()) {
    graphics_ = terminal::GraphicsKind::kSixel;
    Relayout();
  }
}

bool TerminalFrontEnd::AsksSixel() {
  // The reply comes on the keyboard's side; without it there is no asking.
  if (inFd_ < 0) return false;
  // How long a terminal that does not answer delays the start.
  constexpr auto kReplyWait = std::chrono::milliseconds(150);
  WriteAll(outFd_, terminal::kAttributesQuery, kLeaveBudgetMs);
  std::string got;
  bool sixel = false;
  std::size_t begin = 0, end = 0;
  const auto until = Clock::now() + kReplyWait;
  for (;;) {
    sixel = terminal::RepliesSixel(got, &begin, &end);
    if (end != 0) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{inFd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      if (errno == EINTR) continue;
      break;
    }
    char bytes[256];
    const ssize_t n = read(inFd_, bytes, sizeof bytes);
    if (n <= 0) break;
    got.append(bytes, static_cast<std::size_t>(n));
  }
  // What came besides the reply was typed: it is read as keys. A reply that
  // comes too late reaches the key decoder, which drops it.
  if (end != 0) got.erase(begin, end - begin);
  decoder_.Feed(reinterpret_cast<const unsigned char*>(got.data()), got.size(), Clock::now(),
                early_);
  return sixel;
}

void TerminalFrontEnd::EnterScreen() {
  if (session_) {
    session_->Resume();
  } else {
    session_.emplace(ttyFd_, TerminalSession::Input::kPoll, outFd_, true, kGiveBackText);
  }
  pending_ += kTakeScreenText;
  Relayout();
}

void TerminalFrontEnd::LeaveScreen() {
  // Finish the sequence in flight, so that the way out is not read as part
  // of it.
  if (pendingAt_ < pending_.size()) {
    WriteAll(outFd_, std::string_view(pending_).substr(pendingAt_), kLeaveBudgetMs);
  }
  pending_.clear();
  pendingAt_ = 0;
  if (session_) session_->Suspend();
}

void TerminalFrontEnd::Relayout() {
  winsize ws{};
  int pixelsWide = 0, pixelsHigh = 0;
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    columns_ = ws.ws_col;
    rows_ = ws.ws_row;
    pixelsWide = ws.ws_xpixel;
    pixelsHigh = ws.ws_ypixel;
  }
  layout_ = terminal::LayoutFor(columns_, rows_);
  imageScale_ = 0;
  if (graphics_ != terminal::GraphicsKind::kNone && pixelsWide > 0 && pixelsHigh > 0) {
    imageScale_ = terminal::WholeScale(pixelsWide, pixelsHigh);
    if (imageScale_ > 0) {
      const int cellWide = std::max(1, pixelsWide / columns_);
      const int cellHigh = std::max(1, pixelsHigh / rows_);
      const int imageColumns = (kScreenColumns * imageScale_ + cellWide - 1) / cellWide;
      const int imageRows = (kScreenRows * imageScale_ + cellHigh - 1) / cellHigh;
      imageColumn_ = std::max(0, (columns_ - imageColumns) / 2);
      imageRow_ = std::max(0, (rows_ - imageRows) / 2);
    }
  }
  screen_.Invalidate();
  imageShown_.reset();
  dirty_ = true;
}

void TerminalFrontEnd::HandleSignals() {
  if (!signals_) return;
  signals_->Drain();
  if (signals_->TakeStop()) {
    LeaveScreen();
    TtySignals::StopNow();
    signals_->TakeContinue();
    EnterScreen();
  } else if (signals_->TakeContinue()) {
    // Stopped by a signal that cannot be caught: the shell has had the
    // terminal meanwhile, so take it again.
    EnterScreen();
  }
  if (signals_->TakeResize()) Relayout();
}

void TerminalFrontEnd::Show(const ScreenView& screen) {
  source_ = &screen.source;
  palette_ = &screen.palette;
  dirty_ = true;
}

void TerminalFrontEnd::Render() {
  const Page& page = source_->VisiblePixels();
  if (imageScale_ > 0) {
    if (imageShown_ && *imageShown_ == page) return;
    if (!imageShown_) pending_ += "\x1b[0m\x1b[2J";
    char move[32];
    std::snprintf(move, sizeof move, "\x1b[%d;%dH", imageRow_ + 1, imageColumn_ + 1);
    pending_ += move;
    if (graphics_ == terminal::GraphicsKind::kSixel) {
      terminal::AppendSixel(page, *palette_, imageScale_, pending_);
    } else {
      terminal::AppendKitty(page, *palette_, imageScale_, pending_);
    }
    imageShown_ = page;
    return;
  }
  terminal::RenderBraille(page, layout_, cells_);
  screen_.Draw(cells_, layout_, depth_, *palette_, pending_);
}

void TerminalFrontEnd::Pump() {
  for (;;) {
    while (pendingAt_ < pending_.size()) {
      ssize_t n = write(outFd_, pending_.data() + pendingAt_, pending_.size() - pendingAt_);
      if (n > 0) {
        pendingAt_ += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        TerminalGone();
      }
    }
    pending_.clear();
    pendingAt_ = 0;
    if (!dirty_ || source_ == nullptr) return;
    dirty_ = false;
    Render();
    if (pending_.empty()) return;
  }
}

void TerminalFrontEnd::TerminalGone() {
  // Nothing more can be shown; end as a hang-up ends the program.
  pending_.clear();
  pendingAt_ = 0;
  throw ProgramEnd{128 + SIGHUP};
}

void TerminalFrontEnd::ReadKeys(KeyBuffer* keys) {
  if (inFd_ < 0) return;
  strokes_.clear();
  unsigned char bytes[256];
  for (;;) {
    ssize_t n = read(inFd_, bytes, sizeof bytes);
    if (n > 0) {
      decoder_.Feed(bytes, static_cast<std::size_t>(n), Clock::now(), strokes_);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) TerminalGone();
    break;
  }
  decoder_.Expire(Clock::now(), strokes_);
  if (keys == nullptr) return;
  for (Keystroke k : early_) keys->Push(k);
  early_.clear();
  for (Keystroke k : strokes_) keys->Push(k);  // a full buffer loses the key, as on the PC
}

bool TerminalFrontEnd::Wait(int fd, int wakeFd, int timeoutMs) {
  pollfd fds[5];
  int count = 0;
  auto add = [&](int f, short events) {
    fds[count] = {f, events, 0};
    return count++;
  };
  const int fdAt = fd >= 0 ? add(fd, POLLIN) : -1;
  const int wakeAt = wakeFd >= 0 ? add(wakeFd, POLLIN) : -1;
  if (signals_ && signals_->WakeFd() >= 0) add(signals_->WakeFd(), POLLIN);
  const int inAt = inFd_ >= 0 ? add(inFd_, POLLIN) : -1;
  // Always watched, so that a hang-up is seen even with nothing to write.
  const int outAt = add(outFd_, pendingAt_ < pending_.size() ? POLLOUT : 0);
  if (poll(fds, static_cast<nfds_t>(count), timeoutMs) <= 0) return false;
  if ((fds[outAt].revents & (POLLERR | POLLHUP | POLLNVAL)) ||
      (inAt >= 0 && (fds[inAt].revents & (POLLERR | POLLHUP | POLLNVAL)))) {
    TerminalGone();
  }
  return (fdAt >= 0 && fds[fdAt].revents != 0) || (wakeAt >= 0 && fds[wakeAt].revents != 0);
}

void TerminalFrontEnd::Sync(MachineTime now, KeyBuffer& keys, int wakeFd) {
  if (!open_) return;
  const Clock::time_point due = pacer_.Deadline(now);
  for (;;) {
    HandleSignals();
    Pump();
    ReadKeys(&keys);
    const Clock::time_point t = Clock::now();
    if (t >= due) return;
    Clock::time_point until = due;
    if (std::optional<Clock::time_point> esc = decoder_.Deadline()) until = std::min(until, *esc);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - t);
    if (Wait(-1, wakeFd, static_cast<int>(std::max<std::int64_t>(0, wait.count())))) return;
  }
}

void TerminalFrontEnd::AwaitReadable(int fd, int wakeFd) {
  if (!open_) {
    WaitReadable(fd, wakeFd);
    return;
  }
  for (;;) {
    HandleSignals();
    Pump();
    if (Wait(fd, wakeFd, -1)) return;
  }
}

void TerminalFrontEnd::Close() {
  if (!open_) return;
  open_ = false;
  LeaveScreen();
  session_.reset();
  signals_.reset();
}

}  // namespace starburst
