// Sin and Cos remember their recent results.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/hardware/numeric/functions.h"

namespace starburst {
namespace {

struct ExtKey {
  std::uint64_t lo = 0, hi = 0;
  bool operator==(const ExtKey&) const = default;
};

#ifdef STARBURST_NATIVE_EXTENDED
// Reading the bytes of an x87 value that the caller has just stored stalls
// the processor: the store cannot be forwarded to integer loads. Its double
// and the exact rest name it as well, and come from the x87 unit itself,
// for every value well inside the doubles' range; the others go uncached.
bool KeyOf(Ext a, ExtKey* k) {
  const double hi = static_cast<double>(a);
  const double m = hi < 0 ? -hi : hi;
  if (!(m < 0x1p1000) || (m != 0 && m < 0x1p-900)) return false;
  const double lo = static_cast<double>(a - hi);  // exact: under 12 bits
  std::memcpy(&k->lo, &hi, sizeof hi);
  std::memcpy(&k->hi, &lo, sizeof lo);
  return true;
}
#else
bool KeyOf(Ext a, ExtKey* k) {
  k->lo = a.Significand();
  k->hi = a.SignExponent();
  return true;
}
#endif

std::uint64_t HashOf(const ExtKey& k) {
  std::uint64_t h = (k.lo ^ (k.hi * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// A four-way cache: each argument has a set of four slots, the newest entry
// first; a fifth argument for the same set pushes out the oldest. The
// scene's 2,403 distinct arguments then all stay, and a run computes each
// function once per argument.
template <Ext (*F)(Ext)>
class Remembered {
 public:
  Ext operator()(Ext a) {
    ExtKey key;
    if (!KeyOf(a, &key)) return F(a);
    Set& set = sets_[HashOf(key) >> (64 - kBits)];
    for (int i = 0; i < set.used; ++i) {
      if (set.entry[i].key == key) return set.entry[i].value;
    }
    for (int i = kWays - 1; i > 0; --i) set.entry[i] = set.entry[i - 1];
    set.entry[0] = {key, F(a)};
    if (set.used < kWays) ++set.used;
    return set.entry[0].value;
  }

 private:
  static constexpr int kBits = 11, kWays = 4;
  struct Entry {
    ExtKey key;
    Ext value = 0;
  };
  struct Set {
    Entry entry[kWays];
    int used = 0;
  };
  std::array<Set, std::size_t{1} << kBits> sets_{};
};

}  // namespace

Ext Sin(Ext a) {
  thread_local Remembered<numeric_detail::UncachedSin> sin;
  return sin(a);
}

Ext Cos(Ext a) {
  thread_local Remembered<numeric_detail::UncachedCos> cos;
  return cos(a);
}

}  // namespace starburst
