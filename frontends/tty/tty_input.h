// A terminal as the keyboard, for every front end that reads one (the
// terminal front end, and headless on a terminal): the terminal taken into
// raw mode and given back on every way out, the terminal signals answered
// (a stop gives the terminal back until the program continues; a new window
// size is noted), a hang-up ending the run with status 129, and the bytes
// typed turned into keystrokes.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/seam.h"
#include "posix/terminal_session.h"
#include "posix/tty_signals.h"

namespace starburst {

class TtyInput {
 public:
  using Clock = TerminalKeys::Clock;

  // Takes the terminal `ttyFd` into raw mode and answers its signals. Keys
  // are read from `keyFd` (-1: none) and decoded by `keys` (null: each byte
  // is one keystroke). `outFd` and `leaveText` are the session's: the text
  // written before the modes are given back. Does nothing when `ttyFd` is no
  // terminal.
  TtyInput(int ttyFd, int keyFd, std::unique_ptr<TerminalKeys> keys, int outFd = -1,
           std::string leaveText = "");
  ~TtyInput();
  TtyInput(const TtyInput&) = delete;
  TtyInput& operator=(const TtyInput&) = delete;

  // The terminal was taken.
  bool Active() const { return session_.has_value(); }
  int KeyFd() const { return keyFd_; }
  // Readable when a terminal signal has arrived.
  int SignalFd() const { return signals_ ? signals_->WakeFd() : -1; }

  // What the terminal signals since the last look brought about.
  struct Changes {
    bool retaken = false;  // the terminal was given back and taken again
    bool resized = false;
  };
  // Answers a stop: calls `leave`, gives the terminal back, stops the
  // process, and once it is continued takes the terminal again and calls
  // `enter`. A continue after a stop that could not be caught takes the
  // terminal again as well.
  Changes AnswerSignals(const std::function<void()>& leave = {},
                        const std::function<void()>& enter = {});

  // Appends the keystrokes of every byte waiting, and of a sequence that has
  // waited long enough to be taken as it stands. A terminal that hung up
  // ends the run as a hang-up does (ProgramEnd, status 129).
  void Read(std::vector<Keystroke>& out);
  // Decodes bytes that were read elsewhere (typed while the terminal was
  // asked something).
  void Feed(const std::string& bytes, std::vector<Keystroke>& out);
  // When a sequence under way will be taken as it stands, if one is.
  std::optional<Clock::time_point> Deadline() const;

  [[noreturn]] static void Gone();

 private:
  // Turns `count` bytes typed into keystrokes: through the decoder, or one
  // keystroke a byte without one.
  void Decode(const unsigned char* bytes, std::size_t count, std::vector<Keystroke>& out);

  int keyFd_;
  std::unique_ptr<TerminalKeys> keys_;
  std::unique_ptr<TtySignals> signals_;
  std::optional<TerminalSession> session_;
};

}  // namespace starburst
