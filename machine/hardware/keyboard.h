// The keyboard: a 15-keystroke buffer that front ends fill, and the poll that
// turns the oldest keystroke into a key text without ever waiting for one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "machine/hardware/keystroke.h"

namespace starburst {

class FrontEnd;
class MachineClock;

// A key text holds 0, 1 or 2 bytes.
using KeyText = std::string;

inline const KeyText kEnterText{"\r"};
inline const KeyText kEscText{"\x1b"};

// The byte at position 2 of a key text, or nothing when the text is shorter.
inline std::optional<char> SecondChar(const KeyText& text) {
  if (text.size() < 2) return std::nullopt;
  return text[1];
}

// The key text of one keystroke, or nothing when the poll drops it.
std::optional<KeyText> KeyTextOf(Keystroke k);

// A stream of bytes that replaces the keyboard, one byte a poll.
class ByteInput {
 public:
  enum class Result { kByte, kEnd, kWoken };
  // Waits for the next byte. kWoken: the stop notice's descriptor became
  // readable (or a wait was interrupted) first; the caller checks why and
  // asks again.
  virtual Result Next(std::uint8_t& byte) = 0;

 protected:
  ~ByteInput() = default;
};

// Bytes held in memory: a key script.
class ByteScript final : public ByteInput {
 public:
  explicit ByteScript(std::string bytes) : bytes_(std::move(bytes)) {}
  Result Next(std::uint8_t& byte) override {
    if (next_ == bytes_.size()) return Result::kEnd;
    byte = static_cast<std::uint8_t>(bytes_[next_++]);
    return Result::kByte;
  }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

// The three places the program polls the keyboard. Each acts on its own keys
// and discards the rest: the frame advance of the drawing on Enter, the
// playback's speed control on Esc and the arrows, the playback's step on
// Enter.
enum class PollSite { kFrameAdvance, kSpeedControl, kPlaybackStep };

// Where the keys come from: the console (whatever the front end delivers into
// the buffer) or a byte stream, one byte per poll, that ends the program at
// its end.
class Keyboard {
 public:
  // `input` is the redirected input, or null to read the console.
  Keyboard(FrontEnd& frontEnd, MachineClock& clock, StopNotice stop, ByteInput* input);

  // Never waits for a key. Ends the program (throws ProgramEnd) at the end of
  // redirected input or when a terminating signal has arrived.
  KeyText PollKey(PollSite site);

  // Keeps each Enter, Esc, Left and Right in the buffer until a poll that
  // acts on it takes it, instead of letting another poll discard it. Off by
  // default, as on the original machine.
  void KeepEveryPress(bool keep) { keepEveryPress_ = keep; }

  KeyBuffer& Buffer() { return buffer_; }
  // The key text the latest poll gave; empty before the first.
  const KeyText& LastKey() const { return last_; }

 private:
  void CheckStop();
  KeyText NextKey(PollSite site);
  std::optional<Keystroke> TakeKey(PollSite site);

  FrontEnd& frontEnd_;
  MachineClock& clock_;
  StopNotice stop_;
  ByteInput* input_;
  KeyBuffer buffer_;
  bool keepEveryPress_ = false;
  KeyText last_;
};

}  // namespace starburst
