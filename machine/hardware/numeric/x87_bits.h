// The x87 encoding of an extended value: sign and 15-bit exponent, and the
// 64-bit significand with its explicit leading bit. Tables of results carry
// values in this form, so every machine reads the same bits.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "machine/hardware/numeric/ext.h"

namespace starburst {

struct X87Bits {
  std::uint16_t signExponent = 0;
  std::uint64_t significand = 0;
  bool operator==(const X87Bits&) const = default;
};

#ifndef STARBURST_NATIVE_EXTENDED
// The software format holds this encoding itself.
inline X87Bits ToX87Bits(Ext a) { return {a.SignExponent(), a.Significand()}; }
inline Ext ExtFromX87Bits(X87Bits x) { return Ext::FromX87(x.signExponent, x.significand); }
#else
inline X87Bits ToX87Bits(Ext a) {
  X87Bits x;
  quad::ToX87(ToQuad(a), &x.signExponent, &x.significand);
  return x;
}

// A normal number's bits are the value as they stand: an x87 value is its
// ten bytes, the significand first. The others go through binary128, and
// pseudo-denormals and unnormals, which no operation produces, are not read.
inline Ext ExtFromX87Bits(X87Bits x) {
  const unsigned exponent = x.signExponent & 0x7FFF;
  if (exponent != 0 && exponent != 0x7FFF && (x.significand >> 63) != 0) {
    long double v = 0;
    std::memcpy(&v, &x.significand, sizeof x.significand);
    std::memcpy(reinterpret_cast<char*>(&v) + sizeof x.significand, &x.signExponent,
                sizeof x.signExponent);
    return v;
  }
  return ExtFromQuad(quad::FromX87(x.signExponent, x.significand));
}
#endif

// The double nearest a normal extended value and the exact rest, as the
// bits of both doubles, worked out from the value's own bits with integers:
// a table of values can be read without loading each into the x87 unit. False
// where a double cannot hold the rest as a normal number (an exponent below
// 2^-900 or from 2^1000 on), or for a value that is not normal.
constexpr bool SplitIntoDoubles(X87Bits x, std::uint64_t* hi, std::uint64_t* lo) {
  const int exponent = (x.signExponent & 0x7FFF) - 16383;
  if ((x.significand >> 63) == 0 || exponent < -900 || exponent >= 1000) return false;
  const std::uint64_t sign = static_cast<std::uint64_t>(x.signExponent >> 15) << 63;
  // To 53 bits, ties to even; a carry out makes the next power of two.
  std::uint64_t top = x.significand >> 11;
  const std::uint64_t cut = x.significand & 0x7FF;
  const bool up = cut > 0x400 || (cut == 0x400 && (top & 1) != 0);
  int hiExponent = exponent;
  if (up && ++top == std::uint64_t{1} << 53) {
    top >>= 1;
    ++hiExponent;
  }
  *hi = sign | static_cast<std::uint64_t>(hiExponent + 1023) << 52 | (top & ((1ull << 52) - 1));
  // The rest is what the rounding took away or added: a whole number of
  // units of the 64th bit, at most 1024 of them.
  const long long rest = up ? static_cast<long long>(cut) - 0x800 : static_cast<long long>(cut);
  if (rest == 0) {
    *lo = 0;
    return true;
  }
  const std::uint64_t units = static_cast<std::uint64_t>(rest < 0 ? -rest : rest);
  const int width = 64 - std::countl_zero(units);
  const std::uint64_t restSign = rest < 0 ? sign ^ (1ull << 63) : sign;
  *lo = restSign | static_cast<std::uint64_t>(exponent - 63 + width - 1 + 1023) << 52 |
        ((units << (53 - width)) & ((1ull << 52) - 1));
  return true;
}

}  // namespace starburst
