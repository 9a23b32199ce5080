// Rounding a binary128 value to the x87 grid.
//
// binary128 has the same exponent field as the x87 format, with 112 fraction
// bits against 63, so the x87 grid, subnormals included, is exactly the
// binary128 values whose low 49 fraction bits are zero, and rounding is
// integer arithmetic on the bits. Rounding twice (to 113 bits, then to 64)
// can go wrong only when the first rounding lands exactly on a 64-bit
// midpoint; there the sign of the operation's exact error term decides
// (TwoSum for sums, a fused multiply-add for products, quotients and square
// roots).
#pragma once

#include <cstdint>

#include "machine/hardware/numeric/quad.h"

namespace starburst::quad {

// The binary128 fraction bits below the x87 significand.
inline constexpr int kDroppedBits = 112 - 63;
inline constexpr Bits kDroppedMask = (Bits(1) << kDroppedBits) - 1;
inline constexpr Bits kMidpoint = Bits(1) << (kDroppedBits - 1);

// The x87 encoding of q, which must lie on the grid, and back. binary128 has
// the same sign and exponent fields, and the fraction's top 63 bits are the
// significand's below its explicit leading bit, which every value with a
// nonzero exponent has.
inline constexpr std::uint64_t kLeadingBit = 1ull << 63;
inline void ToX87(Quad q, std::uint16_t* signExponent, std::uint64_t* significand) {
  const Bits u = BitsOf(q);
  *signExponent = static_cast<std::uint16_t>(u >> 112);
  const std::uint64_t fraction = static_cast<std::uint64_t>(u >> kDroppedBits) & ~kLeadingBit;
  *significand = fraction | ((*signExponent & 0x7FFF) != 0 ? kLeadingBit : 0);
}
inline Quad FromX87(std::uint16_t signExponent, std::uint64_t significand) {
  return FromBits(Bits(signExponent) << 112 | Bits(significand & ~kLeadingBit) << kDroppedBits);
}

// Rounds q to the x87 grid, to nearest with ties to even. `errorSign` gives
// a value with the sign of (exact result - q); it is asked only when q lies
// exactly on a midpoint, the one place where rounding twice can go wrong.
// Carrying out of the fraction raises the exponent, so a subnormal becomes
// normal and the largest value becomes infinity, as the x87 format has it.
template <class ErrorSign>
inline Quad RoundToExtended(Quad q, ErrorSign errorSign) {
  Bits u = BitsOf(q);
  Bits low = u & kDroppedMask;
  if (low == 0) return q;  // on the grid: zeros and infinities too
  if (((u >> 112) & 0x7FFF) == 0x7FFF) return q;  // NaN
  u &= ~kDroppedMask;
  bool up;
  if (low != kMidpoint) {
    up = low > kMidpoint;
  } else {
    Quad e = errorSign();
    up = e == 0 ? ((u >> kDroppedBits) & 1) != 0 : (e > 0) == ((u >> 127) == 0);
  }
  if (up) u += Bits(1) << kDroppedBits;
  return FromBits(u);
}

// An exact result, already on the grid.
inline Quad OnGrid(Quad q) {
  return RoundToExtended(q, [] { return Quad(0); });
}

// The error terms, computed on operands scaled near 1 so that no term
// underflows even when the result is tiny.
inline Quad SumError(Quad a, Quad b, Quad s) {
  Quad bb = s - a;
  return (a - (s - bb)) + (b - bb);  // TwoSum: exact
}
inline Quad ProductError(Quad a, Quad b, Quad p) {
  int ea, eb;
  Quad fa = Frexp(a, &ea), fb = Frexp(b, &eb);
  return Fma(fa, fb, -Ldexp(p, -(ea + eb)));
}
inline Quad QuotientError(Quad a, Quad b, Quad q) {
  int ea, eb;
  Quad fa = Frexp(a, &ea), fb = Frexp(b, &eb);
  Quad remainder = Fma(-Ldexp(q, eb - ea), fb, fa);
  return fb < 0 ? -remainder : remainder;
}
inline Quad RootError(Quad a, Quad r) {
  int e;
  Quad fa = Frexp(a, &e);
  if (e & 1) {
    fa = fa * 2;
    e -= 1;
  }
  Quad rr = Ldexp(r, -e / 2);
  return Fma(-rr, rr, fa);
}

}  // namespace starburst::quad
