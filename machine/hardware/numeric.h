// The numeric model of the whole program, in one place.
//
// Every scene quantity is a Real, an IEEE single. Each right-hand side is
// evaluated in the x87 80-bit extended format and rounded to single once, at
// the assignment. In C++ that means: start every expression with an Ext
// operand so the rest of it is promoted, and let the assignment to a Real do
// the one rounding. Decimal constants are written as float literals (0.8f),
// so the single nearest to the decimal is what enters the arithmetic.
//
// The build keeps this true: no fast-math and no floating-point contraction
// (see CMakeLists.txt). float and double arithmetic carries no excess
// precision, so the explicit Ext operands are the only place where extended
// precision appears.
//
// Ext behaves as the x87 format on every machine: a 64-bit significand,
// round to nearest with ties to even after every operation, and the x87
// exponent range.
// - Where long double is that format (x86-64), Ext is long double and costs
//   nothing extra.
// - Where long double is IEEE binary128 (aarch64, WebAssembly), or when
//   STARBURST_EMULATE_EXTENDED asks for it (a test build on x86-64, with
//   __float128), Ext computes each operation in binary128 and rounds the
//   result to the x87 grid. binary128 has the same exponent field as the x87
//   format, with 112 fraction bits against 63, so the x87 grid, subnormals
//   included, is exactly the binary128 values whose low 49 fraction bits are
//   zero, and rounding is integer arithmetic on the bits.
//   Rounding twice (to 113 bits, then to 64) can go wrong only when the
//   first rounding lands exactly on a 64-bit midpoint; there the sign of the
//   operation's exact error term decides (TwoSum for sums, a fused
//   multiply-add for products, quotients and square roots).
//
// Sin, Cos and Atan are correctly rounded to the 64-bit significand, the
// same on every machine (numeric.cpp says how). Sqrt is correctly rounded by
// the hardware on x86-64 and by the rounding above elsewhere.
#pragma once

#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>

#if LDBL_MANT_DIG == 64 && !defined(STARBURST_EMULATE_EXTENDED)
#define STARBURST_NATIVE_EXTENDED 1
#endif

