// Pairs of values, hi + lo with |lo| at most half an ulp of hi: of binary128
// values for the exact series, of doubles for the fast sine and cosine. The
// same IEEE steps serve both; only the exact product differs. They hold only
// with contraction off: a fused multiply-add would change the error terms.
#pragma once

#include "machine/hardware/numeric/quad.h"

namespace starburst::pairs {

// Each step is a handful of operations: always inline, the calls would cost
// as much as the work.
#define STARBURST_PAIR_STEP [[gnu::always_inline]] inline

template <class T>
struct PairOf {
  T hi = 0, lo = 0;
};
using Pair = PairOf<Quad>;
using Doubles = PairOf<double>;

template <class T>
STARBURST_PAIR_STEP PairOf<T> TwoSum(T a, T b) {
  T s = a + b;
  T bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

template <class T>
STARBURST_PAIR_STEP PairOf<T> FastTwoSum(T a, T b) {  // |a| >= |b|
  T s = a + b;
  return {s, b - (s - a)};
}

STARBURST_PAIR_STEP Pair TwoProduct(Quad a, Quad b) {
  Quad p = a * b;
  return {p, quad::Fma(a, b, -p)};
}

// The exact product as a pair, by halving each factor's significand
// (Dekker's method: no fused multiply-add needed).
STARBURST_PAIR_STEP Doubles TwoProduct(double a, double b) {
  constexpr double kSplitter = 0x1p27 + 1;
  double ca = kSplitter * a, cb = kSplitter * b;
  double ah = ca - (ca - a), al = a - ah;
  double bh = cb - (cb - b), bl = b - bh;
  double p = a * b;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

template <class T>
STARBURST_PAIR_STEP PairOf<T> Add(PairOf<T> x, PairOf<T> y) {
  PairOf<T> s = TwoSum(x.hi, y.hi);
  PairOf<T> t = TwoSum(x.lo, y.lo);
  s.lo += t.hi;
  s = FastTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return FastTwoSum(s.hi, s.lo);
}

template <class T>
STARBURST_PAIR_STEP PairOf<T> Negate(PairOf<T> x) {
  return {-x.hi, -x.lo};
}

template <class T>
STARBURST_PAIR_STEP PairOf<T> Sub(PairOf<T> x, PairOf<T> y) {
  return Add(x, Negate(y));
}

template <class T>
STARBURST_PAIR_STEP PairOf<T> Mul(PairOf<T> x, PairOf<T> y) {
  PairOf<T> p = TwoProduct(x.hi, y.hi);
  p.lo += x.hi * y.lo + x.lo * y.hi;
  return FastTwoSum(p.hi, p.lo);
}

inline Pair Div(Pair x, Pair y) {
  Quad q1 = x.hi / y.hi;
  Pair r = Sub(x, Mul({q1, 0}, y));
  Quad q2 = r.hi / y.hi;
  r = Sub(r, Mul({q2, 0}, y));
  Quad q3 = r.hi / y.hi;
  return Add(FastTwoSum(q1, q2), {q3, 0});
}

inline Pair Sqrt(Pair x) {
  Quad s = quad::Sqrt(x.hi);
  Pair r = Sub(x, TwoProduct(s, s));
  return Add(Pair{s, 0}, Pair{r.hi / (2 * s), 0});
}

// pi/2 as a sum of doubles, each the nearest to what the ones before leave,
// about 380 bits in all. A multiple k of each, for k below 2^40, is exact
// in binary128; for k below 2^16, the first four are each an exact pair of
// doubles.
inline constexpr double kHalfPiParts[] = {
    0x1.921fb54442d18p+0,   0x1.1a62633145c07p-54,  -0x1.f1976b7ed8fbcp-110,
    0x1.4cf98e804177dp-164, 0x1.31d89cd9128a5p-218, 0x1.0f31c6809bbdfp-276,
    0x1.519b3cd3a431bp-331,
};

// 2/pi, near enough to choose the multiple of pi/2 to take off.
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

#undef STARBURST_PAIR_STEP

}  // namespace starburst::pairs
