// The x87 encoding of an extended value: sign and 15-bit exponent, and the
// 64-bit significand with its explicit leading bit. Tables of results carry
// values in this form, so every machine reads the same bits.
#pragma once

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

}  // namespace starburst
