// The x87 encoding of an extended value: sign and 15-bit exponent, and the
// 64-bit significand with its explicit leading bit. Tables of results carry
// values in this form, so every machine reads the same bits.
#pragma once

#include <cstdint>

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
  quad::Bits u = quad::BitsOf(ToQuad(a));
  X87Bits x;
  x.signExponent = static_cast<std::uint16_t>(u >> 112);
  std::uint64_t fraction = static_cast<std::uint64_t>(u >> quad::kDroppedBits) & ~(1ull << 63);
  bool normal = (x.signExponent & 0x7FFF) != 0;
  x.significand = fraction | (normal ? 1ull << 63 : 0);
  return x;
}

// Pseudo-denormals and unnormals, which no operation produces, are not read.
inline Ext ExtFromX87Bits(X87Bits x) {
  quad::Bits u = quad::Bits(x.signExponent) << 112;
  u |= quad::Bits(x.significand & ~(1ull << 63)) << quad::kDroppedBits;
  return ExtFromQuad(quad::FromBits(u));
}
#endif

}  // namespace starburst
