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
constexpr double kTiny = 0x1p-33;

bool Tiny(Ext a) { return Abs(a) < Ext(kTiny); }

// The first approximation q of a function at a, rounded, or the exact
// evaluation where q lies too near a rounding boundary.
template <Ext (*Precise)(Ext)>
Ext Rounded(Ext a, Quad q) {
  if (NearMidpoint(q)) {
    const Quad m = Magnitude(ToQuad(a));
    if (m >= Quad(kTiny) && m < Quad(numeric_detail::kPreciseLimit)) return Precise(a);
  }
  return ExtFromQuad(quad::OnGrid(q));
}

// The same for the pairs of doubles, whose arguments the exact evaluation
// all covers.
template <Ext (*Precise)(Ext)>
Ext Rounded(Ext a, const pairs::Doubles& v) {
  Ext out;
  return numeric_detail::PairOnGrid(v, &out) ? out : Precise(a);
}

}  // namespace

namespace numeric_detail {

// Tiny arguments have their limits; the others go to the pairs of doubles
// where they reduce well, else to the binary128 library.
Ext UncachedSin(Ext a) {
  if (Tiny(a)) return a;
  pairs::Doubles sine;
  if (DoublesSinAndCos(a, &sine, nullptr)) return Rounded<PreciseSin>(a, sine);
  return Rounded<PreciseSin>(a, quad::Sin(ToQuad(a)));
}

Ext UncachedCos(Ext a) {
  if (Tiny(a)) return 1;
  pairs::Doubles cosine;
  if (DoublesSinAndCos(a, nullptr, &cosine)) return Rounded<PreciseCos>(a, cosine);
  return Rounded<PreciseCos>(a, quad::Cos(ToQuad(a)));
}

// Both from one reduction.
SineCosine UncachedSinCos(Ext a) {
  if (Tiny(a)) return {a, 1};
  pairs::Doubles sine, cosine;
  if (DoublesSinAndCos(a, &sine, &cosine)) {
    return {Rounded<PreciseSin>(a, sine), Rounded<PreciseCos>(a, cosine)};
  }
  const Quad q = ToQuad(a);
  return {Rounded<PreciseSin>(a, quad::Sin(q)), Rounded<PreciseCos>(a, quad::Cos(q))};
}

}  // namespace numeric_detail

Ext Sin(Ext a) { return numeric_detail::UncachedSin(a); }
Ext Cos(Ext a) { return numeric_detail::UncachedCos(a); }
SineCosine SinCos(Ext a) { return numeric_detail::UncachedSinCos(a); }

Ext Atan(Ext a) {
  if (Tiny(a)) return a;
  return Rounded<numeric_detail::PreciseAtan>(a, quad::Atan(ToQuad(a)));
}

}  // namespace starburst
