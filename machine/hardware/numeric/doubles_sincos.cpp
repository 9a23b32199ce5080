// The fast sine and cosine: pairs of doubles, hi + lo, about 104 bits.
//
// Plain double operations are exact IEEE ones on every machine this builds
// for, and cheap, where binary128 is done in software. The sine and cosine
// are reduced by pi/2 and summed from their series in pairs of doubles; the
// result is within 2^-100 of the true value, relative, which is 2^13 units
// of binary128's last place: well inside the window of functions.cpp.
// Arguments the pairs cannot reduce that well (large ones, and those next to
// a multiple of pi/2, where the reduction cancels) are left to the library's
// binary128 function.
#include <cmath>
#include <cstddef>

#include "machine/hardware/numeric/functions.h"
#include "machine/hardware/numeric/pairs.h"

namespace starburst {
namespace {

using namespace pairs;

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
  if (!(quad::Magnitude(a) < Quad(0x1p16))) return false;  // NaNs too
  const double hi = static_cast<double>(a);
  Doubles r{hi, static_cast<double>(a - Quad(hi))};  // exact: a has 64 bits
  const double k = std::nearbyint(hi * kTwoOverPi);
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

}  // namespace starburst
