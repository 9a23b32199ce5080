#include "machine/hardware/numeric.h"

#include <array>
#include <cstddef>

namespace starburst {
namespace {

// The bytes of an extended value that make it what it is; the padding of
// the 80-bit format is left out.
constexpr std::size_t kValueBytes = kExtendedIs80Bit ? 10 : sizeof(Ext);

struct ExtKey {
  std::uint64_t lo = 0, hi = 0;
  bool operator==(const ExtKey&) const = default;
};

ExtKey KeyOf(Ext a) {
  ExtKey k;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&a);
  std::memcpy(&k.lo, bytes, kValueBytes < 8 ? kValueBytes : 8);
  if constexpr (kValueBytes > 8) std::memcpy(&k.hi, bytes + 8, kValueBytes - 8);
  return k;
}

std::uint64_t HashOf(const ExtKey& k) {
  std::uint64_t h = (k.lo ^ (k.hi * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// A direct-mapped cache: each argument has one slot, and a newer argument
// that maps to the same slot replaces the older one.
template <Ext (*F)(Ext)>
class Remembered {
 public:
  Ext operator()(Ext a) {
    ExtKey key = KeyOf(a);
    Slot& slot = slots_[HashOf(key) >> (64 - kBits)];
    if (!slot.used || !(slot.key == key)) {
      slot.key = key;
      slot.value = F(a);
      slot.used = true;
    }
    return slot.value;
  }

 private:
  static constexpr int kBits = 12;
  struct Slot {
    ExtKey key;
    bool used = false;
    Ext value = 0;
  };
  std::array<Slot, std::size_t{1} << kBits> slots_{};
};

Ext TrueSin(Ext a) { return std::sin(a); }
Ext TrueCos(Ext a) { return std::cos(a); }

}  // namespace

Ext Sin(Ext a) {
  thread_local Remembered<TrueSin> sin;
  return sin(a);
}

Ext Cos(Ext a) {
  thread_local Remembered<TrueCos> cos;
  return cos(a);
}

}  // namespace starburst
