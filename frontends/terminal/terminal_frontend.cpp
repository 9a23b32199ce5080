#include "frontends/terminal/terminal_frontend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "frontends/terminal/sequences.h"
#include "frontends/terminal/terminal_queries.h"
#include "output/screenshot.h"

namespace starburst {
namespace {

// How long a short text waits for a slow terminal.
constexpr int kTextBudgetMs = 500;
// How long a terminal that does not answer its queries delays the start.
constexpr auto kReplyWait = std::chrono::milliseconds(150);

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(TerminalSettings settings) : settings_(settings) {}

TerminalFrontEnd::~TerminalFrontEnd() { Close(); }

void TerminalFrontEnd::ClearText() {
  if (isatty(outFd_) != 1) return;
  // The start-up line is the one above the cursor.
  WriteAll(outFd_, terminal::seq::kEraseLineAbove.data(), kTextBudgetMs);
}

void TerminalFrontEnd::Open() {
  if (isatty(STDOUT_FILENO) != 1) throw DisplayUnavailable("standard output is not a terminal");
  // Frames are written without blocking, so that a terminal that reads
  // slowly skips frames instead of holding up the pace. Non-blocking is a
  // flag of the open terminal, which the shell and every other process on
  // it share; the terminal opened again by its name has a flag of its own.
  const char* name = ttyname(STDOUT_FILENO);
  ownOut_ = name != nullptr ? open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  outFd_ = ownOut_ >= 0 ? ownOut_ : STDOUT_FILENO;
  // The keys come from the terminal that shows the picture. Standard input
  // is that terminal, or else (a key script, /dev/null from a launcher) the
  // terminal is opened again for reading, so the host's keys still work.
  if (isatty(STDIN_FILENO) == 1) {
    inFd_ = STDIN_FILENO;
  } else if (name != nullptr) {
    ownIn_ = open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    inFd_ = ownIn_;
  }
  ttyFd_ = inFd_ >= 0 ? inFd_ : STDOUT_FILENO;
  termios mode{};
  if (tcgetattr(ttyFd_, &mode) != 0) {
    CloseOwnDescriptors();
    throw DisplayUnavailable("the terminal has no modes");
  }
  picture_.depth = terminal::ColourDepthFrom(std::getenv("COLORTERM"), std::getenv("TERM"));
  picture_.text = settings_.blocks ? terminal::TextCells::kBlocks : terminal::TextCells::kBraille;
  picture_.graphics =
      settings_.braille || settings_.blocks
          ? terminal::GraphicsKind::kNone
          : terminal::GraphicsFrom({std::getenv("TERM"), std::getenv("TERM_PROGRAM"),
                                    std::getenv("KITTY_WINDOW_ID"), std::getenv("TMUX"),
                                    std::getenv("STY")});
  input_.emplace(ttyFd_, inFd_, std::make_unique<KeyDecoder>(), outFd_,
                 terminal::seq::kGiveBack.data());
  host_.emplace(HostKeySettings{/*quitOnDoubleInterrupt=*/true, settings_.overlays},
                Clock::now());
  open_ = true;
  EnterScreen();
  AskTerminal();
  Relayout();
}

void TerminalFrontEnd::AskTerminal() {
  // The replies come on the keyboard's side; without it there is no asking.
  if (inFd_ < 0) return;
  // The Linux console reads no device control strings and would print the
  // colour query as text.
  const char* term = std::getenv("TERM");
  const bool askColour = picture_.depth != terminal::ColourDepth::kTrue &&
                         !(term != nullptr && std::string_view(term) == "linux");
  WriteAll(outFd_, terminal::QueryText(askColour), kTextBudgetMs);
  terminal::TerminalAnswers answers;
  std::string got;
  const auto until = Clock::now() + kReplyWait;
  while (!terminal::TakeReplies(got, answers)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    // A signal cuts the wait short; the time left bounds it still.
    const WaitResult waited = WaitReadable(inFd_, -1, static_cast<int>(left.count()));
    if (waited == WaitResult::kTimeout) break;
    if (waited == WaitResult::kWoken) continue;
    char bytes[512];
    const ssize_t n = read(inFd_, bytes, sizeof bytes);
    if (n <= 0) break;
    got.append(bytes, static_cast<std::size_t>(n));
  }
  // What came besides the replies was typed: it is read as keys. A reply
  // that comes too late reaches the key decoder, which drops it.
  input_->Feed(got, early_);
  const terminal::TextCells text = picture_.text;
  picture_ = terminal::ChoosePicture(picture_.graphics, settings_.braille || settings_.blocks,
                                     picture_.depth, answers);
  picture_.text = text;
}

void TerminalFrontEnd::EnterScreen() {
  pump_.Queue(terminal::seq::kTakeScreen.data());
  title_.clear();  // set again on the screen taken
}

void TerminalFrontEnd::LeaveScreen() { pump_.Finish(outFd_); }

void TerminalFrontEnd::Relayout() {
  winsize ws{};
  terminal::TerminalSize size;
  if (ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size = {ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel};
  }
  pump_.Arrange(picture_, size);
}

void TerminalFrontEnd::HandleSignals() {
  const TtyInput::Changes changes =
      input_->AnswerSignals([this] { LeaveScreen(); }, [this] { EnterScreen(); });
  // A screen taken again is drawn anew, at the size the terminal has now.
  if (changes.retaken || changes.resized) Relayout();
}

void TerminalFrontEnd::NewRun() {
  if (host_) host_->NewRun(Clock::now());
}

void TerminalFrontEnd::Show(const ScreenView& screen) {
  pump_.Show(screen.source, screen.palette);
  shownPage_ = screen.Pixels();
  shownPalette_ = screen.palette;
  if (host_) host_->Shown(screen.at, Clock::now());
}

void TerminalFrontEnd::FollowHost() {
  if (!host_) return;
  if (host_->QuitRequested()) throw ProgramEnd{0};
  if (host_->TakeScreenshotRequest()) {
    std::string why;
    const std::optional<std::string> path =
        SaveScreenshot(shownPage_, shownPalette_, PixelScale{settings_.screenshotScale},
                       ScreenshotFolder(), &why);
    messages_.push_back(path ? "starburst: screenshot " + *path
                             : "starburst: no screenshot: " + why);
  }
  std::string title = host_->Title();
  if (title != title_) {
    // A title of ours has no control characters.
    pump_.Queue(terminal::seq::kTitleStart + title + terminal::seq::kStringTerminator);
    title_ = std::move(title);
  }
  pump_.SetOverlay(host_->Overlay(Clock::now()), host_->HelpShown());
}

void TerminalFrontEnd::Pump() {
  if (pump_.Pump(outFd_) == terminal::FramePump::Written::kGone) TerminalGone();
}

void TerminalFrontEnd::TerminalGone() {
  // Nothing more can be shown; end as a hang-up ends the program.
  pump_.Drop();
  throw ProgramEnd{128 + SIGHUP};
}

void TerminalFrontEnd::ReadKeys(KeyBuffer& keys) {
  strokes_.clear();
  input_->Read(strokes_);
  // The host takes its own keys before the machine's buffer; a full buffer
  // loses the key, as on the PC.
  const Clock::time_point now = Clock::now();
  for (const std::vector<Keystroke>* typed : {&early_, &strokes_}) {
    for (Keystroke k : *typed) {
      if (!host_ || !host_->Take(k, now)) keys.Push(k);
    }
  }
  early_.clear();
}

WaitResult TerminalFrontEnd::Wait(int fd, int wakeFd, int timeoutMs) {
  pollfd fds[5];
  int count = 0;
  auto add = [&](int f, short events) {
    fds[count] = {f, events, 0};
    return count++;
  };
  const int fdAt = fd >= 0 ? add(fd, POLLIN) : -1;
  const int wakeAt = wakeFd >= 0 ? add(wakeFd, POLLIN) : -1;
  if (input_->SignalFd() >= 0) add(input_->SignalFd(), POLLIN);
  const int inAt = inFd_ >= 0 ? add(inFd_, POLLIN) : -1;
  // Always watched, so that a hang-up is seen even with nothing to write.
  const int outAt = add(outFd_, pump_.Pending() ? POLLOUT : 0);
  if (poll(fds, static_cast<nfds_t>(count), timeoutMs) <= 0) return WaitResult::kTimeout;
  if ((fds[outAt].revents & (POLLERR | POLLHUP | POLLNVAL)) ||
      (inAt >= 0 && (fds[inAt].revents & (POLLERR | POLLHUP | POLLNVAL)))) {
    TerminalGone();
  }
  if (wakeAt >= 0 && fds[wakeAt].revents != 0) return WaitResult::kWoken;
  if (fdAt >= 0 && fds[fdAt].revents != 0) return WaitResult::kReadable;
  // Keys, room for output or a terminal signal: the caller looks again.
  return WaitResult::kTimeout;
}

void TerminalFrontEnd::Sync(const Poll& poll, KeyBuffer& keys) {
  if (!open_) return;
  const int wakeFd = WakeFd();
  if (host_) host_->Polled(poll);
  const Clock::time_point due = pacer_.Deadline(poll.now);
  for (;;) {
    HandleSignals();
    ReadKeys(keys);
    FollowHost();
    Pump();
    const Clock::time_point t = Clock::now();
    // Paused, the machine waits here; its clock goes on from where it stood,
    // since the pace starts afresh after a stall.
    const bool holding = host_ && host_->Holding();
    if (t >= due && !holding) return;
    Clock::time_point until = holding ? Clock::time_point::max() : due;
    if (std::optional<Clock::time_point> esc = input_->Deadline()) until = std::min(until, *esc);
    if (host_) {
      if (std::optional<Clock::time_point> change = host_->NextChange(t)) {
        until = std::min(until, *change);
      }
    }
    int waitMs = -1;
    if (until != Clock::time_point::max()) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - t);
      waitMs = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 1 << 30));
    }
    if (Wait(-1, wakeFd, waitMs) == WaitResult::kWoken) return;
  }
}

void TerminalFrontEnd::AwaitReadable(int fd) {
  const int wakeFd = WakeFd();
  if (!open_) {
    WaitReadable(fd, wakeFd);
    return;
  }
  for (;;) {
    HandleSignals();
    Pump();
    if (Wait(fd, wakeFd, -1) != WaitResult::kTimeout) return;
  }
}

void TerminalFrontEnd::CloseOwnDescriptors() {
  for (int* own : {&ownIn_, &ownOut_}) {
    if (*own >= 0) close(*own);
    *own = -1;
  }
  inFd_ = -1;
  outFd_ = STDOUT_FILENO;
}

void TerminalFrontEnd::Close() {
  if (!open_) return;
  open_ = false;
  LeaveScreen();
  input_.reset();
  CloseOwnDescriptors();
  host_.reset();
  for (const std::string& line : messages_) std::fprintf(stderr, "%s\n", line.c_str());
  messages_.clear();
}

}  // namespace starburst
