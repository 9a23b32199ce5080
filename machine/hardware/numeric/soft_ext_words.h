// The operations of Ext (soft_ext.h) on the words of two normal numbers:
// integer arithmetic on the significands, exact up to one rounding to 64
// bits, to nearest with ties to even. Anything else goes to binary128.
#pragma once

#include <cstdint>

#include "machine/hardware/numeric/soft_ext.h"

namespace starburst {

inline Ext Ext::AddWords(Word as, Word ae, Word bs, Word be) {
  const Ext a = FromWords(as, ae), b = FromWords(bs, be);
  if (!a.IsNormal() || !b.IsNormal()) {
    if (a.IsZero() && (b.IsNormal() || b.IsZero())) {
      // In round to nearest, -0 + -0 is the only sum of zeros that is -0.
      return b.IsZero() ? FromX87(a.SignExponent() & b.SignExponent(), 0) : b;
    }
    if (b.IsZero() && a.IsNormal()) return a;
    return Slow(kSum, as, ae, bs, be);
  }
  // The larger magnitude first; the smaller one shifted to its place, in
  // two words, with the bits that fall off the second kept as a sticky
  // bit, which decides the rounding as they would. The order and the sign
  // of the difference depend on the data: they select, they do not branch.
  const bool swap = b.MagnitudeAbove(a);
  const std::uint64_t x = swap ? b.significand_ : a.significand_;
  const std::uint64_t y = swap ? a.significand_ : b.significand_;
  const std::uint16_t sign = swap ? b.Sign() : a.Sign();
  const int ea = a.Exponent(), eb = b.Exponent();
  int e = swap ? eb : ea;
  const unsigned shift = static_cast<unsigned>(swap ? eb - ea : ea - eb);
  const bool differ = ((a.signExponent_ ^ b.signExponent_) & kSign) != 0;
  Ext out;
  if (ShortSum(x, y, shift, differ, sign, e, &out)) return out;
  std::uint64_t yHi = 0, yLo;
  if (shift < 64) {
    yHi = y >> shift;
    yLo = (y << (63 - shift)) << 1;  // 0 for no shift
  } else if (shift < 128) {
    const unsigned rest = shift - 64;
    yLo = y >> rest;
    if (((y << (63 - rest)) << 1) != 0) yLo |= 1;
  } else {
    yLo = 1;
  }
  // x - y as x + ~y + 1 in two words: the carry out of the sum is then the
  // 65th bit only for equal signs, and always set for a difference.
  const std::uint64_t minus = differ, flip = 0 - minus;
  std::uint64_t lo = (yLo ^ flip) + minus;
  // (~yHi + 1 cannot overflow: yHi is 0 only when yLo is not.)
  std::uint64_t hi = x + ((yHi ^ flip) + (minus & (yLo == 0)));
  const std::uint64_t carry = (hi < x) & (minus ^ 1);
  if ((hi | carry) == 0) {
    if (lo == 0) return Ext();  // exact cancellation gives +0
    // Only a difference of operands at most one binade apart can cancel
    // more than one bit, and that difference is exact.
    const int zeros = __builtin_clzll(lo);
    hi = lo << zeros;
    lo = 0;
    e -= 64 + zeros;
  } else {
    // A carry shifts one bit down into the sticky bit; else a difference
    // may have lost leading bits (none for a sum).
    const int zeros = __builtin_clzll(hi | 1);  // hi is 0 only after a carry
    const std::uint64_t downHi = (hi >> 1) | kLeadingBit;
    const std::uint64_t downLo = (hi << 63) | (lo >> 1) | (lo & 1);
    const std::uint64_t upHi = (hi << zeros) | ((lo >> 1) >> (63 - zeros));
    const std::uint64_t upLo = lo << zeros;
    hi = carry ? downHi : upHi;
    lo = carry ? downLo : upLo;
    e += carry ? 1 : -zeros;
  }
  if (Round(sign, e, hi, lo, &out)) return out;
  return Slow(kSum, as, ae, bs, be);
}

inline Ext Ext::MultiplyWords(Word as, Word ae, Word bs, Word be) {
  const Ext a = FromWords(as, ae), b = FromWords(bs, be);
  const std::uint16_t sign = a.Sign() ^ b.Sign();
  if (!a.IsNormal() || !b.IsNormal()) {
    if ((a.IsZero() && (b.IsNormal() || b.IsZero())) || (b.IsZero() && a.IsNormal())) {
      return FromX87(sign, 0);
    }
    return Slow(kProduct, as, ae, bs, be);
  }
  if (((a.significand_ | b.significand_) << 32) == 0) {
    // Two significands of 32 bits or fewer (singles, whole numbers): their
    // product is exact in one word.
    const std::uint64_t p = (a.significand_ >> 32) * (b.significand_ >> 32);
    const std::uint64_t top = p >> 63;  // 0 when the leading bit is the 63rd
    const int e = a.Exponent() + b.Exponent() - kBias +
                  static_cast<int>(top);
    if (e >= 1 && e < kExponent) return FromX87(static_cast<std::uint16_t>(sign | e), p << (top ^ 1));
    return Slow(kProduct, as, ae, bs, be);
  }
  std::uint64_t hi, lo;
  words::Multiply(a.significand_, b.significand_, &hi, &lo);  // exact
  int e = a.Exponent() + b.Exponent() - kBias;
  // Two significands in [1, 2) give a product in [1, 4): its leading bit
  // is the 128th or the 127th, as the data decide.
  const std::uint64_t low = (hi >> 63) ^ 1;  // 1 when it is the 127th
  hi = (hi << low) | (lo >> 63 & low);
  lo <<= low;
  e += static_cast<int>(low ^ 1);
  Ext out;
  if (Round(sign, e, hi, lo, &out)) return out;
  return Slow(kProduct, as, ae, bs, be);
}

inline Ext Ext::DivideWords(Word as, Word ae, Word bs, Word be) {
  const Ext a = FromWords(as, ae), b = FromWords(bs, be);
  const std::uint16_t sign = a.Sign() ^ b.Sign();
  if (!a.IsNormal() || !b.IsNormal()) {
    if (a.IsZero() && b.IsNormal()) return FromX87(sign, 0);
    return Slow(kQuotient, as, ae, bs, be);
  }
  // 2^64 a / b has 65 bits when a >= b (the first is 1), else 64; the
  // remainder says where the rest of the quotient lies against half a
  // unit of the last bit kept.
  int e = a.Exponent() - b.Exponent() + kBias;
  const std::uint64_t d = b.significand_;
  std::uint64_t significand, remainder;
  bool up;
  if (a.significand_ >= d) {
    const std::uint64_t low = words::Divide(a.significand_ - d, 0, d, &remainder);
    significand = kLeadingBit | (low >> 1);
    up = (low & 1) != 0 && (remainder != 0 || (significand & 1) != 0);
  } else {
    --e;
    significand = words::Divide(a.significand_, 0, d, &remainder);
    // 2 remainder against d, without overflowing: remainder < d.
    const bool above = remainder > d - remainder;
    const bool half = remainder == d - remainder;
    up = above || (half && (significand & 1) != 0);
  }
  if (e < 1) return Slow(kQuotient, as, ae, bs, be);
  if (up && ++significand == 0) {
    significand = kLeadingBit;
    ++e;
  }
  if (e >= kExponent) return Slow(kQuotient, as, ae, bs, be);
  return FromX87(static_cast<std::uint16_t>(sign | e), significand);
}

}  // namespace starburst
