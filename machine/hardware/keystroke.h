// Keystrokes as the PC keyboard reports them, and the 15-keystroke buffer
// that front ends fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace starburst {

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

// First in, first out; a keystroke that arrives while it is full is lost.
class KeyBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;

  // Returns false when the keystroke was lost.
  bool Push(Keystroke k);
  std::optional<Keystroke> Take();
  // Takes the oldest keystroke for which `wanted` holds.
  template <typename Wanted>
  std::optional<Keystroke> TakeFirst(Wanted wanted) {
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
      if (!wanted(*it)) continue;
      Keystroke k = *it;
      keys_.erase(it);
      return k;
    }
    return std::nullopt;
  }
  std::size_t Size() const { return keys_.size(); }

 private:
  std::deque<Keystroke> keys_;
};

}  // namespace starburst
