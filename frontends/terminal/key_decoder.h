// Turns the bytes a terminal sends into PC keystrokes.
//
// The arrows come as CSI or SS3 sequences, with or without modifiers, and
// read as Left and Right whatever the modifiers. A lone Esc byte is taken as
// the Esc key once kLoneEscWait has passed without the rest of a sequence,
// or kAnswerEscWait while the terminal owes an answer to a query: over ssh or
// a slow link an answer may arrive in pieces, its Esc first.
// Enter is CR or LF. Every other byte or sequence gives a keystroke whose key
// text is none of Enter, Esc, Left and Right, or no keystroke at all.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "frontends/seam.h"

struct TermKey;

namespace starburst {

class KeyDecoder final : public TerminalKeys {
 public:
  static constexpr std::chrono::milliseconds kLoneEscWait{40};
  static constexpr std::chrono::milliseconds kAnswerEscWait{1000};

  KeyDecoder();
  ~KeyDecoder() override;
  KeyDecoder(const KeyDecoder&) = delete;
  KeyDecoder& operator=(const KeyDecoder&) = delete;

  // Adds bytes that arrived at `now` and appends the keystrokes they
  // complete. A sequence still incomplete waits for more bytes.
  void Feed(const unsigned char* bytes, std::size_t count, Clock::time_point now,
            std::vector<Keystroke>& out) override;
  // Takes an incomplete sequence as it stands once it has waited long enough.
  void Expire(Clock::time_point now, std::vector<Keystroke>& out) override;
  // Takes whatever is incomplete as it stands, now.
  void Flush(std::vector<Keystroke>& out);
  // When the incomplete sequence, if any, will be taken as it stands.
  std::optional<Clock::time_point> Deadline() const override;
  // Whether the terminal owes an answer to a query sent: an incomplete
  // sequence then waits kAnswerEscWait for its rest. A byte after an Esc that
  // starts no answer still makes it the Esc key at once.
  void AwaitAnswer(bool owed) { answerOwed_ = owed; }
  // How many answers to the primary device attributes query (ESC [ ? ... c)
  // came since the last call; they are no keys.
  int TakeDeviceAnswers() {
    const int n = deviceAnswers_;
    deviceAnswers_ = 0;
    return n;
  }

 private:
  void Drain(std::vector<Keystroke>& out);
  // Hands bytes to libtermkey and takes the keys they complete.
  void Pass(const char* bytes, std::size_t count, std::vector<Keystroke>& out);
  void Take(unsigned char byte, std::vector<Keystroke>& out);
  // Takes the held Esc as the Esc key.
  void TakeHeldEsc(std::vector<Keystroke>& out);
  // Takes the keys of whatever libtermkey holds, complete or not.
  void Force(std::vector<Keystroke>& out);
  bool Pending();
  std::chrono::milliseconds Wait() const { return answerOwed_ ? kAnswerEscWait : kLoneEscWait; }

  TermKey* tk_;
  // A CSI sequence is held back until its final byte, because libtermkey
  // (0.22) crashes on one with an intermediate byte (0x20 to 0x2F), returns
  // an unset key for some with a private marker ('<' to '?'), and reads on
  // into the next bytes when one breaks off. Its numbers overflow silently,
  // and a negative one then indexes its tables out of bounds. No key sends
  // any of these, nor a number of more than kMaxDigits digits, nor
  // sub-parameters (':'), on which libtermkey reads past its tables; they
  // are dropped whole, as is a sequence that the lone-Esc wait cuts short.
  static constexpr int kMaxDigits = 9;  // 999,999,999 fits in any int
  enum class Hold { kNone, kEsc, kCsi } hold_ = Hold::kNone;
  std::string held_;
  bool dropHeld_ = false;  // the held sequence is no key
  int heldDigits_ = 0;     // digits in a row at the end of the held sequence
  std::optional<Clock::time_point> pendingSince_;
  int deviceAnswers_ = 0;
  bool answerOwed_ = false;
  bool lateEsc_ = false;  // the held Esc waited past kLoneEscWait
};

}  // namespace starburst
