// The fast sine and cosine: pairs of doubles, hi + lo, about 104 bits.
//
// Plain double operations are exact IEEE ones on every machine this builds
// for, and cheap, where binary128 is done in software. The argument is
// reduced by pi/64; the sine and cosine of the remainder, summed from their
// short series, turn it by the step's (a table) and the quarter turn's. The
// result is within 2^-100 of the true value, relative, which is 2^13 units
// of binary128's last place: well inside the window of functions.cpp.
// Arguments the pairs cannot reduce that well (large ones, and those next to
// a multiple of pi/2, where the reduction cancels) are left to the library's
// binary128 function.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/hardware/numeric/functions.h"
#include "machine/hardware/numeric/pairs.h"
#include "machine/hardware/numeric/x87_bits.h"

namespace starburst {
namespace {

using namespace pairs;

// (-1)^n / (2n+1)! and (-1)^n / (2n)!, each the nearest pair. Up to t^13
// and t^12 the series leave less than 2^-110 of the value for |t| <= pi/128.
constexpr Doubles kSinSeries[] = {
    {0x1p+0, 0.0},  // 1/1!
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},  // -1/3!
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},  // 1/5!
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},  // -1/7!
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},  // 1/9!
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},  // -1/11!
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},  // 1/13!
};
constexpr Doubles kCosSeries[] = {
    {0x1p+0, 0.0},  // 1/0!
    {-0x1p-1, 0.0},  // -1/2!
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},  // 1/4!
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},  // -1/6!
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},  // 1/8!
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},  // -1/10!
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},  // 1/12!
};

