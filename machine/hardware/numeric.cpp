// Correctly rounded sine, cosine and arctangent of an extended value.
//
// The libraries' own extended functions differ from machine to machine, and
// some results are a unit off in the 64th bit. So each function is first
// approximated to well over 64 bits (the sine and cosine in pairs of doubles
// where they reduce well, otherwise the library's binary128 function: a few
// units of its 113th bit off at worst) and that is rounded to 64 bits. Only an
// approximation within kWindow units of a 64-bit midpoint could round the
// wrong way; such an argument (about one in 2^32) is evaluated again in
// pairs of binary128 values, from series that use nothing but IEEE
// operations, so the same on every machine. That carries about 220 bits for
// arguments like the scene's; near a multiple of pi/2 with a large argument
// the reduction leaves fewer, but at least 128 below 2^40.
#include "machine/hardware/numeric.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace starburst {
namespace {

using quad::Bits;

// ---- Pairs of values, hi + lo with |lo| at most half an ulp of hi: of
// binary128 values for the exact series, of doubles for the fast path. The
// same IEEE steps serve both; only the exact product differs.

template <class T>
struct PairOf {
  T hi = 0, lo = 0;
};
using Pair = PairOf<Quad>;
using Doubles = PairOf<double>;

template <class T>
PairOf<T> TwoSum(T a, T b) {
  T s = a + b;
  T bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

template <class T>
PairOf<T> FastTwoSum(T a, T b) {  // |a| >= |b|
  T s = a + b;
  return {s, b - (s - a)};
}

Pair TwoProduct(Quad a, Quad b) {
  Quad p = a * b;
  return {p, quad::Fma(a, b, -p)};
}

// The exact product as a pair, by halving each factor's significand
// (Dekker's method: no fused multiply-add needed).
Doubles TwoProduct(double a, double b) {
  constexpr double kSplitter = 0x1p27 + 1;
  double ca = kSplitter * a, cb = kSplitter * b;
  double ah = ca - (ca - a), al = a - ah;
  double bh = cb - (cb - b), bl = b - bh;
  double p = a * b;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

template <class T>
PairOf<T> Add(PairOf<T> x, PairOf<T> y) {
  PairOf<T> s = TwoSum(x.hi, y.hi);
  PairOf<T> t = TwoSum(x.lo, y.lo);
  s.lo += t.hi;
  s = FastTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return FastTwoSum(s.hi, s.lo);
}

Quad Magnitude(Quad q) { return q < 0 ? -q : q; }

template <class T>
PairOf<T> Negate(PairOf<T> x) {
  return {-x.hi, -x.lo};
}

Pair Sub(Pair x, Pair y) { return Add(x, Negate(y)); }

template <class T>
PairOf<T> Mul(PairOf<T> x, PairOf<T> y) {
  PairOf<T> p = TwoProduct(x.hi, y.hi);
  p.lo += x.hi * y.lo + x.lo * y.hi;
  return FastTwoSum(p.hi, p.lo);
}

Pair Div(Pair x, Pair y) {
  Quad q1 = x.hi / y.hi;
  Pair r = Sub(x, Mul({q1, 0}, y));
  Quad q2 = r.hi / y.hi;
  r = Sub(r, Mul({q2, 0}, y));
  Quad q3 = r.hi / y.hi;
  return Add(FastTwoSum(q1, q2), {q3, 0});
}

Pair Sqrt(Pair x) {
  Quad s = quad::Sqrt(x.hi);
  Pair r = Sub(x, TwoProduct(s, s));
  return Add(Pair{s, 0}, Pair{r.hi / (2 * s), 0});
}

// pi/2 as a sum of doubles, each the nearest to what the ones before leave,
// about 380 bits in all. A multiple k of each, for k below 2^40, is exact
// in binary128.
constexpr double kHalfPiParts[] = {
    0x1.921fb54442d18p+0,   0x1.1a62633145c07p-54,  -0x1.f1976b7ed8fbcp-110,
    0x1.4cf98e804177dp-164, 0x1.31d89cd9128a5p-218, 0x1.0f31c6809bbdfp-276,
    0x1.519b3cd3a431bp-331,
};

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
  Quad k = quad::Rint(a * Quad(0x1.45f306dc9c883p-1));  // 2/pi, near enough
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

// ---- The fast path: pairs of doubles, hi + lo, about 104 bits.
//
// Plain double operations are exact IEEE ones on every machine this builds
// for, and cheap, where binary128 is done in software. The sine and cosine
// are reduced by pi/2 and summed from their series in pairs of doubles; the
// result is within 2^-100 of the true value, relative, which is 2^13 units
// of binary128's last place: well inside the window below. Arguments the
// pairs cannot reduce that well (large ones, and those next to a multiple of
// pi/2, where the reduction cancels) take the library's binary128 function.

// (-1)^n / (2n+1)! and (-1)^n / (2n)!, each the nearest pair. Up to r^27
// and r^26 the series leave less than 2^-107 of the value for |r| <= 0.786.
constexpr Doubles kSinSeries[] = {
    {0x1p+0, 0.0},  // 1/1!
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},  // -1/3!
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},  // 1/5!
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},  // -1/7!
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},  // 1/9!
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},  // -1/11!
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},  // 1/13!
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},  // -1/15!
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},  // 1/17!
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},  // -1/19!
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},  // 1/21!
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},  // -1/23!
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},  // 1/25!
    {-0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149},  // -1/27!
};
constexpr Doubles kCosSeries[] = {
    {0x1p+0, 0.0},  // 1/0!
    {-0x1p-1, 0.0},  // -1/2!
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},  // 1/4!
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},  // -1/6!
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},  // 1/8!
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},  // -1/10!
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},  // 1/12!
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},  // -1/14!
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},  // 1/16!
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},  // -1/18!
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},  // 1/20!
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},  // -1/22!
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},  // 1/24!
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143},  // -1/26!
};

