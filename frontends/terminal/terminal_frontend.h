// The terminal front end: the visible page full screen in a terminal, as
// braille cells or, where the terminal offers it, as a sixel or kitty image;
// keys read in raw mode; the pace of the pacing clock. This part is the
// terminal session (modes, signals, keys, waits and what the terminal is
// asked at start-up); the frames themselves come from FramePump.
//
// The terminal is given back on every way out: termios exactly as before,
// the cursor shown, the attributes reset, the alternate screen left.
//
// The start-up line "1" goes to the normal screen before the picture takes
// the alternate screen. The first text clear moves up onto that line and
// erases it, so nothing the user had above it moves or vanishes, and the
// line stays empty when the normal screen comes back.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/host/host_loop.h"
#include "frontends/terminal/frame_pump.h"
#include "frontends/terminal/key_decoder.h"
#include "frontends/tty/tty_input.h"
#include "posix/descriptors.h"

namespace starburst {

struct TerminalSettings {
  // Keep braille where an image protocol would be used.
  bool braille = false;
  // Draw in block characters, never images.
  bool blocks = false;
  // Captions and the keys' list over the picture.
  bool overlays = true;
  // Screenshots as the pages: the 4:3 picture at this scale, or 0 for 320 x 200.
  int screenshotScale = 0;
};

// The terminal is a port of the hosted loop (frontends/host/host_loop.h): it
// presents frames through its pump, waits on the terminal, sets the title
// and puts the host's lines in its frames.
class TerminalFrontEnd final : public HostLoop {
 public:
  explicit TerminalFrontEnd(TerminalSettings settings);
  ~TerminalFrontEnd() override;

  void ClearText() override;
  void Open() override;
  void Close() override;

 private:
  // The port's part of the hosted loop.
  bool Opened() const override { return open_; }
  WaitResult WaitEvents(Clock::time_point deadline, int fd) override;
  void Present(const HostFrame& frame) override;
  void SetTitle(const std::string& title) override;
  // Said once the terminal is given back.
  void Say(const std::string& line) override { messages_.push_back(line); }

  // Asks the terminal what it offers (terminal_queries.h), waiting briefly
  // for the replies; keys typed meanwhile are kept.
  void AskTerminal();
  // Queues the switch to the full screen, `anew` where it was given back
  // (else it is only cleared); the caller lays the picture out.
  void EnterScreen(bool anew);
  void LeaveScreen();
  void Relayout();
  void HandleSignals();
  // Ctrl+Z: stops the program as SIGTSTP does, the terminal given back.
  void Suspend();
  // Writes what is pending and the latest frame, without blocking.
  void Pump();
  // Offers the keystrokes that came to the hosted loop.
  void ReadKeys();
  // Waits for at most `timeoutMs` (-1: no limit) for `fd`, `wakeFd`, keys,
  // room for output or a terminal signal. kReadable: `fd` is readable;
  // kWoken: `wakeFd` is.
  WaitResult Wait(int fd, int wakeFd, int timeoutMs);
  [[noreturn]] void TerminalGone();
  // Reads keys until the terminal has answered every query sent, for at
  // most `budgetMs`, so that no answer comes after the terminal is given
  // back, where the shell would read it as typed.
  void AwaitAnswers(int budgetMs);
  // Closes the terminal opened again by its name, for output and for keys,
  // and goes back to standard output with no keyboard.
  void CloseOwnDescriptors();

  TerminalSettings settings_;
  int outFd_ = 1;    // where frames go: ownOut_ where the terminal could be opened again
  int ownOut_ = -1;
  int inFd_ = -1;   // the keyboard: standard input when it is a terminal, else ownIn_
  int ownIn_ = -1;
  int ttyFd_ = -1;  // whose modes are changed
  bool open_ = false;
  bool console_ = false;  // the Linux console (TERM=linux): no title, fewer queries
  // GNU screen keeps only the low byte of each character of a title, so
  // there the title's dash is ASCII.
  bool asciiTitle_ = false;
  std::optional<TtyInput> input_;
  KeyDecoder* decoder_ = nullptr;  // input_'s, which counts the terminal's answers

  terminal::PictureSettings picture_;
  terminal::FramePump pump_;
  std::vector<Keystroke> strokes_;
  std::vector<Keystroke> early_;  // typed while the terminal was asked
  // Said on standard error once the terminal is given back: during the run
  // it would land on the picture.
  std::vector<std::string> messages_;
};

}  // namespace starburst
