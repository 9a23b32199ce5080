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
  // This process may draw on the terminal and read it: it has it, in the
  // foreground. In the background it writes nothing and reads no key.
  bool Showing() const { return !session_ || session_->Showing(); }
  // The screen is still to be given back (it was not at a stop).
  bool Owed() const { return session_ && session_->Active(); }
  // The keyboard, or -1 while not showing.
  int KeyFd() const { return Showing() ? keyFd_ : -1; }
  // Readable when a terminal signal has arrived.
  int SignalFd() const { return signals_ ? signals_->WakeFd() : -1; }

  // What the terminal signals since the last look brought about.
  struct Changes {
    bool retaken = false;  // the terminal was given back and taken again
    bool resized = false;
  };
  // Answers a stop: calls `leave`, gives the terminal back and stops the
  // process. Every continue (after that stop, or after one that could not
  // be caught) takes the terminal again only in the foreground, and calls
  // `enter` with whether the screen is to be set up anew (it was given
  // back) or only drawn again (it stayed ours).
  Changes AnswerSignals(const std::function<void()>& leave = {},
                        const std::function<void(bool anew)>& enter = {});

  // Appends the keystrokes of every byte waiting, and of a sequence that has
  // waited long enough to be taken as it stands. A terminal that hung up
  // ends the run as a hang-up does (ProgramEnd, status 129). Never waits,
  // whatever modes the terminal is in, and reads nothing while not showing.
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
