// The dot rounding done in integer arithmetic: each step is computed exactly
// and then rounded to a 64-bit significand, to nearest with ties to even, just
// as the 80-bit extended format would round it.
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "machine/hardware/surface.h"
#include "machine/hardware/window_exact.h"

namespace starburst {
namespace exact {
namespace {

using U128 = unsigned __int128;

// sign * mant * 2^exp, exactly.
struct Exact {
  bool negative = false;
  U128 mant = 0;
  int exp = 0;
};

int BitLength(U128 v) {
  int n = 0;
  while (v != 0) {
    v >>= 1;
    ++n;
  }
  return n;
}

Exact FromDouble(double v) {
  Exact e;
  if (v == 0) return e;
  e.negative = std::signbit(v);
  int ex = 0;
  double f = std::frexp(std::fabs(v), &ex);  // f in [0.5, 1)
  e.mant = static_cast<std::uint64_t>(std::ldexp(f, 53));
  e.exp = ex - 53;
  return e;
}

// Shifts right by `s` bits, rounding to nearest with ties to even.
U128 ShiftRightRounded(U128 m, int s) {
  if (s <= 0) return m;
  if (s > 127) return 0;  // the value is below a quarter of the last place
  U128 q = m >> s;
  U128 rem = m & ((U128(1) << s) - 1);
  U128 half = U128(1) << (s - 1);
  if (rem > half || (rem == half && (q & 1))) ++q;
  return q;
}

Exact RoundTo64Bits(Exact v) {
  int len = BitLength(v.mant);
  if (len > 64) {
    int s = len - 64;
    v.mant = ShiftRightRounded(v.mant, s);
    v.exp += s;
  }
  if (BitLength(v.mant) > 64) {  // rounded up to 2^64
    v.mant >>= 1;
    v.exp += 1;
  }
  return v;
}

Exact FromRounded(Rounded64 r) { return {r.negative, r.mant, r.exp}; }
Rounded64 ToRounded(Exact e) { return {e.negative, static_cast<std::uint64_t>(e.mant), e.exp}; }

// round64(a - b).
Exact ExactDifference(Exact a, Exact b) {
  b.negative = !b.negative;
  if (b.mant == 0) return a;
  if (a.mant == 0) return b;
  // Align on the smaller exponent. A gap wider than fits is closed by jamming
  // the lost bits of the smaller operand into its last place: that bit lies
  // far below the place where the result is rounded, and it keeps a dropped
  // remainder from ever looking like an exact tie.
  if (a.exp < b.exp) std::swap(a, b);
  int gap = a.exp - b.exp;
  constexpr int kMaxGap = 70;
  if (gap > kMaxGap) {
    int drop = gap - kMaxGap;
    U128 lost = drop > 127 ? b.mant : (b.mant & ((U128(1) << drop) - 1));
    b.mant = drop > 127 ? 0 : b.mant >> drop;
    if (lost != 0) b.mant |= 1;
    b.exp += drop;
    gap = kMaxGap;
  }
  a.mant <<= gap;
  a.exp = b.exp;
  Exact r;
  r.exp = a.exp;
  if (a.negative == b.negative) {
    r.negative = a.negative;
    r.mant = a.mant + b.mant;
  } else if (a.mant >= b.mant) {
    r.negative = a.negative;
    r.mant = a.mant - b.mant;
  } else {
    r.negative = b.negative;
    r.mant = b.mant - a.mant;
  }
  return RoundTo64Bits(r);
}

// round64(a * b) for a of at most 64 bits and b of at most 53.
Exact ExactProduct(Exact a, Exact b) {
  Exact r;
  r.negative = a.negative != b.negative;
  r.mant = a.mant * b.mant;
  r.exp = a.exp + b.exp;
  return RoundTo64Bits(r);
}

// R: to the nearest integer, ties to even, saturated well outside the screen.
int RoundToInt(Exact v) {
  constexpr U128 kFar = U128(1) << 30;
  U128 q;
  if (v.exp >= 0) {
    q = (v.exp >= 64 || v.mant > (kFar >> v.exp)) ? kFar : v.mant << v.exp;
  } else {
    q = ShiftRightRounded(v.mant, -v.exp);
  }
  if (q > kFar) q = kFar;
  int i = static_cast<int>(q);
  return v.negative ? -i : i;
}

}  // namespace

Rounded64 Difference(double a, double b) {
  return ToRounded(ExactDifference(FromDouble(a), FromDouble(b)));
}

Rounded64 Product(Rounded64 a, double b) {
  return ToRounded(ExactProduct(FromRounded(a), FromDouble(b)));
}

int RoundToNearestInt(Rounded64 v) { return RoundToInt(FromRounded(v)); }

}  // namespace exact

PixelPoint WorldWindow::ToPixelExact(Real x, Real y) const {
  using namespace exact;
  int column = RoundToNearestInt(Product(Difference(x, x1_), sx_));
  int row = -RoundToNearestInt(Product(Difference(y, y2_), sy_));
  return {column, row};
}

}  // namespace starburst