template <std::size_t N>
Doubles Series(const Doubles (&c)[N], Doubles r2) {
  Doubles sum = c[N - 1];
  for (std::size_t i = N - 1; i-- > 0;) sum = Add(Mul(sum, r2), c[i]);
  return sum;
}

}  // namespace

bool numeric_detail::DoublesSinCos(Quad a, bool cosine, Quad* result) {
  if (!(Magnitude(a) < Quad(0x1p16))) return false;  // NaNs too
  const double hi = static_cast<double>(a);
  Doubles r{hi, static_cast<double>(a - Quad(hi))};  // exact: a has 64 bits
  const double k = std::nearbyint(hi * 0x1.45f306dc9c883p-1);  // 2/pi
  // k times each part is an exact pair, so the reduction loses only the
  // additions' roundings, each relative to a sum no larger than |a|.
  for (int i = 0; i < 4; ++i) {
    r = Add(r, Negate(TwoProduct(k, kHalfPiParts[i])));
  }
  const double m = r.hi < 0 ? -r.hi : r.hi;
  // Without a reduction (k = 0) nothing cancels; with one, a remainder below
  // 2^-20 would leave too few of the pairs' bits.
  if ((k != 0 && m < 0x1p-20) || m > 0.786) return false;
  long long quadrant = static_cast<long long>(k) & 3;
  if (cosine) quadrant = (quadrant + 1) & 3;
  const Doubles r2 = Mul(r, r);
  Doubles v = quadrant & 1 ? Series(kCosSeries, r2) : Mul(Series(kSinSeries, r2), r);
  if (quadrant & 2) v = Negate(v);
  *result = Quad(v.hi) + Quad(v.lo);
  return true;
}