namespace starburst {

using Real = float;

static_assert(sizeof(Real) == 4 && FLT_MANT_DIG == 24, "Real must be IEEE single");
static_assert(FLT_EVAL_METHOD == 0,
              "float expressions must not carry hidden excess precision");

// IEEE binary128: the emulation's working format, and the format in which
// the trigonometric functions are first approximated on every machine.
#if LDBL_MANT_DIG == 113
using Quad = long double;
namespace quad {
inline Quad Fma(Quad a, Quad b, Quad c) { return fmal(a, b, c); }
inline Quad Sqrt(Quad a) { return sqrtl(a); }
inline Quad Rint(Quad a) { return rintl(a); }
inline Quad Frexp(Quad a, int* e) { return frexpl(a, e); }
inline Quad Ldexp(Quad a, int e) { return ldexpl(a, e); }
inline Quad Sin(Quad a) { return sinl(a); }
inline Quad Cos(Quad a) { return cosl(a); }
inline Quad Atan(Quad a) { return atanl(a); }
}  // namespace quad
#elif defined(__SIZEOF_FLOAT128__)
using Quad = __float128;
namespace quad {
inline Quad Fma(Quad a, Quad b, Quad c) { return fmaf128(a, b, c); }
inline Quad Sqrt(Quad a) { return sqrtf128(a); }
inline Quad Rint(Quad a) { return rintf128(a); }
inline Quad Frexp(Quad a, int* e) { return frexpf128(a, e); }
inline Quad Ldexp(Quad a, int e) { return ldexpf128(a, e); }
inline Quad Sin(Quad a) { return sinf128(a); }
inline Quad Cos(Quad a) { return cosf128(a); }
inline Quad Atan(Quad a) { return atanf128(a); }
}  // namespace quad
#else
#error "the numeric model needs IEEE binary128 (long double or __float128)"
#endif
static_assert(sizeof(Quad) == 16, "Quad must be IEEE binary128");

namespace quad {

using Bits = unsigned __int128;

inline Bits BitsOf(Quad q) {
  Bits u;
  std::memcpy(&u, &q, sizeof u);
  return u;
}

inline Quad FromBits(Bits u) {
  Quad q;
  std::memcpy(&q, &u, sizeof q);
  return q;
}

// The binary128 fraction bits below the x87 significand.
inline constexpr int kDroppedBits = 112 - 63;
inline constexpr Bits kDroppedMask = (Bits(1) << kDroppedBits) - 1;
inline constexpr Bits kMidpoint = Bits(1) << (kDroppedBits - 1);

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

}  // namespace quad

#ifdef STARBURST_NATIVE_EXTENDED

using Ext = long double;
inline constexpr bool kExtendedIsNative = true;

inline Ext Abs(Ext a) { return std::fabs(a); }
// fsqrt rounds correctly.
inline Ext Sqrt(Ext a) { return std::sqrt(a); }
// To the nearest whole number, ties to even, in the default mode (nearbyint
// gives the same but saves and restores the whole FPU state each time).
inline Ext RoundToInteger(Ext a) { return std::rint(a); }
inline Quad ToQuad(Ext a) { return static_cast<Quad>(a); }
// q must lie on the x87 grid.
inline Ext ExtFromQuad(Quad q) { return static_cast<Ext>(q); }

#else

inline constexpr bool kExtendedIsNative = false;

class Ext;
template <class T>
concept ExtOperand = std::same_as<T, Ext> || std::same_as<T, Real> || std::same_as<T, double> ||
                     std::same_as<T, int>;
// Mixed expressions need their own overloads: with only Ext op Ext, the
// built-in float operators (through the conversion to Real) would be as good
// a match and the call ambiguous.
template <class A, class B>
concept ExtExpression =
    ExtOperand<A> && ExtOperand<B> && (std::same_as<A, Ext> || std::same_as<B, Ext>);

class Ext {
 public:
  Ext() = default;
  // Singles, doubles and ints all lie on the x87 grid.
  Ext(Real v) : q_(v) {}
  Ext(double v) : q_(v) {}
  Ext(int v) : q_(v) {}
  // The assignment to a Real: one rounding, from the 64-bit value.
  operator Real() const { return static_cast<Real>(q_); }
  explicit operator double() const { return static_cast<double>(q_); }

  // q must lie on the x87 grid.
  static Ext FromQuad(Quad q) {
    Ext e;
    e.q_ = q;
    return e;
  }
  Quad ToQuad() const { return q_; }

  Ext operator-() const { return FromQuad(-q_); }

  static Ext Add(Ext a, Ext b) {
    Quad s = a.q_ + b.q_;
    return FromQuad(quad::RoundToExtended(s, [&] { return quad::SumError(a.q_, b.q_, s); }));
  }
  static Ext Multiply(Ext a, Ext b) {
    Quad p = a.q_ * b.q_;
    return FromQuad(
        quad::RoundToExtended(p, [&] { return quad::ProductError(a.q_, b.q_, p); }));
  }
  static Ext Divide(Ext a, Ext b) {
    Quad q = a.q_ / b.q_;
    return FromQuad(
        quad::RoundToExtended(q, [&] { return quad::QuotientError(a.q_, b.q_, q); }));
  }
  static Ext SquareRoot(Ext a) {
    Quad r = quad::Sqrt(a.q_);
    return FromQuad(quad::RoundToExtended(r, [&] { return quad::RootError(a.q_, r); }));
  }

