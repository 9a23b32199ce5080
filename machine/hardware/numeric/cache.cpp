// Sin and Cos remember their recent results.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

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

// The key of the value with bits `x`, as KeyOf would make it (the double in
// the key's first word, the rest in its second): for a table's values
// without loading each into the x87 unit. A zero stays a zero key.
bool KeyOfBits(X87Bits x, ExtKey* k) {
#ifdef STARBURST_NATIVE_EXTENDED
  if (SplitIntoDoubles(x, &k->lo, &k->hi)) return true;
#endif
  return KeyOf(ExtFromX87Bits(x), k);
}

std::uint64_t HashOf(const ExtKey& k) {
  std::uint64_t h = (k.lo ^ (k.hi * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// Tables whose zero bytes are their empty state, made without running a
// constructor over every slot. Zeroed memory is left to the system, whose
// fresh zero pages cost nothing until a slot on them is used; Cleared
// memory is zeroed at once, for a table whose every page is soon read and
// then written (a page first read and then written is faulted twice).
template <typename T>
class Zeroed {
 public:
  // calloc aligns to 16 bytes only: the table is placed at its own alignment
  // inside a larger block.
  Zeroed() : base_(std::calloc(1, sizeof(T) + alignof(T))) {
    if (base_ == nullptr) throw std::bad_alloc();
    void* p = base_;
    std::size_t space = sizeof(T) + alignof(T);
    at_ = static_cast<T*>(std::align(alignof(T), sizeof(T), p, space));
  }
  ~Zeroed() { std::free(base_); }
  Zeroed(const Zeroed&) = delete;
  Zeroed& operator=(const Zeroed&) = delete;
  T* operator->() const { return at_; }

 private:
  void* base_;
  T* at_;
};

// Through operator new, which the compiler does not turn into calloc as it
// would malloc and memset.
struct DeleteMemory {
  void operator()(void* p) const { ::operator delete(p); }
};
template <typename T>
std::unique_ptr<T, DeleteMemory> Cleared(std::size_t count) {
  void* p = ::operator new(count * sizeof(T));
  std::memset(p, 0, count * sizeof(T));
  return std::unique_ptr<T, DeleteMemory>(static_cast<T*>(p));
}

constexpr unsigned kSine = 1, kCosine = 2;

// The results known beforehand (RememberAngles), open addressed: a key's
// slot is its hash's, or the next free one after it. A zero key, which no
// argument looked up has (the zeros are answered first), marks a free slot.
class Known {
 public:
  void Take(const KnownAngle* angles, std::size_t count) {
    // At most two thirds full, where a probe seldom goes past a slot or two.
    int bits = 4;
    while ((std::size_t{1} << bits) < count + count / 2) ++bits;
    bits_ = bits;
    slots_ = Cleared<Slot>(std::size_t{1} << bits);
    for (std::size_t n = 0; n < count; ++n) {
      ExtKey key;
      if (!KeyOfBits(angles[n].angle, &key) || key == ExtKey{}) continue;
      Slot* slot = Place(key);
      slot->key = key;
      slot->value = {ExtFromX87Bits(angles[n].sine), ExtFromX87Bits(angles[n].cosine)};
    }
  }

  const SineCosine* Find(const ExtKey& key) const {
    if (!slots_) return nullptr;
    const Slot* slot = Place(key);
    return slot->key == key ? &slot->value : nullptr;
  }

 private:
  struct Slot {
    ExtKey key;
    SineCosine value;
  };
  // The slot that holds `key`, else the free one where it would go.
  Slot* Place(const ExtKey& key) const {
    const std::size_t mask = (std::size_t{1} << bits_) - 1;
    std::size_t i = HashOf(key) >> (64 - bits_);
    while (!(slots_.get()[i].key == key) && !(slots_.get()[i].key == ExtKey{})) i = (i + 1) & mask;
    return &slots_.get()[i];
  }

  std::unique_ptr<Slot, DeleteMemory> slots_;
  int bits_ = 0;
};

// A four-way cache of both functions for the arguments not known
// beforehand: each argument has a set of four slots, the newest entry first;
// a fifth argument for the same set pushes out the oldest. The figures
// mostly want the sine and the cosine of the same angle, which one look-up
// then finds. The zeroed table is empty as it stands: its zero keys belong to
// no argument looked up.
class Remembered {
 public:
  SineCosine Get(Ext a, unsigned want) {
    if (log_ != nullptr) log_->push_back(a);
    if (a == 0) return {a, 1};  // sin(±0) = ±0 and cos(±0) = 1, exactly
    ExtKey key;
    if (!KeyOf(a, &key)) {
      SineCosine value;
      Evaluate(a, want, &value);
      return value;
    }
    if (const SineCosine* known = known_.Find(key)) return *known;
    Set& set = sets_->sets[HashOf(key) >> (64 - kBits)];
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

  void Remember(const KnownAngle* angles, std::size_t count) {
    if (angles == rememberedFrom_) return;
    rememberedFrom_ = angles;
    known_.Take(angles, count);
  }

  void Log(std::vector<Ext>* log) { log_ = log; }
  std::uint64_t Evaluations() const { return evaluations_; }

 private:
  // Works out the functions `which` names into `value`, both from one
  // reduction when both are asked for.
  void Evaluate(Ext a, unsigned which, SineCosine* value) {
    if (which != 0) ++evaluations_;
    if (which == (kSine | kCosine)) {
      *value = numeric_detail::UncachedSinCos(a);
    } else if (which & kSine) {
      value->sine = numeric_detail::UncachedSin(a);
    } else if (which & kCosine) {
      value->cosine = numeric_detail::UncachedCos(a);
    }
  }

  static constexpr int kBits = 11, kWays = 4;
  // The keys first, on one cache line, and apart from the values.
  struct alignas(64) Set {
    ExtKey key[kWays];
    SineCosine value[kWays];
    std::uint8_t known[kWays];
  };
  struct Sets {
    std::array<Set, std::size_t{1} << kBits> sets;
  };
  Zeroed<Sets> sets_;
  Known known_;
  const KnownAngle* rememberedFrom_ = nullptr;
  std::vector<Ext>* log_ = nullptr;
  std::uint64_t evaluations_ = 0;
};

Remembered& Cache() {
  // On the heap, made at the first look-up: as thread storage it would be
  // cleared at every start of the program, whether it draws or not.
  thread_local std::unique_ptr<Remembered> cache = std::make_unique<Remembered>();
  return *cache;
}

}  // namespace

Ext Sin(Ext a) { return Cache().Get(a, kSine).sine; }
Ext Cos(Ext a) { return Cache().Get(a, kCosine).cosine; }
SineCosine SinCos(Ext a) { return Cache().Get(a, kSine | kCosine); }

void RememberAngles(const KnownAngle* angles, std::size_t count) { Cache().Remember(angles, count); }

void numeric_detail::LogArguments(std::vector<Ext>* log) { Cache().Log(log); }
std::uint64_t numeric_detail::Evaluations() { return Cache().Evaluations(); }

}  // namespace starburst
