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

namespace starburst {
namespace {

// Ctrl+Z: a host key here, which suspends the program as a shell expects.
constexpr unsigned char kSuspendCharacter = 0x1a;
// How long a short text waits for a slow terminal.
constexpr int kTextBudgetMs = 500;
// How long a terminal that does not answer its queries delays the start.
constexpr auto kReplyWait = std::chrono::milliseconds(150);
// How long the way out waits for the answers to queries on their way.
constexpr int kAnswerBudgetMs = 1000;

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
  // A dumb terminal cannot move its cursor, even when asked for by name.
  if (const char* term = std::getenv("TERM"); term != nullptr && std::string_view(term) == "dumb") {
    throw DisplayUnavailable("TERM=dumb: the terminal cannot move its cursor");
  }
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
  const char* term = std::getenv("TERM");
  console_ = term != nullptr && std::string_view(term) == "linux";
  auto decoder = std::make_unique<KeyDecoder>();
  decoder_ = decoder.get();
  input_.emplace(ttyFd_, inFd_, std::move(decoder), outFd_,
                 console_ ? terminal::seq::kGiveBackPlain.data() : terminal::seq::kGiveBack.data());
  StartHost(HostKeySettings{/*quitOnDoubleInterrupt=*/true, settings_.overlays},
            settings_.screenshotScale);
  open_ = true;
  EnterScreen(true);
  AskTerminal();
  Relayout();
}

void TerminalFrontEnd::AskTerminal() {
  // The replies come on the keyboard's side; without it there is no asking.
  if (inFd_ < 0) return;
  // The Linux console reads no device control strings and would print the
  // colour query as text; it answers only the attributes. Kitty draws no
  // sixel and reports the size query as an error.
  terminal::Queries ask;
  ask.colour = picture_.depth != terminal::ColourDepth::kTrue && !console_;
  ask.sixelSize = !console_ && picture_.graphics != terminal::GraphicsKind::kKitty;
  ask.synchronized = !console_;
  ask.terminal = !console_;
  WriteAll(outFd_, terminal::QueryText(ask), kTextBudgetMs);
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
    // Stopped and continued in the background meanwhile: a read would stop
    // the process again (SIGTTIN).
    if (!InForeground(inFd_)) break;
    char bytes[512];
    const ssize_t n = read(inFd_, bytes, sizeof bytes);
    if (n <= 0) break;
    got.append(bytes, static_cast<std::size_t>(n));
  }
  // What came besides the replies was typed: it is read as keys. A reply
  // that comes too late reaches the key decoder, which drops it (and counts
  // the attributes answer: the terminal answers after all).
  input_->Feed(got, early_);
  pump_.Link().Asked(answers.complete);
  asciiTitle_ = answers.gnuScreen;
  const terminal::TextCells text = picture_.text;
  picture_ = terminal::ChoosePicture(picture_.graphics, settings_.braille || settings_.blocks,
                                     picture_.depth, answers);
  picture_.text = text;
}

void TerminalFrontEnd::EnterScreen(bool anew) {
  // The title is pushed once per taking of the screen, and popped once when
  // it is given back; a screen that stayed ours is only cleared.
  // The console keeps no titles.
  pump_.Queue(anew && !console_ ? terminal::seq::kTakeScreen.data()
                                : terminal::seq::kDrawScreen.data());
  // What was on its way before a stop is not waited for.
  pump_.Link().Forget();
  ForgetTitle();  // set again on the screen taken
}

void TerminalFrontEnd::LeaveScreen() {
  if (!input_->Showing() && !input_->Owed()) {
    // Given back already, and in the background: nothing more is written.
    pump_.Drop();
    return;
  }
  // An ending in the background still ends the frame under way before the
  // screen is given back.
  BackgroundWrites allowed;
  pump_.Finish(outFd_);
  AwaitAnswers(kAnswerBudgetMs);
}

void TerminalFrontEnd::AwaitAnswers(int budgetMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(budgetMs);
  while (pump_.Link().AnswersOwed() && input_->Showing()) {
    // Keys typed meanwhile are kept for after a stop. The way out goes on
    // whatever happens here: a terminal that hung up has nothing to answer.
    try {
      decoder_->AwaitAnswer(true);
      input_->Read(early_);
    } catch (const ProgramEnd&) {
      return;
    }
    pump_.Link().Answered(decoder_->TakeDeviceAnswers(), Clock::now());
    if (!pump_.Link().AnswersOwed()) return;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return;
    pollfd p{inFd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
  }
}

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
      input_->AnswerSignals([this] { LeaveScreen(); }, [this](bool anew) { EnterScreen(anew); });
  // A screen taken again is drawn anew, at the size the terminal has now.
  if (changes.retaken || changes.resized) Relayout();
}