 private:
  Quad q_ = 0;
};

template <class A, class B>
  requires ExtExpression<A, B>
inline Ext operator+(A a, B b) { return Ext::Add(Ext(a), Ext(b)); }
template <class A, class B>
  requires ExtExpression<A, B>
inline Ext operator-(A a, B b) { return Ext::Add(Ext(a), -Ext(b)); }
template <class A, class B>
  requires ExtExpression<A, B>
inline Ext operator*(A a, B b) { return Ext::Multiply(Ext(a), Ext(b)); }
template <class A, class B>
  requires ExtExpression<A, B>
inline Ext operator/(A a, B b) { return Ext::Divide(Ext(a), Ext(b)); }

template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator==(A a, B b) { return Ext(a).ToQuad() == Ext(b).ToQuad(); }
template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator!=(A a, B b) { return Ext(a).ToQuad() != Ext(b).ToQuad(); }
template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator<(A a, B b) { return Ext(a).ToQuad() < Ext(b).ToQuad(); }
template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator<=(A a, B b) { return Ext(a).ToQuad() <= Ext(b).ToQuad(); }
template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator>(A a, B b) { return Ext(a).ToQuad() > Ext(b).ToQuad(); }
template <class A, class B>
  requires ExtExpression<A, B>
inline bool operator>=(A a, B b) { return Ext(a).ToQuad() >= Ext(b).ToQuad(); }

inline Ext Abs(Ext a) {
  return Ext::FromQuad(quad::FromBits(quad::BitsOf(a.ToQuad()) & ~(quad::Bits(1) << 127)));
}
inline Ext Sqrt(Ext a) { return Ext::SquareRoot(a); }
// A value on the x87 grid rounds to a whole number exactly as it would in
// the x87 format.
inline Ext RoundToInteger(Ext a) { return Ext::FromQuad(quad::Rint(a.ToQuad())); }
inline Quad ToQuad(Ext a) { return a.ToQuad(); }
inline Ext ExtFromQuad(Quad q) { return Ext::FromQuad(q); }

#endif

// The x87 encoding of an extended value: sign and 15-bit exponent, and the
// 64-bit significand with its explicit leading bit. Tables of results carry
// values in this form, so every machine reads the same bits.
struct X87Bits {
  std::uint16_t signExponent = 0;
  std::uint64_t significand = 0;
  bool operator==(const X87Bits&) const = default;
};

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

inline std::uint32_t BitsOf(Real r) {
  std::uint32_t u;
  std::memcpy(&u, &r, sizeof u);
  return u;
}

inline Real RealFromBits(std::uint32_t u) {
  Real r;
  std::memcpy(&r, &u, sizeof r);
  return r;
}

// The scene's value of pi is given by its bits: 3.14155936, which is neither
// the true pi nor the single nearest to 3.14156.
inline Real ScenePi() { return RealFromBits(0x40490F4Fu); }

// The true functions, evaluated on extended arguments and correctly rounded.
// The argument is never rounded to single first: an angle sum such as
// heading + twist stays extended.
//
// The figures ask for the sine and cosine of the same few angles thousands of
// times (a fan's twist angles repeat from step to step, a rosette pass
// repeats the last one's directions), so Sin and Cos remember recent results
// keyed on every bit of the extended argument.
Ext Sin(Ext a);
Ext Cos(Ext a);
Ext Atan(Ext a);

namespace numeric_detail {
// The slow, exact evaluations that Sin, Cos and Atan fall back on near a
// rounding boundary; tests call them on every argument. Arguments beyond
// kPreciseLimit in magnitude have none, and keep the binary128 result.
inline constexpr double kPreciseLimit = 0x1p40;
Ext PreciseSin(Ext a);
Ext PreciseCos(Ext a);
Ext PreciseAtan(Ext a);
// The uncached functions.
Ext UncachedSin(Ext a);
Ext UncachedCos(Ext a);
// The fast path's sine (`cosine` false) or cosine, from pairs of doubles:
// within 2^13 units of binary128's last place. False for an argument it
// leaves to the binary128 library (beyond 2^16, or next to a multiple of
// pi/2).
bool DoublesSinCos(Quad a, bool cosine, Quad* result);
}  // namespace numeric_detail

}  // namespace starburst
