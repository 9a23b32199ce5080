// IEEE binary128: the working format of the emulated extended format, and
// the format in which the sine, cosine and arctangent are first approximated
// on every machine. Where long double is binary128 it is that; elsewhere it
// is the compiler's __float128 with its library.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstring>

namespace starburst {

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

inline Quad Magnitude(Quad q) { return q < 0 ? -q : q; }

}  // namespace quad
}  // namespace starburst
