// A table of sines and cosines known before the program runs, laid out by the
// compiler exactly as the cache looks its entries up: it sits in the
// program's read-only data, and a run neither builds nor clears it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "machine/hardware/numeric/functions.h"
#include "machine/hardware/numeric/x87_bits.h"

namespace starburst {

// The cache's key of an extended value, every bit of it.
struct ExtKey {
  std::uint64_t lo = 0, hi = 0;
  bool operator==(const ExtKey&) const = default;
};

constexpr std::uint64_t HashOf(const ExtKey& k) {
  std::uint64_t h = (k.lo ^ (k.hi * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// Either zero: the cache answers them before any look-up.
constexpr bool IsZero(X87Bits x) { return (x.signExponent & 0x7FFF) == 0 && x.significand == 0; }

// The key of the value with bits `x`, as the cache makes it at run time from
// the value itself. With the x87 unit, that is the double in the first word
// and the exact rest in the second; a value a double cannot split so (zero
// among them) has no key here, nor one whose double the rounding carries up
// to 2^1000, where the cache's keys end (one that it carries up to 2^-900,
// where they begin, has a key there but none here: its row fails to compile).
// The software format's key is its encoding.
constexpr bool KeyOfBits(X87Bits x, ExtKey* k) {
#ifdef STARBURST_NATIVE_EXTENDED
  constexpr std::uint64_t kMagnitude = ~(std::uint64_t{1} << 63);
  constexpr std::uint64_t k2To1000 = std::uint64_t{1000 + 1023} << 52;  // as a double's bits
  return SplitIntoDoubles(x, &k->lo, &k->hi) && (k->lo & kMagnitude) < k2To1000;
#else
  k->lo = x.significand;
  k->hi = x.signExponent;
  return !IsZero(x);
#endif
}

// Not a constant expression: a table that calls it fails to compile, with
// the reason in the compiler's message.
inline void TableCannotBeMade(const char* /*reason*/) {}

// A normal value or a zero from its bits, in a constant expression.
constexpr Ext ConstantExt(X87Bits x) {
  const unsigned exponent = x.signExponent & 0x7FFF;
  const bool normal = exponent != 0 && exponent != 0x7FFF && (x.significand >> 63) != 0;
  if (!normal && !IsZero(x)) TableCannotBeMade("a table value that is neither normal nor zero");
#ifdef STARBURST_NATIVE_EXTENDED
  struct Bytes {
    std::uint64_t significand;
    std::uint16_t signExponent;
    std::uint16_t padding[(sizeof(long double) - 10) / 2];
  };
  return std::bit_cast<long double>(Bytes{x.significand, x.signExponent, {}});
#else
  return Ext::FromX87(x.signExponent, x.significand);
#endif
}

// A key's slot is its hash's top bits, or the next free one after it; a
// zero key marks a free slot.
struct KnownSlot {
  ExtKey key;
  SineCosine value;
};
struct KnownTable {
  const KnownSlot* slots = nullptr;
  int bits = 0;
};

// At most two thirds full, where a probe seldom goes past a slot or two.
constexpr int KnownTableBits(std::size_t rows) {
  int bits = 4;
  while ((std::size_t{1} << bits) < rows + rows / 2) ++bits;
  return bits;
}

template <std::size_t kRows>
struct KnownSlots {
  static constexpr int kBits = KnownTableBits(kRows);
  std::array<KnownSlot, std::size_t{1} << kBits> slots{};
  KnownTable View() const { return {slots.data(), kBits}; }
};

// Fails to compile for a row the cache could not find (an angle other than
// zero without a key) or for an angle given twice.
template <std::size_t kRows>
constexpr KnownSlots<kRows> MakeKnownSlots(const KnownAngle (&rows)[kRows]) {
  KnownSlots<kRows> table;
  constexpr std::size_t mask = (std::size_t{1} << KnownSlots<kRows>::kBits) - 1;
  for (const KnownAngle& row : rows) {
    ExtKey key;
    if (!KeyOfBits(row.angle, &key)) {
      if (!IsZero(row.angle)) TableCannotBeMade("a table angle without a key");
      continue;
    }
    std::size_t i = HashOf(key) >> (64 - KnownSlots<kRows>::kBits);
    while (!(table.slots[i].key == ExtKey{})) {
      if (table.slots[i].key == key) TableCannotBeMade("a table angle given twice");
      i = (i + 1) & mask;
    }
    table.slots[i] = {key, {ConstantExt(row.sine), ConstantExt(row.cosine)}};
  }
  return table;
}

}  // namespace starburst
