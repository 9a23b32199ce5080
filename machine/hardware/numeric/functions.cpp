// Correctly rounded sine, cosine and arctangent of an extended value.
//
// The libraries' own extended functions differ from machine to machine, and
// some results are a unit off in the 64th bit. So each function is first
// approximated to well over 64 bits (the sine and cosine in pairs of doubles
// where they reduce well, otherwise the library's binary128 function: a few
// units of its 113th bit off at worst) and that is rounded to 64 bits. Only an
// approximation within kWindow units of a 64-bit midpoint could round the
// wrong way; such an argument (about one in 2^32) is evaluated again exactly
// (precise.cpp).
#include "machine/hardware/numeric/functions.h"

namespace starburst {
namespace {

using quad::Bits;
using quad::Magnitude;

// Far more than either approximation's error: a few units for the library's
// binary128 functions, 2^13 for the pairs of doubles.
constexpr Bits kWindow = Bits(1) << 16;

bool NearMidpoint(Quad approx) {
  Bits low = quad::BitsOf(approx) & quad::kDroppedMask;
  Bits distance = low > quad::kMidpoint ? low - quad::kMidpoint : quad::kMidpoint - low;
  return distance <= kWindow;
}

// Below 2^-33 the sine and arctangent round to the argument itself and the
// cosine to 1: their first correction is under a quarter of the last place.
constexpr Quad kTiny = 0x1p-33;

// The whole first approximation of each function, in binary128: the tiny
// arguments' limits, the pairs of doubles, or the binary128 library.
Quad FirstApproximationSin(Quad a) {
  Quad v;
  if (Magnitude(a) < kTiny) return a;
  return numeric_detail::DoublesSinCos(a, false, &v) ? v : quad::Sin(a);
}

Quad FirstApproximationCos(Quad a) {
  Quad v;
  if (Magnitude(a) < kTiny) return Quad(1);
  return numeric_detail::DoublesSinCos(a, true, &v) ? v : quad::Cos(a);
}

Quad FirstApproximationAtan(Quad a) { return Magnitude(a) < kTiny ? a : quad::Atan(a); }

// The first approximation q of a function at a, rounded, or the exact
// evaluation where q lies too near a rounding boundary.
template <Ext (*Precise)(Ext)>
Ext Rounded(Ext a, Quad q) {
  Quad m = Magnitude(ToQuad(a));
  if (NearMidpoint(q) && m >= kTiny && m < Quad(numeric_detail::kPreciseLimit)) {
    return Precise(a);
  }
  return ExtFromQuad(quad::OnGrid(q));
}

template <Quad (*Approximate)(Quad), Ext (*Precise)(Ext)>
Ext CorrectlyRounded(Ext a) {
  return Rounded<Precise>(a, Approximate(ToQuad(a)));
}

}  // namespace

namespace numeric_detail {

Ext UncachedSin(Ext a) { return CorrectlyRounded<FirstApproximationSin, PreciseSin>(a); }
Ext UncachedCos(Ext a) { return CorrectlyRounded<FirstApproximationCos, PreciseCos>(a); }

// The same first approximations as the two above, from one reduction.
SineCosine UncachedSinCos(Ext a) {
  const Quad q = ToQuad(a);
  Quad sine, cosine;
  if (Magnitude(q) < kTiny) {
    sine = q;
    cosine = 1;
  } else if (!DoublesSinAndCos(q, &sine, &cosine)) {
    sine = quad::Sin(q);
    cosine = quad::Cos(q);
  }
  return {Rounded<PreciseSin>(a, sine), Rounded<PreciseCos>(a, cosine)};
}

}  // namespace numeric_detail

Ext Atan(Ext a) { return CorrectlyRounded<FirstApproximationAtan, numeric_detail::PreciseAtan>(a); }

}  // namespace starburst
