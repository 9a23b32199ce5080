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

// The whole first approximations of the sine and the cosine of a, in
// binary128, each where its pointer is not null: the tiny arguments' limits,
// the pairs of doubles from one reduction, or the binary128 library.
void FirstApproximations(Quad a, Quad* sine, Quad* cosine) {
  if (Magnitude(a) < kTiny) {
    if (sine != nullptr) *sine = a;
    if (cosine != nullptr) *cosine = Quad(1);
    return;
  }
  if (numeric_detail::DoublesSinAndCos(a, sine, cosine)) return;
  if (sine != nullptr) *sine = quad::Sin(a);
  if (cosine != nullptr) *cosine = quad::Cos(a);
}

Quad FirstApproximationSin(Quad a) {
  Quad v;
  FirstApproximations(a, &v, nullptr);
  return v;
}

Quad FirstApproximationCos(Quad a) {
  Quad v;
  FirstApproximations(a, nullptr, &v);
  return v;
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

// Both first approximations from one reduction.
SineCosine UncachedSinCos(Ext a) {
  Quad sine, cosine;
  FirstApproximations(ToQuad(a), &sine, &cosine);
  return {Rounded<PreciseSin>(a, sine), Rounded<PreciseCos>(a, cosine)};
}

}  // namespace numeric_detail

Ext Atan(Ext a) { return CorrectlyRounded<FirstApproximationAtan, numeric_detail::PreciseAtan>(a); }

}  // namespace starburst
