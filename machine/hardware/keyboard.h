// The keyboard: a 15-keystroke buffer that front ends fill, and the poll that
// turns the oldest keystroke into a key text without ever waiting for one.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace starburst {

class FrontEnd;
class MachineClock;

// A keystroke as the PC keyboard reports it: a character code (0 for an
// extended key) and the scan code that names the key.
struct Keystroke {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
};

// Scan codes of the keys the program acts on.
inline constexpr std::uint8_t kScanEnter = 0x1C;
inline constexpr std::uint8_t kScanEsc = 0x01;
inline constexpr std::uint8_t kScanLeft = 0x4B;
inline constexpr std::uint8_t kScanRight = 0x4D;
// Scan codes of the cursor and editing keys and Tab, which every front end
// maps its own keys onto.
inline constexpr std::uint8_t kScanUp = 0x48, kScanDown = 0x50, kScanHome = 0x47,
                              kScanEnd = 0x4F, kScanPageUp = 0x49, kScanPageDown = 0x51,
                              kScanInsert = 0x52, kScanDelete = 0x53, kScanTab = 0x0F;

inline constexpr Keystroke kEnterKey{13, kScanEnter};
inline constexpr Keystroke kEscKey{27, kScanEsc};
inline constexpr Keystroke kLeftKey{0, kScanLeft};
inline constexpr Keystroke kRightKey{0, kScanRight};

// A key text holds 0, 1 or 2 bytes.
using KeyText = std::string;

inline const KeyText kEnterText{"\r"};
inline const KeyText kEscText{"\x1b"};

// The scan code of a letter key, either case; nothing for other characters.
constexpr std::optional<std::uint8_t> LetterScan(long c) {
  constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
                                            0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
                                            0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16,
                                            0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  if (c < 'a' || c > 'z') return std::nullopt;
  return kLetterScan[c - 'a'];
}

// The byte at position 2 of a key text, or nothing when the text is shorter.
inline std::optional<char> SecondChar(const KeyText& text) {
  if (text.size() < 2) return std::nullopt;
  return text[1];
}

// The key text of one keystroke, or nothing when the poll drops it.
std::optional<KeyText> KeyTextOf(Keystroke k);

// First in, first out; a keystroke that arrives while it is full is lost.
class KeyBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;

  // Returns false when the keystroke was lost.
  bool Push(Keystroke k);
  std::optional<Keystroke> Take();
  void Clear() { keys_.clear(); }
  std::size_t Size() const { return keys_.size(); }

 private:
  std::deque<Keystroke> keys_;
};

// A stream of bytes that replaces the keyboard, one byte a poll.
class ByteInput {
 public:
  enum class Result { kByte, kEnd, kWoken };
  // Waits for the next byte. kWoken: `wakeFd` became readable (or a wait was
  // interrupted) first; the caller checks why and asks again.
  virtual Result Next(std::uint8_t& byte, int wakeFd) = 0;

 protected:
  ~ByteInput() = default;
};

// Bytes held in memory: a key script.
class ByteScript final : public ByteInput {
 public:
  explicit ByteScript(std::string bytes) : bytes_(std::move(bytes)) {}
  Result Next(std::uint8_t& byte, int) override {
    if (next_ == bytes_.size()) return Result::kEnd;
    byte = static_cast<std::uint8_t>(bytes_[next_++]);
    return Result::kByte;
  }

 private:
  std::string bytes_;
  std::size_t next_ = 0;
};

// What ends a run from outside: the number of a signal that has arrived (0
// while none has), and a descriptor that becomes readable when one does.
struct StopNotice {
  const volatile std::sig_atomic_t* pending = nullptr;
  int wakeFd = -1;
};

// Where the keys come from: the console (whatever the front end delivers into
// the buffer) or a byte stream, one byte per poll, that ends the program at
// its end.
class Keyboard {
 public:
  // `input` is the redirected input, or null to read the console.
  Keyboard(FrontEnd& frontEnd, MachineClock& clock, StopNotice stop, ByteInput* input);

  // Never waits for a key. Ends the program (throws ProgramEnd) at the end of
  // redirected input or when a terminating signal has arrived.
  KeyText PollKey();

  KeyBuffer& Buffer() { return buffer_; }
  std::uint64_t Polls() const { return polls_; }
  // The key text the latest poll gave; empty before the first.
  const KeyText& LastKey() const { return last_; }

 private:
  void CheckStop();
  KeyText NextKey();

  FrontEnd& frontEnd_;
  MachineClock& clock_;
  StopNotice stop_;
  ByteInput* input_;
  KeyBuffer buffer_;
  std::uint64_t polls_ = 0;
  KeyText last_;
};

}  // namespace starburst
