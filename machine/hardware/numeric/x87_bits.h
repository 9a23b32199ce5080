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
inline Ext ExtFromNormalX87Bits(X87Bits x) { return ExtFromX87Bits(x); }
#else
// A normal number's bits as they are: an x87 value is its ten bytes, the
// significand first.
inline Ext ExtFromNormalX87Bits(X87Bits x) {
  long double v = 0;
  std::memcpy(&v, &x.significand, sizeof x.significand);
  std::memcpy(reinterpret_cast<char*>(&v) + sizeof x.significand, &x.signExponent,
              sizeof x.signExponent);
  return v;
}

inline X87Bits ToX87Bits(Ext a) {
  X87Bits x;
  quad::ToX87(ToQuad(a), &x.signExponent, &x.significand);
  return x;
}

// Pseudo-denormals and unnormals, which no operation produces, are not read.
inline Ext ExtFromX87Bits(X87Bits x) {
  return ExtFromQuad(quad::FromX87(x.signExponent, x.significand));
}
#endif

}  // namespace starburst