void TerminalFrontEnd::Present(const HostFrame& frame) { pump_.Show(frame, frame.palette); }

void TerminalFrontEnd::SetTitle(const std::string& title) {
  // The console would print the title as text.
  if (console_) return;
  // A title of ours has no control characters. Its one character beyond
  // ASCII is the dash after the name, which GNU screen would turn into a
  // control character (U+2014 kept as 0x14).
  static constexpr std::string_view kDash = "\xE2\x80\x94";
  std::string shown;
  for (std::size_t i = 0; i < title.size();) {
    if (asciiTitle_ && title.compare(i, kDash.size(), kDash) == 0) {
      shown += '-';
      i += kDash.size();
    } else {
      shown += title[i++];
    }
  }
  pump_.Queue(terminal::seq::kTitleStart + shown + terminal::seq::kStringTerminator);
}

void TerminalFrontEnd::Pump() {
  // In the background the shell has the terminal.
  if (!input_->Showing()) return;
  if (pump_.Pump(outFd_) == terminal::FramePump::Written::kGone) TerminalGone();
}

void TerminalFrontEnd::TerminalGone() {
  // Nothing more can be shown; end as a hang-up ends the program.
  pump_.Drop();
  throw ProgramEnd{128 + SIGHUP};
}

void TerminalFrontEnd::ReadKeys() {
  strokes_.clear();
  decoder_->AwaitAnswer(pump_.Link().AnswersOwed());
  input_->Read(strokes_);
  pump_.Link().Answered(decoder_->TakeDeviceAnswers(), Clock::now());
  // Those typed while the terminal was asked come first. Each is taken out
  // of the list before it is offered, since the host's quit ends the wait.
  early_.insert(early_.end(), strokes_.begin(), strokes_.end());
  strokes_.clear();
  std::vector<Keystroke> typed;
  typed.swap(early_);
  for (Keystroke k : typed) {
    if (k.character == kSuspendCharacter) {
      Suspend();
      continue;
    }
    Key(k);
  }
}

void TerminalFrontEnd::Suspend() {
  // What the terminal's own Ctrl+Z would do with its signal keys on: stop
  // the process group, the terminal given back meanwhile. A group no shell
  // watches (orphaned) is not stopped, and goes on at once.
  kill(0, SIGTSTP);
  HandleSignals();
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
  // Always watched, so that a hang-up is seen even with no key to read or
  // nothing to write; in the background neither is asked for.
  const bool showing = input_->Showing();
  const int inAt = inFd_ >= 0 ? add(inFd_, showing ? POLLIN : 0) : -1;
  const int outAt = add(outFd_, showing && pump_.Pending() ? POLLOUT : 0);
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

WaitResult TerminalFrontEnd::WaitEvents(Clock::time_point deadline, int fd) {
  for (;;) {
    HandleSignals();
    ReadKeys();
    UpdateTitle();
    pump_.SetOverlay(Lines(Clock::now()), HelpShown());
    Pump();
    if (WaitOver()) return WaitResult::kTimeout;
    const Clock::time_point t = Clock::now();
    if (t >= deadline) return WaitResult::kTimeout;
    Clock::time_point until = deadline;
    // An answer owed (a slice just sent) or given up meanwhile changes how
    // long a lone Esc waits.
    decoder_->AwaitAnswer(pump_.Link().AnswersOwed());
    if (std::optional<Clock::time_point> esc = input_->Deadline()) until = std::min(until, *esc);
    if (std::optional<Clock::time_point> change = LinesChange(t)) until = std::min(until, *change);
    // In the background nothing is written, so nothing is looked at.
    if (std::optional<Clock::time_point> look = pump_.NextLook(); look && input_->Showing()) {
      until = std::min(until, *look);
    }
    int waitMs = -1;
    if (until < t + std::chrono::hours(1 << 20)) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - t);
      waitMs = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 1 << 30));
    }
    const WaitResult woken = Wait(fd, WakeFd(), waitMs);
    if (woken != WaitResult::kTimeout) return woken;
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
  StopHost();
  for (const std::string& line : messages_) std::fprintf(stderr, "%s\n", line.c_str());
  messages_.clear();
}

}  // namespace starburst