// sin and cos of j pi/64 for j from 0 to 31, each the nearest pair.
struct SineCosinePair {
  Doubles sine, cosine;
};
constexpr SineCosinePair kSteps[32] = {
    {{0x0.0p+0, 0x0.0p+0}, {0x1.0000000000000p+0, 0x0.0p+0}},  // 0
    {{0x1.91f65f10dd814p-5, -0x1.912bd0d569a90p-61}, {0x1.ff621e3796d7ep-1, -0x1.c57bc2e24aa15p-57}},  // 1
    {{0x1.917a6bc29b42cp-4, -0x1.e2718d26ed688p-60}, {0x1.fd88da3d12526p-1, -0x1.87df6378811c7p-55}},  // 2
    {{0x1.2c8106e8e613ap-3, 0x1.13000a89a11e0p-58}, {0x1.fa7557f08a517p-1, -0x1.7a0a8ca13571fp-55}},  // 3
    {{0x1.8f8b83c69a60bp-3, -0x1.26d19b9ff8d82p-57}, {0x1.f6297cff75cb0p-1, 0x1.562172a361fd3p-56}},  // 4
    {{0x1.f19f97b215f1bp-3, -0x1.42deef11da2c4p-57}, {0x1.f0a7efb9230d7p-1, 0x1.52c7adc6b4989p-56}},  // 5
    {{0x1.294062ed59f06p-2, -0x1.5d28da2c4612dp-56}, {0x1.e9f4156c62ddap-1, 0x1.760b1e2e3f81ep-55}},  // 6
    {{0x1.58f9a75ab1fddp-2, -0x1.efdc0d58cf620p-62}, {0x1.e212104f686e5p-1, -0x1.014c76c126527p-55}},  // 7
    {{0x1.87de2a6aea963p-2, -0x1.72cedd3d5a610p-57}, {0x1.d906bcf328d46p-1, 0x1.457e610231ac2p-56}},  // 8
    {{0x1.b5d1009e15cc0p-2, 0x1.5b362cb974183p-57}, {0x1.ced7af43cc773p-1, -0x1.e7b6bb5ab58aep-58}},  // 9
    {{0x1.e2b5d3806f63bp-2, 0x1.e0d891d3c6841p-58}, {0x1.c38b2f180bdb1p-1, -0x1.6e0b1757c8d07p-56}},  // 10
    {{0x1.073879922ffeep-1, -0x1.a5a014347406cp-55}, {0x1.b728345196e3ep-1, -0x1.bc69f324e6d61p-55}},  // 11
    {{0x1.1c73b39ae68c8p-1, 0x1.b25dd267f6600p-55}, {0x1.a9b66290ea1a3p-1, 0x1.9f630e8b6dac8p-60}},  // 12
    {{0x1.30ff7fce17035p-1, -0x1.efcc626f74a6fp-57}, {0x1.9b3e047f38741p-1, -0x1.30ee286712474p-55}},  // 13
    {{0x1.44cf325091dd6p-1, 0x1.8076a2cfdc6b3p-57}, {0x1.8bc806b151741p-1, -0x1.2c5e12ed1336dp-55}},  // 14
    {{0x1.57d69348ceca0p-1, -0x1.75720992bfbb2p-55}, {0x1.7b5df226aafafp-1, -0x1.0f537acdf0ad7p-56}},  // 15
    {{0x1.6a09e667f3bcdp-1, -0x1.bdd3413b26456p-55}, {0x1.6a09e667f3bcdp-1, -0x1.bdd3413b26456p-55}},  // 16
    {{0x1.7b5df226aafafp-1, -0x1.0f537acdf0ad7p-56}, {0x1.57d69348ceca0p-1, -0x1.75720992bfbb2p-55}},  // 17
    {{0x1.8bc806b151741p-1, -0x1.2c5e12ed1336dp-55}, {0x1.44cf325091dd6p-1, 0x1.8076a2cfdc6b3p-57}},  // 18
    {{0x1.9b3e047f38741p-1, -0x1.30ee286712474p-55}, {0x1.30ff7fce17035p-1, -0x1.efcc626f74a6fp-57}},  // 19
    {{0x1.a9b66290ea1a3p-1, 0x1.9f630e8b6dac8p-60}, {0x1.1c73b39ae68c8p-1, 0x1.b25dd267f6600p-55}},  // 20
    {{0x1.b728345196e3ep-1, -0x1.bc69f324e6d61p-55}, {0x1.073879922ffeep-1, -0x1.a5a014347406cp-55}},  // 21
    {{0x1.c38b2f180bdb1p-1, -0x1.6e0b1757c8d07p-56}, {0x1.e2b5d3806f63bp-2, 0x1.e0d891d3c6841p-58}},  // 22
    {{0x1.ced7af43cc773p-1, -0x1.e7b6bb5ab58aep-58}, {0x1.b5d1009e15cc0p-2, 0x1.5b362cb974183p-57}},  // 23
    {{0x1.d906bcf328d46p-1, 0x1.457e610231ac2p-56}, {0x1.87de2a6aea963p-2, -0x1.72cedd3d5a610p-57}},  // 24
    {{0x1.e212104f686e5p-1, -0x1.014c76c126527p-55}, {0x1.58f9a75ab1fddp-2, -0x1.efdc0d58cf620p-62}},  // 25
    {{0x1.e9f4156c62ddap-1, 0x1.760b1e2e3f81ep-55}, {0x1.294062ed59f06p-2, -0x1.5d28da2c4612dp-56}},  // 26
    {{0x1.f0a7efb9230d7p-1, 0x1.52c7adc6b4989p-56}, {0x1.f19f97b215f1bp-3, -0x1.42deef11da2c4p-57}},  // 27
    {{0x1.f6297cff75cb0p-1, 0x1.562172a361fd3p-56}, {0x1.8f8b83c69a60bp-3, -0x1.26d19b9ff8d82p-57}},  // 28
    {{0x1.fa7557f08a517p-1, -0x1.7a0a8ca13571fp-55}, {0x1.2c8106e8e613ap-3, 0x1.13000a89a11e0p-58}},  // 29
    {{0x1.fd88da3d12526p-1, -0x1.87df6378811c7p-55}, {0x1.917a6bc29b42cp-4, -0x1.e2718d26ed688p-60}},  // 30
    {{0x1.ff621e3796d7ep-1, -0x1.c57bc2e24aa15p-57}, {0x1.91f65f10dd814p-5, -0x1.912bd0d569a90p-61}},  // 31
};

// The sine and cosine of |t| <= pi/128 from their series: the terms past the
// fourth, under 2^-61 of the value, in plain doubles, the rest in pairs.
Doubles SmallSine(Doubles t, Doubles t2) {
  const double h = t2.hi;
  const double tail = kSinSeries[4].hi + h * (kSinSeries[5].hi + h * kSinSeries[6].hi);
  Doubles sum{tail, 0};
  for (int i = 3; i >= 0; --i) sum = Add(Mul(sum, t2), kSinSeries[i]);
  return Mul(sum, t);
}

Doubles SmallCosine(Doubles t2) {
  const double h = t2.hi;
  const double tail = kCosSeries[4].hi + h * (kCosSeries[5].hi + h * kCosSeries[6].hi);
  Doubles sum{tail, 0};
  for (int i = 3; i >= 0; --i) sum = Add(Mul(sum, t2), kCosSeries[i]);
  return sum;
}

}  // namespace

