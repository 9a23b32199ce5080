// Sin and Cos remember their recent results.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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
  // Below, only the zeros have a key: a value too small for a double would
  // take theirs.
  if (!(m < 0x1p1000) || (m < 0x1p-900 && a != 0)) return false;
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

// A four-way cache of both functions: each argument has a set of four slots,
// the newest entry first; a fifth argument for the same set pushes out the
// oldest. The scene's 2,403 distinct arguments then all stay, and a run
// computes each function once per argument. The figures mostly want the
// sine and the cosine of the same angle, which one look-up then finds.
class Remembered {
 public:
  static constexpr unsigned kSine = 1, kCosine = 2;

  Remembered() {
    for (Set& set : sets_) {
      for (ExtKey& key : set.key) key = kEmpty;
    }
  }

  SineCosine Get(Ext a, unsigned want) {
    ExtKey key;
    if (!KeyOf(a, &key)) {
      SineCosine value;
      Evaluate(a, want, &value);
      return value;
    }
    Set& set = sets_[HashOf(key) >> (64 - kBits)];
    int i = 0;
    while (i < kWays && !(set.key[i] == key)) ++i;
    if (i == kWays) {
      for (int j = kWays - 1; j > 0; --j) {
        set.key[j] = set.key[j - 1];
        set.value[j] = set.value[j - 1];
        set.known[j] = set.known[j - 1];
      }
      i = 0;
      set.key[0] = key;
      set.known[0] = 0;
    }
    const unsigned missing = want & ~set.known[i];
    Evaluate(a, missing, &set.value[i]);
    set.known[i] = static_cast<std::uint8_t>(set.known[i] | missing);
    return set.value[i];
  }

 private:
  // Works out the functions `which` names into `value`, both from one
  // reduction when both are asked for.
  static void Evaluate(Ext a, unsigned which, SineCosine* value) {
    if (which == (kSine | kCosine)) {
      *value = numeric_detail::UncachedSinCos(a);
    } else if (which & kSine) {
      value->sine = numeric_detail::UncachedSin(a);
    } else if (which & kCosine) {
      value->cosine = numeric_detail::UncachedCos(a);
    }
  }

  static constexpr int kBits = 11, kWays = 4;
  // No argument has this key: the native one is made of finite doubles,
  // the software one has a 16-bit second word.
  static constexpr ExtKey kEmpty{~0ull, ~0ull};
  // The keys first, on one cache line, and apart from the values.
  struct alignas(64) Set {
    ExtKey key[kWays];
    SineCosine value[kWays];
    std::uint8_t known[kWays] = {};
  };
  std::array<Set, std::size_t{1} << kBits> sets_;
};

Remembered& Cache() {
  // On the heap, made at the first look-up: as thread storage it would be
  // cleared at every start of the program, whether it draws or not.
  thread_local std::unique_ptr<Remembered> cache = std::make_unique<Remembered>();
  return *cache;
}

}  // namespace

Ext Sin(Ext a) { return Cache().Get(a, Remembered::kSine).sine; }
Ext Cos(Ext a) { return Cache().Get(a, Remembered::kCosine).cosine; }
SineCosine SinCos(Ext a) { return Cache().Get(a, Remembered::kSine | Remembered::kCosine); }

}  // namespace starburst
