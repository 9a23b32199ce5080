// Ext, the x87 80-bit extended format on every machine: a 64-bit
// significand, round to nearest with ties to even after every operation,
// and the x87 exponent range.
// - Where long double is that format (x86-64), Ext is long double and costs
//   nothing extra.
// - Where long double is IEEE binary128 (aarch64, WebAssembly), or when
//   STARBURST_EMULATE_EXTENDED asks for it (a test build on x86-64, with
//   __float128), Ext is a class that does the x87 arithmetic in software
//   (soft_ext.h).
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>

#include "machine/hardware/numeric/quad.h"
#include "machine/hardware/numeric/real.h"
#include "machine/hardware/numeric/x87_grid.h"

#if LDBL_MANT_DIG == 64 && !defined(STARBURST_EMULATE_EXTENDED)
#define STARBURST_NATIVE_EXTENDED 1
#else
#include "machine/hardware/numeric/soft_ext.h"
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

// a to the nearest whole number, ties to even, as an integer: true when it
// fits in 63 bits and a sign. One fistp does what RoundToInteger and a
// conversion would, in a fraction of frndint's time; the default control
// word rounds to nearest. A NaN or a value out of range stores the
// "integer indefinite", the most negative value, which is refused here even
// where it is the true answer.
inline bool ToWhole(Ext a, long long* whole) {
#if defined(__x86_64__) || defined(__i386__)
  long long r;
  asm("fistpll %0" : "=m"(r) : "t"(a) : "st");
  if (r == LLONG_MIN) return false;
  *whole = r;
  return true;
#else
  (void)a;
  (void)whole;
  return false;
#endif
}

#else

inline constexpr bool kExtendedIsNative = false;

#endif

}  // namespace starburst
