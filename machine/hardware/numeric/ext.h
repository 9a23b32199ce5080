// Ext, the x87 80-bit extended format on every machine: a 64-bit
// significand, round to nearest with ties to even after every operation,
// and the x87 exponent range.
// - Where long double is that format (x86-64), Ext is long double and costs
//   nothing extra.
// - Where long double is IEEE binary128 (aarch64, WebAssembly), or when
//   STARBURST_EMULATE_EXTENDED asks for it (a test build on x86-64, with
//   __float128), Ext computes each operation in binary128 and rounds the
//   result to the x87 grid (x87_grid.h).
#pragma once

#include <cfloat>
#include <cmath>
#include <concepts>

#include "machine/hardware/numeric/quad.h"
#include "machine/hardware/numeric/real.h"
#include "machine/hardware/numeric/x87_grid.h"

#if LDBL_MANT_DIG == 64 && !defined(STARBURST_EMULATE_EXTENDED)
#define STARBURST_NATIVE_EXTENDED 1
#endif

namespace starburst {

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

}  // namespace starburst
