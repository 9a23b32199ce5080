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
// (see CMakeLists.txt). On x86-64 float and double arithmetic is SSE with no
// excess precision, and long double is always x87, so the explicit Ext
// operands are the only place where extended precision appears.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace starburst {

using Real = float;
using Ext = long double;

// True when long double is the x87 80-bit format with its 64-bit significand.
// Only the dot rounding depends on it; elsewhere double or quad temporaries
// give the same steps and pages for this scene.
inline constexpr bool kExtendedIs80Bit = LDBL_MANT_DIG == 64;

static_assert(sizeof(Real) == 4 && FLT_MANT_DIG == 24, "Real must be IEEE single");
static_assert(FLT_EVAL_METHOD == 0,
              "float expressions must not carry hidden excess precision");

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

// The true functions, evaluated on extended arguments. The argument is never
// rounded to single first: an angle sum such as heading + twist stays extended.
//
// The figures ask for the sine and cosine of the same few angles thousands of
// times (a fan's twist angles repeat from step to step, a rosette pass
// repeats the last one's directions), so Sin and Cos remember recent results
// keyed on every bit of the extended argument. A remembered result is the
// very value the function returned for that argument.
Ext Sin(Ext a);
Ext Cos(Ext a);
inline Ext Atan(Ext a) { return std::atan(a); }
inline Ext Sqrt(Ext a) { return std::sqrt(a); }
inline Ext Abs(Ext a) { return std::fabs(a); }

}  // namespace starburst
