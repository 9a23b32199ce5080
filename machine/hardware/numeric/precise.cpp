// The exact evaluations, for the rare argument whose first approximation
// lies too near a rounding boundary to round safely. They work in pairs of
// binary128 values, from series that use nothing but IEEE operations, so
// they are the same on every machine. That carries about 220 bits for
// arguments like the scene's; near a multiple of pi/2 with a large argument
// the reduction leaves fewer, but at least 128 below 2^40.
#include "machine/hardware/numeric/functions.h"
#include "machine/hardware/numeric/pairs.h"

namespace starburst {
namespace {

using namespace pairs;
using quad::Magnitude;

Pair HalfPi() {
  Pair p{0, 0};
  for (int i = 6; i >= 0; --i) p = Add(p, {kHalfPiParts[i], 0});
  return p;
}

// The sum of sign^n x^(2n+first) / (2n+first)! (first = 1: sine, 0: cosine)
// for |x| up to a little over pi/4, to about 2^-225.
Pair TaylorSinCos(Pair x, int first) {
  Pair x2 = Mul(x, x);
  Pair term = first == 1 ? x : Pair{1, 0};
  Pair sum = term;
  for (int k = first + 1; k < 120; k += 2) {
    term = Div(Mul(term, x2), {Quad(k) * Quad(k + 1), 0});
    term = Negate(term);
    sum = Add(sum, term);
    if (Magnitude(term.hi) < Magnitude(sum.hi) * 0x1p-235) break;
  }
  return sum;
}

// The correctly rounded extended value of hi + lo.
Ext RoundPair(Pair p) {
  return ExtFromQuad(quad::RoundToExtended(p.hi, [&] { return p.lo; }));
}

// sin(a) (cosine = false) or cos(a), for |a| from 2^-33 to kPreciseLimit.
Pair PreciseSinCos(Quad a, bool cosine) {
  // a - k pi/2: k pi/2 is a sum of exact products, and the cancellation with
  // a happens in the first, exact, step.
  Quad k = quad::Rint(a * Quad(kTwoOverPi));
  Pair r{a, 0};
  for (double part : kHalfPiParts) r = Add(r, {-(k * Quad(part)), 0});
  long long quadrant = static_cast<long long>(k) & 3;
  if (cosine) quadrant = (quadrant + 1) & 3;
  Pair v = TaylorSinCos(r, quadrant & 1 ? 0 : 1);
  return quadrant & 2 ? Negate(v) : v;
}

// atan(a) for 2^-33 <= |a| < kPreciseLimit.
Pair PreciseAtanPair(Quad a) {
  bool negative = a < 0;
  Pair x{Magnitude(a), 0};
  bool inverted = x.hi > 1;
  if (inverted) x = Div({1, 0}, x);
  // Three halvings of the angle, x / (1 + sqrt(1 + x^2)), bring x below
  // tan(pi/32), where the series converges quickly.
  for (int i = 0; i < 3; ++i) x = Div(x, Add({1, 0}, Sqrt(Add({1, 0}, Mul(x, x)))));
  Pair x2 = Mul(x, x);
  Pair power = x, sum = x;
  for (int n = 3; n < 400; n += 2) {
    power = Negate(Mul(power, x2));
    Pair term = Div(power, {Quad(n), 0});
    sum = Add(sum, term);
    if (Magnitude(term.hi) < Magnitude(sum.hi) * 0x1p-235) break;
  }
  sum = {sum.hi * 8, sum.lo * 8};
  if (inverted) sum = Sub(HalfPi(), sum);
  return negative ? Negate(sum) : sum;
}

}  // namespace

namespace numeric_detail {

// The sine and arctangent of a zero are that zero, its sign kept.
Ext PreciseSin(Ext a) { return a == 0 ? a : RoundPair(PreciseSinCos(ToQuad(a), false)); }
Ext PreciseCos(Ext a) { return RoundPair(PreciseSinCos(ToQuad(a), true)); }
Ext PreciseAtan(Ext a) { return a == 0 ? a : RoundPair(PreciseAtanPair(ToQuad(a))); }

}  // namespace numeric_detail
}  // namespace starburst