namespace {

// ---- The fast path's check.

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

template <Quad (*Approximate)(Quad), Ext (*Precise)(Ext)>
Ext CorrectlyRounded(Ext a) {
  Quad q = Approximate(ToQuad(a));
  Quad m = Magnitude(ToQuad(a));
  if (NearMidpoint(q) && m >= kTiny && m < Quad(numeric_detail::kPreciseLimit)) {
    return Precise(a);
  }
  return ExtFromQuad(quad::OnGrid(q));
}

// ---- Remembered results.

// The bytes of an extended value that make it what it is; the padding of
// the 80-bit format is left out.
constexpr std::size_t kValueBytes = kExtendedIsNative ? 10 : sizeof(Ext);

struct ExtKey {
  std::uint64_t lo = 0, hi = 0;
  bool operator==(const ExtKey&) const = default;
};

ExtKey KeyOf(Ext a) {
  ExtKey k;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&a);
  std::memcpy(&k.lo, bytes, kValueBytes < 8 ? kValueBytes : 8);
  if constexpr (kValueBytes > 8) std::memcpy(&k.hi, bytes + 8, kValueBytes - 8);
  return k;
}

std::uint64_t HashOf(const ExtKey& k) {
  std::uint64_t h = (k.lo ^ (k.hi * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 29);
}

// A four-way cache: each argument has a set of four slots, the newest entry
// first; a fifth argument for the same set pushes out the oldest. The
// scene's 2,403 distinct arguments then all stay, and a run computes each
// function once per argument.
template <Ext (*F)(Ext)>
class Remembered {
 public:
  Ext operator()(Ext a) {
    ExtKey key = KeyOf(a);
    Set& set = sets_[HashOf(key) >> (64 - kBits)];
    for (int i = 0; i < set.used; ++i) {
      if (set.entry[i].key == key) return set.entry[i].value;
    }
    for (int i = kWays - 1; i > 0; --i) set.entry[i] = set.entry[i - 1];
    set.entry[0] = {key, F(a)};
    if (set.used < kWays) ++set.used;
    return set.entry[0].value;
  }

 private:
  static constexpr int kBits = 11, kWays = 4;
  struct Entry {
    ExtKey key;
    Ext value = 0;
  };
  struct Set {
    Entry entry[kWays];
    int used = 0;
  };
  std::array<Set, std::size_t{1} << kBits> sets_{};
};

Quad TinySin(Quad a) {
  Quad v;
  if (Magnitude(a) < kTiny) return a;
  return numeric_detail::DoublesSinCos(a, false, &v) ? v : quad::Sin(a);
}

Quad TinyCos(Quad a) {
  Quad v;
  if (Magnitude(a) < kTiny) return Quad(1);
  return numeric_detail::DoublesSinCos(a, true, &v) ? v : quad::Cos(a);
}
Quad TinyAtan(Quad a) { return Magnitude(a) < kTiny ? a : quad::Atan(a); }

}  // namespace

namespace numeric_detail {

// The sine and arctangent of a zero are that zero, its sign kept.
Ext PreciseSin(Ext a) { return a == 0 ? a : RoundPair(PreciseSinCos(ToQuad(a), false)); }
Ext PreciseCos(Ext a) { return RoundPair(PreciseSinCos(ToQuad(a), true)); }
Ext PreciseAtan(Ext a) { return a == 0 ? a : RoundPair(PreciseAtanPair(ToQuad(a))); }

Ext UncachedSin(Ext a) { return CorrectlyRounded<TinySin, PreciseSin>(a); }
Ext UncachedCos(Ext a) { return CorrectlyRounded<TinyCos, PreciseCos>(a); }

}  // namespace numeric_detail

Ext Sin(Ext a) {
  thread_local Remembered<numeric_detail::UncachedSin> sin;
  return sin(a);
}

Ext Cos(Ext a) {
  thread_local Remembered<numeric_detail::UncachedCos> cos;
  return cos(a);
}

Ext Atan(Ext a) { return CorrectlyRounded<TinyAtan, numeric_detail::PreciseAtan>(a); }

}  // namespace starburst
