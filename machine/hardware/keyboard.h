// The keyboard: a 15-keystroke buffer that front ends fill, and the poll that
// turns the oldest keystroke into a key text without ever waiting for one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "machine/hardware/keystroke.h"
#include "machine/hardware/resumable.h"
#include "machine/hardware/stop.h"

namespace starburst {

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
  enum class Result { kByte, kEnd, kWait };
  // The next byte, never waiting for it. kWait: none is there yet; the host
  // waits until the input may be read (or a stop arrives), and the poll asks
  // again.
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

// How the keyboard is put together.
struct KeyboardSettings {
  // What ends the run from outside; null when nothing can.
  const StopRequest* stop = nullptr;
  // The redirected input, or null to read the console.
  ByteInput* input = nullptr;
  // Keeps each Enter, Esc, Left and Right in the buffer until a poll that
  // acts on it takes it, instead of letting another poll discard it. Off by
  // default, as on the original machine.
  bool keepEveryPress = false;
};

// Where the keys come from: the console (whatever the host delivers into the
// buffer at the poll) or a byte stream, one byte per poll, that ends the
// program at its end.
class Keyboard {
 public:
  Keyboard(MachineClock& clock, KeyboardSettings settings);

  // Stops the machine for the host's answer (Wait::kPoll), then takes a key
  // without waiting for one; with redirected input that has no byte yet it
  // stops again (Wait::kInput) until it has. Ends the program (throws
  // ProgramEnd) at the end of redirected input or when a stop is asked for.
  Task<KeyText> PollKey(PollSite site);

  // Where the machine stopped and the host's answer.
  Suspension& Waits() { return waits_; }
  KeyBuffer& Buffer() { return buffer_; }
  // The key text the latest poll gave; empty before the first.
  const KeyText& LastKey() const { return last_; }

 private:
  void CheckStop();
  std::optional<Keystroke> TakeKey(PollSite site);

  MachineClock& clock_;
  KeyboardSettings settings_;
  Suspension waits_;
  KeyBuffer buffer_;
  KeyText last_;
};

}  // namespace starburst