bool numeric_detail::DoublesSinAndCos(Ext a, Doubles* sine, Doubles* cosine) {
  if (!(Abs(a) < Ext(0x1p16))) return false;  // NaNs too
  const double hi = static_cast<double>(a);
  Doubles t{hi, static_cast<double>(a - Ext(hi))};  // exact: a has 64 bits
  // a = n pi/64 + t. n times each part of pi/64 is an exact pair, so the
  // reduction loses only the additions' roundings, each relative to a sum no
  // larger than |a|.
  const double n = std::nearbyint(hi * (kTwoOverPi * 32));
  for (int i = 0; i < 4; ++i) {
    t = Add(t, Negate(TwoProduct(n, kHalfPiParts[i] * 0x1p-5)));
  }
  const double m = t.hi < 0 ? -t.hi : t.hi;
  const long long whole = static_cast<long long>(n);
  const int step = static_cast<int>(whole & 31);
  long long quadrant = (whole >> 5) & 3;
  // Next to a multiple of pi/2 other than 0 the reduction cancels: a
  // remainder below 2^-20 there would leave too few of the pairs' bits.
  if (m > 0.0246 || (whole != 0 && step == 0 && m < 0x1p-20)) return false;
  const Doubles t2 = Mul(t, t);
  const Doubles s = SmallSine(t, t2), c = SmallCosine(t2);
  // u = step pi/64 + t lies in [-pi/128, pi/2 + pi/128]; a = quadrant pi/2 + u.
  const SineCosinePair& k = kSteps[step];
  // sin a by the quarter turn: sin u, cos u, -sin u, -cos u; cos a is the
  // sine a quarter turn on. Only what is asked for is worked out.
  for (int f = 0; f < 2; ++f) {
    Doubles* result = f == 0 ? sine : cosine;
    if (result == nullptr) continue;
    const long long turn = (quadrant + f) & 3;
    Doubles v = turn & 1 ? Add(Mul(k.cosine, c), Negate(Mul(k.sine, s)))
                         : Add(Mul(k.sine, c), Mul(k.cosine, s));
    if (turn & 2) v = Negate(v);
    *result = v;
  }
  return true;
}

bool numeric_detail::PairOnGrid(Doubles v, Ext* out) {
  constexpr std::uint64_t kHidden = 1ull << 52, kFraction = kHidden - 1;
  std::uint64_t hb, lb;
  std::memcpy(&hb, &v.hi, sizeof hb);
  std::memcpy(&lb, &v.lo, sizeof lb);
  const int eh = static_cast<int>((hb >> 52) & 0x7FF);
  if (eh == 0 || eh == 0x7FF) return false;  // never a sine's or a cosine's pair
  // The sum as a 128-bit whole number high:low in units of 2^-64 of hi's
  // last place. lo is at most half that place, so it fits in the low word;
  // its bits below the unit are cut, which moves the sum by less than one.
  std::uint64_t high = (hb & kFraction) | kHidden, low = 0;
  if (v.lo != 0) {
    const int el = static_cast<int>((lb >> 52) & 0x7FF);
    if (el == 0 || el == 0x7FF) return false;
    const int shift = el - eh + 64;
    if (shift > 11) return false;  // not a pair with |lo| within half of hi's place
    const std::uint64_t ml = (lb & kFraction) | kHidden;
    low = shift >= 0 ? ml << shift : shift > -64 ? ml >> -shift : 0;
    if ((hb ^ lb) >> 63 && low != 0) {  // lo takes away
      --high;
      low = 0 - low;
    }
  }
  // 64 bits from the leading one on: 53 or 52 of them are in the low word
  // (52 where lo took hi below its power of two).
  const int dropped = high >> 52 ? 53 : 52;
  std::uint64_t significand = (high << (64 - dropped)) | (low >> dropped);
  const std::uint64_t rest = low & ((1ull << dropped) - 1);
  const std::uint64_t half = 1ull << (dropped - 1);
  const std::uint64_t distance = rest > half ? rest - half : half - rest;
  // 2^16 units of binary128's last place, 2^-112 of the leading one, and one
  // more for the cut.
  if (distance <= (1ull << (dropped - 33)) + 1) return false;
  int exponent = (eh - 1023) + (dropped - 53);
  if (rest > half && ++significand == 0) {
    significand = 1ull << 63;
    ++exponent;
  }
  const std::uint16_t sign = hb >> 63 ? 0x8000 : 0;
  *out = ExtFromX87Bits({static_cast<std::uint16_t>(sign | (exponent + 16383)), significand});
  return true;
}

}  // namespace starburst
