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
#include "machine/hardware/numeric/known_table.h"

namespace starburst {
namespace {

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

// A table whose zero bytes are its empty state, made without running a
// constructor over every slot: zeroed memory is left to the system, whose
// fresh zero pages cost nothing until a slot on them is used.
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

constexpr unsigned kSine = 1, kCosine = 2;

// The results known beforehand (AngleCache::Remember), in the table's own layout.
class Known {
 public:
  void Take(const KnownTable& table) { table_ = table; }

  const SineCosine* Find(const ExtKey& key) const {
    if (table_.slots == nullptr) return nullptr;
    const std::size_t mask = (std::size_t{1} << table_.bits) - 1;
    std::size_t i = HashOf(key) >> (64 - table_.bits);
    while (!(table_.slots[i].key == key)) {
      if (table_.slots[i].key == ExtKey{}) return nullptr;
      i = (i + 1) & mask;
    }
    return &table_.slots[i].value;
  }

 private:
  KnownTable table_;
};

}  // namespace

// A four-way cache of both functions for the arguments not known
// beforehand: each argument has a set of four slots, the newest entry first;
// a fifth argument for the same set pushes out the oldest. The figures
// mostly want the sine and the cosine of the same angle, which one look-up
// then finds. The zeroed table is empty as it stands: its zero keys belong to
// no argument looked up.
class AngleCache::Remembered {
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

  void Remember(const KnownTable& table) { known_.Take(table); }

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
  std::vector<Ext>* log_ = nullptr;
  std::uint64_t evaluations_ = 0;
};

AngleCache::AngleCache() : remembered_(std::make_unique<Remembered>()) {}
AngleCache::~AngleCache() = default;

Ext AngleCache::Sin(Ext a) { return remembered_->Get(a, kSine).sine; }
Ext AngleCache::Cos(Ext a) { return remembered_->Get(a, kCosine).cosine; }
SineCosine AngleCache::SinCos(Ext a) { return remembered_->Get(a, kSine | kCosine); }

void AngleCache::Remember(const KnownTable& table) { remembered_->Remember(table); }
void AngleCache::Log(std::vector<Ext>* log) { remembered_->Log(log); }
std::uint64_t AngleCache::Evaluations() const { return remembered_->Evaluations(); }

}  // namespace starburst
