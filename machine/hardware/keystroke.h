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

// The scan code kScan<name> and the keystroke k<name>Key of every key the
// program names (keys.def).
#define STARBURST_KEY(name, character, scan)          \
  inline constexpr std::uint8_t kScan##name = scan; \
  inline constexpr Keystroke k##name##Key{character, scan};
#include "machine/hardware/keys.def"
#undef STARBURST_KEY

// The scan code of a letter key, either case; nothing for other characters.
constexpr std::optional<std::uint8_t> LetterScan(long c) {
  constexpr std::uint8_t kLetterScan[26] = {
      kScanA, kScanB, kScanC, kScanD, kScanE, kScanF, kScanG, kScanH, kScanI,
      kScanJ, kScanK, kScanL, kScanM, kScanN, kScanO, kScanP, kScanQ, kScanR,
      kScanS, kScanT, kScanU, kScanV, kScanW, kScanX, kScanY, kScanZ};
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
