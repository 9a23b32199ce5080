// The numeric model: the extended operations and the functions against the
// golden tables, and, where Ext is the binary128 emulation on an x86-64
// machine, against the machine's own x87 arithmetic on random operands.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "machine/hardware/numeric.h"
#include "machine/hardware/numeric/known_table.h"
#include "machine/hardware/surface.h"
#include "tests/golden_runner/golden_checks.h"

namespace starburst::testing {
namespace {

const std::string kGoldenDir = std::string(STARBURST_SOURCE_DIR) + "/tests/golden";

TEST(Numeric, ExtendedOperationsGiveTheX87Results) {
  int rows = 0;
  std::string diff = golden::CheckOperations(kGoldenDir + "/extended.tsv", &rows);
  EXPECT_EQ(diff, "");
  EXPECT_GT(rows, 0);
}

TEST(Numeric, FunctionsAreCorrectlyRounded) {
  for (auto how : {golden::FunctionPath::kDefault, golden::FunctionPath::kPrecise}) {
    int rows = 0;
    std::string diff = golden::CheckFunctions(kGoldenDir + "/functions.tsv", how, &rows);
    EXPECT_EQ(diff, "") << (how == golden::FunctionPath::kPrecise ? "precise path" : "");
    EXPECT_GT(rows, 0);
  }
}

// An argument too small for a double is remembered as itself, apart from
// zero and from the others: its sine is itself and its cosine 1, whatever
// was asked for before it.
TEST(Numeric, ArgumentsBelowTheDoublesAreRememberedApart) {
  const Ext kTiny[] = {
      ExtFromX87Bits({0x0000, 1}),                   // the smallest subnormal
      ExtFromX87Bits({0x0000, 0x7FFFFFFFFFFFFFFF}),  // the largest
      ExtFromX87Bits({0x0001, 1ull << 63}),          // the smallest normal
      Ext(0x1p-1000) * Ext(0x1p-100),                // under the doubles' subnormals
  };
  EXPECT_TRUE(Sin(Ext(0)) == 0);
  for (int round = 0; round < 2; ++round) {
    for (const Ext tiny : kTiny) {
      for (const Ext a : {tiny, -tiny}) {
        const SineCosine both = SinCos(a);
        for (const Ext sine : {Sin(a), both.sine}) {
          EXPECT_EQ(ToX87Bits(sine), ToX87Bits(a)) << golden::FormatX87(a);
        }
        EXPECT_TRUE(Cos(a) == 1 && both.cosine == 1) << golden::FormatX87(a);
      }
    }
  }
}

// The rounding of a dot to its pixel: ties to even, and a refusal, never a
// wrong integer, for what does not fit in 63 bits and a sign.
TEST(Numeric, ToWholeRoundsTiesToEvenAndRefusesWhatDoesNotFit) {
  const Ext two63 = Ext(9223372036854775808.0);
  struct Case {
    Ext value;
    bool fits;
    long long whole;
  };
  const Case kCases[] = {
      {Ext(0), true, 0},
      {-Ext(0), true, 0},
      {Ext(0.25f), true, 0},
      {Ext(0.5f), true, 0},
      {Ext(-0.5f), true, 0},
      {Ext(0.75f), true, 1},
      {Ext(1.5f), true, 2},
      {Ext(2.5f), true, 2},
      {Ext(-2.5f), true, -2},
      {Ext(-3.5f), true, -4},
      {Ext(1e-40f), true, 0},  // subnormal as a single
      {two63 - Ext(1.5f), true, 9223372036854775806},
      {-(two63 - Ext(1.5f)), true, -9223372036854775806},
      {two63 - Ext(0.5f), false, 0},  // the tie goes up, to 2^63
      {-(two63 - Ext(0.5f)), false, 0},
      {two63, false, 0},
      {-two63, false, 0},
      {Ext(1e30f), false, 0},
      {Ext(std::numeric_limits<float>::infinity()), false, 0},
      {Ext(std::numeric_limits<float>::quiet_NaN()), false, 0},
  };
  for (const Case& c : kCases) {
    long long whole = 12345;
    EXPECT_EQ(ToWhole(c.value, &whole), c.fits) << golden::FormatX87(c.value);
    if (c.fits) {
      EXPECT_EQ(whole, c.whole) << golden::FormatX87(c.value);
    }
  }
}

// An extended value's nearest double and exact rest, from its bits alone,
// are what the conversions give: ties both ways, a carry into the next power
// of two, both signs and the ends of the exponents taken.
TEST(Numeric, SplitIntoDoublesGivesTheConversionsDoubles) {
  struct Case {
    X87Bits bits;
    bool split;
  };
  const Case kCases[] = {
      {{0x3FFF, 0x8000000000000000}, true},   // 1, nothing left over
      {{0x3FFF, 0x8000000000000401}, true},   // above the midpoint: up
      {{0x3FFF, 0x80000000000003FF}, true},   // below: down
      {{0x3FFF, 0x8000000000000400}, true},   // a tie, the even one below
      {{0x3FFF, 0x8000000000000C00}, true},   // a tie, the even one above
      {{0xBFFE, 0xFFFFFFFFFFFFFFFF}, true},   // the carry makes -1
      {{0x4000, 0xC90FDAA22168C235}, true},   // pi, as the x87 holds it
      {{0xBFFD, 0x9D58520000000000}, true},   // an angle of the figures
      {{16383 - 900, 0x8000000000000001}, true},
      {{16383 - 901, 0x8000000000000001}, false},
      {{16383 + 999, 0xFFFFFFFFFFFFFFFF}, true},
      {{16383 + 1000, 0x8000000000000000}, false},
      {{0x0000, 0x0000000000000000}, false},  // zero
      {{0x3FFF, 0x4000000000000000}, false},  // not normal
  };
  for (const Case& c : kCases) {
    std::uint64_t hi = 0, lo = 0;
    ASSERT_EQ(SplitIntoDoubles(c.bits, &hi, &lo), c.split) << c.bits.significand;
    if (!c.split) continue;
    const Ext a = ExtFromX87Bits(c.bits);
    const double wantHi = static_cast<double>(a), wantLo = static_cast<double>(a - Ext(wantHi));
    std::uint64_t wantHiBits, wantLoBits;
    std::memcpy(&wantHiBits, &wantHi, 8);
    std::memcpy(&wantLoBits, &wantLo, 8);
    EXPECT_EQ(hi, wantHiBits) << c.bits.significand;
    EXPECT_EQ(lo, wantLoBits) << c.bits.significand;
  }
}

// A table the compiler lays out is keyed as the cache keys its arguments at
// run time: every row answers from the table, in both words of the key and
// at the ends of the x87 unit's keys. The results are not the functions'
// own, so only the table gives them.
constexpr X87Bits kTableSine{0x3FFF, 0x8000000000000000};    // 1
constexpr X87Bits kTableCosine{0x4000, 0x8000000000000000};  // 2
constexpr KnownAngle kTableRows[] = {
    {{0x3FFD, 0x9D58520000000000}, kTableSine, kTableCosine},  // an angle of the figures
    {{0xBFFD, 0x9D58520000000000}, kTableSine, kTableCosine},  // and its negative
    {{0x3FFF, 0x8000000000000401}, kTableSine, kTableCosine},  // a rest below the double
    {{0x3FFF, 0x80000000000003FF}, kTableSine, kTableCosine},  // a rest above it
    {{0x3FFF, 0x8000000000000C00}, kTableSine, kTableCosine},  // a tie, the even one above
    {{0xBFFE, 0xFFFFFFFFFFFFFFFF}, kTableSine, kTableCosine},  // the carry makes -1
    {{16383 - 900, 0x8000000000000001}, kTableSine, kTableCosine},  // the least with a double
    {{16383 + 999, 0xFFFFFFFFFFFFFBFF}, kTableSine, kTableCosine},  // its double under 2^1000
};
constexpr KnownSlots kTestTable = MakeKnownSlots(kTableRows);

TEST(Numeric, ATableLaidOutByTheCompilerAnswersEveryRow) {
  AngleCache cache;
  cache.Remember(kTestTable.View());
  for (const KnownAngle& row : kTableRows) {
    const Ext a = ExtFromX87Bits(row.angle);
    const SineCosine both = cache.SinCos(a);
    EXPECT_EQ(ToX87Bits(cache.Sin(a)), kTableSine) << golden::FormatX87(a);
    EXPECT_EQ(ToX87Bits(cache.Cos(a)), kTableCosine) << golden::FormatX87(a);
    EXPECT_EQ(ToX87Bits(both.sine), kTableSine) << golden::FormatX87(a);
    EXPECT_EQ(ToX87Bits(both.cosine), kTableCosine) << golden::FormatX87(a);
  }
  EXPECT_EQ(cache.Evaluations(), 0u);
  // Just under 2^1000 the double rounds up to it, where the x87 unit's key
  // stops: a row there would never be found, so it has no key here either.
  ExtKey key;
  EXPECT_EQ(KeyOfBits({16383 + 999, 0xFFFFFFFFFFFFFC00}, &key), !kExtendedIsNative);
}

// A run of angles answers as the functions do when its angles repeat, when
// one changes in place, when a place sees more angles than it keeps, when
// the run grows, and for both zeros.
TEST(Numeric, AngleRunsGiveTheFunctionsResults) {
  const std::vector<std::vector<Ext>> passes = {
      {Ext(0.5f), Ext(1.25f), Ext(-2.0f)},
      {Ext(0.5f), Ext(1.25f), Ext(-2.0f)},
      {Ext(0.5f), Ext(1.25f) + 0x1p-40f, Ext(-2.0f), Ext(3.0f)},
      {Ext(-0.0f), Ext(0.0f), Ext(-2.0f), Ext(3.0f)},
      {Ext(0.0f), Ext(-0.0f), Ext(1.25f)},
      // A place that goes through more angles than it keeps, and back.
      {Ext(0.5f), Ext(1.5f)},
      {Ext(0.5f), Ext(1.75f)},
      {Ext(0.5f), Ext(2.25f)},
      {Ext(0.5f), Ext(1.25f) + 0x1p-40f},
      {Ext(0.5f), Ext(1.5f)},
      {Ext(0.5f), Ext(1.25f)},
  };
  AngleCache cache;
  AngleRun both(cache), sines(cache);
  for (std::size_t p = 0; p < passes.size(); ++p) {
    both.Restart();
    sines.Restart();
    for (Ext a : passes[p]) {
      const SineCosine got = both.Next(a);
      EXPECT_EQ(ToX87Bits(got.sine), ToX87Bits(Sin(a))) << p;
      EXPECT_EQ(ToX87Bits(got.cosine), ToX87Bits(Cos(a))) << p;
      EXPECT_EQ(ToX87Bits(sines.NextSine(a)), ToX87Bits(Sin(a))) << p;
    }
  }
}

// Beyond the table: the fast path (pairs of doubles or the binary128
// library, rounded), alone or both at once, and the precise series agree
// on random arguments over the precise path's range.
TEST(Numeric, FastAndPreciseFunctionsAgree) {
  std::mt19937_64 gen(5);
  std::uniform_int_distribution<int> scale(-33, 39);
  for (int i = 0; i < 3000; ++i) {
    Ext a = Ext(std::ldexp(double(gen() >> 11), scale(gen) - 53));
    if (i & 1) a = -a;
    ASSERT_EQ(golden::FormatX87(numeric_detail::UncachedSin(a)),
              golden::FormatX87(numeric_detail::PreciseSin(a)))
        << "sin " << golden::FormatX87(a);
    ASSERT_EQ(golden::FormatX87(numeric_detail::UncachedCos(a)),
              golden::FormatX87(numeric_detail::PreciseCos(a)))
        << "cos " << golden::FormatX87(a);
    ASSERT_EQ(golden::FormatX87(Atan(a)), golden::FormatX87(numeric_detail::PreciseAtan(a)))
        << "atan " << golden::FormatX87(a);
    const SineCosine both = numeric_detail::UncachedSinCos(a);
    ASSERT_EQ(golden::FormatX87(both.sine), golden::FormatX87(numeric_detail::PreciseSin(a)))
        << "sin of both " << golden::FormatX87(a);
    ASSERT_EQ(golden::FormatX87(both.cosine), golden::FormatX87(numeric_detail::PreciseCos(a)))
        << "cos of both " << golden::FormatX87(a);
  }
}

// A pair's sum goes to the 64-bit grid as binary128 would take it there,
// and is refused next to a midpoint: lo adding or taking away, taking hi
// below its power of two, and lo far below hi's last place.
TEST(Numeric, PairsRoundToTheGridOrAreRefusedNextToAMidpoint) {
  struct Case {
    double hi, lo;
    bool taken;
  };
  const Case kCases[] = {
      {1.0, 0x1p-64, false},                   // the midpoint itself
      {1.0, 0x1p-64 + 0x1p-100, false},        // within the window
      {1.0, 0x1p-64 + 0x1p-80, true},          // beyond it: rounds up
      {1.0, 0x1p-64 - 0x1p-80, true},          // rounds down
      {1.0, -0x1p-66, true},                   // below the power of two: rounds to it
      {1.0, -0x1p-65, false},                  // the midpoint below it
      {1.0, -0x1p-65 - 0x1p-81, true},
      {-0.75, 0x1.8p-60, true},
      {0x1.fffffffffffffp-1, 0x1.ffffffffffffep-55, true},  // carries into a new binade
      {0.5, 0x1p-200, true},                   // lo far below the cut
      {0.5, 0, true},
      {-0.5, -0x1p-150, true},
  };
  auto viaQuad = [](double hi, double lo) { return ExtFromQuad(quad::OnGrid(Quad(hi) + Quad(lo))); };
  for (const Case& c : kCases) {
    Ext out = 0;
    ASSERT_EQ(numeric_detail::PairOnGrid({c.hi, c.lo}, &out), c.taken) << c.hi << " " << c.lo;
    if (c.taken) {
      EXPECT_EQ(ToX87Bits(out), ToX87Bits(viaQuad(c.hi, c.lo))) << c.hi << " " << c.lo;
    }
  }
  std::mt19937_64 gen(21);
  int taken = 0;
  for (int i = 0; i < 100000; ++i) {
    const double hi = std::ldexp(double((gen() >> 11) | (1ull << 52)), int(gen() % 60) - 100);
    // Every size of lo up to half of hi's last place, either sign.
    double lo = std::ldexp(double(gen() >> 11), std::ilogb(hi) - 53 - 53 - int(gen() % 40));
    if (gen() & 1) lo = -lo;
    const double sum = hi + lo;  // a pair's hi is its sum rounded
    const double rest = (hi - sum) + lo;
    Ext out = 0;
    if (!numeric_detail::PairOnGrid({sum, rest}, &out)) continue;
    ++taken;
    ASSERT_EQ(ToX87Bits(out), ToX87Bits(viaQuad(sum, rest))) << i;
  }
  EXPECT_GT(taken, 99000);
}

// The sine and cosine from pairs of doubles stay within their bound of the
// binary128 library (which is a few units off itself) and round as the
// precise series do, on full 64-bit arguments: random ones, ones next to a
// multiple of pi/2, where the reduction cancels, and ones next to an odd
// multiple of pi/4, where the reduction changes quadrant.
TEST(Numeric, PairsOfDoublesStayWithinTheirBound) {
  struct Family {
    const char* name;
    Ext (*next)(std::mt19937_64&);
    double leastTaken;  // the share of arguments the pairs must take
  };
  static const Family kFamilies[] = {
      {"random",
       [](std::mt19937_64& g) {
         double hi = std::ldexp(double(g() >> 11), int(g() % 49) - 33 - 53);
         return Ext(hi) + Ext(std::ldexp(double(g() >> 53), std::ilogb(hi) - 63));
       },
       0.99},
      {"next_to_a_multiple_of_half_pi",
       [](std::mt19937_64& g) {
         Ext k = Ext(double(1 + g() % 40000));
         return k * Ext(0x1.921fb54442d18p+0) + Ext(std::ldexp(1.0, -int(g() % 40)));
       },
       0.3},
      {"next_to_an_odd_multiple_of_quarter_pi",
       [](std::mt19937_64& g) {
         Ext k = Ext(double(2 * (g() % 20000) + 1));
         Ext offset = Ext(std::ldexp(g() & 1 ? 1.0 : -1.0, -int(20 + g() % 30)));
         return k * Ext(0x1.921fb54442d18p-1) + offset;
       },
       0.99},
  };
  constexpr quad::Bits kBound = quad::Bits(1) << 14;
  for (const Family& f : kFamilies) {
    std::mt19937_64 gen(11);
    int taken = 0;
    constexpr int kCount = 2000;
    for (int i = 0; i < kCount; ++i) {
      const Ext a = i & 1 ? -f.next(gen) : f.next(gen);
      for (bool cosine : {false, true}) {
        pairs::Doubles v;
        if (!numeric_detail::DoublesSinAndCos(a, cosine ? nullptr : &v, cosine ? &v : nullptr)) {
          continue;
        }
        const Quad pairs = Quad(v.hi) + Quad(v.lo);
        taken += cosine ? 0 : 1;
        const Quad library = cosine ? quad::Cos(ToQuad(a)) : quad::Sin(ToQuad(a));
        const quad::Bits x = quad::BitsOf(pairs), y = quad::BitsOf(library);
        ASSERT_LE(x > y ? x - y : y - x, kBound)
            << f.name << (cosine ? " cos " : " sin ") << golden::FormatX87(a);
      }
      ASSERT_EQ(golden::FormatX87(numeric_detail::UncachedSin(a)),
                golden::FormatX87(numeric_detail::PreciseSin(a)))
          << f.name << " sin " << golden::FormatX87(a);
      ASSERT_EQ(golden::FormatX87(numeric_detail::UncachedCos(a)),
                golden::FormatX87(numeric_detail::PreciseCos(a)))
          << f.name << " cos " << golden::FormatX87(a);
    }
    EXPECT_GE(taken, f.leastTaken * kCount) << f.name;
  }
}

#if !defined(STARBURST_NATIVE_EXTENDED) && LDBL_MANT_DIG == 64

// The x87 value with the same bits as an emulated one.
long double Native(Ext e) {
  X87Bits x = ToX87Bits(e);
  long double v = 0;
  std::memcpy(&v, &x.significand, 8);
  std::memcpy(reinterpret_cast<char*>(&v) + 8, &x.signExponent, 2);
  return v;
}

Ext Emulated(long double v) {
  X87Bits x;
  std::memcpy(&x.significand, &v, 8);
  std::memcpy(&x.signExponent, reinterpret_cast<const char*>(&v) + 8, 2);
  return ExtFromX87Bits(x);
}

bool SameBits(Ext e, long double v) { return ToX87Bits(e) == ToX87Bits(Emulated(v)); }

// Full 64-bit significands, magnitudes up to 2^90 apart, near-cancelling
// pairs, and operands whose exact results lie near a 64-bit midpoint.
TEST(Numeric, EmulationMatchesX87OnRandomOperands) {
  std::mt19937_64 gen(99);
  std::uniform_int_distribution<int> spread(-90, 90), sign(0, 1), pick(0, 3);
  auto random = [&](int range) {
    long double v = std::ldexp(static_cast<long double>(gen() | (1ull << 63)),
                               spread(gen) * range / 90 - 63);
    return sign(gen) ? -v : v;
  };
  for (int i = 0; i < 200000; ++i) {
    long double a = random(90), b = random(i % 4 == 0 ? 2 : 90);
    if (pick(gen) == 0) b = a * (1 + std::ldexp(1.0L, -spread(gen) / 2 - 50));
    // A low part near half the last place of a makes the sum a near-tie.
    if (pick(gen) == 0) b = std::ldexp(a, -64) * (1 + std::ldexp(1.0L, -(i % 70)));
    Ext ea = Emulated(a), eb = Emulated(b);
    ASSERT_TRUE(SameBits(ea + eb, a + b)) << i;
    ASSERT_TRUE(SameBits(ea - eb, a - b)) << i;
    ASSERT_TRUE(SameBits(ea * eb, a * b)) << i;
    ASSERT_TRUE(SameBits(ea / eb, a / b)) << i;
    ASSERT_TRUE(SameBits(Sqrt(Abs(ea)), std::sqrt(std::fabs(a)))) << i;
    ASSERT_EQ(BitsOf(static_cast<Real>(ea)), BitsOf(static_cast<float>(a))) << i;
    ASSERT_TRUE(Native(ea) == a);
    ASSERT_EQ(ea < eb, a < b) << i;
    ASSERT_EQ(ea == eb, a == b) << i;
    ASSERT_TRUE(SameBits(RoundToInteger(ea), std::rint(a))) << i;
    long long whole = 0;
    const long double r = std::rint(a);
    const bool fits = r > -0x1p63L && r < 0x1p63L;
    ASSERT_EQ(ToWhole(ea, &whole), fits) << i;
    if (fits) {
      ASSERT_EQ(whole, static_cast<long long>(r)) << i;
    }
    const double d = static_cast<double>(a), ed = static_cast<double>(ea);
    ASSERT_EQ(std::memcmp(&d, &ed, sizeof d), 0) << i;
    ASSERT_TRUE(SameBits(Ext(d), static_cast<long double>(d))) << i;
  }
}

// Short significands (singles, doubles, whole numbers, runs of ones that
// carry into a new binade), exponents close together or at the ends of the
// range, both signs: the sums and products that take one word, and the
// boundaries where they hand over to the general path.
TEST(Numeric, EmulationMatchesX87OnShortOperands) {
  std::mt19937_64 gen(7);
  const int lengths[] = {1, 2, 3, 8, 23, 24, 25, 31, 32, 33, 52, 53, 54, 63, 64};
  auto random = [&](int nearExponent) {
    const int bits = lengths[gen() % std::size(lengths)];
    std::uint64_t m = (gen() | (1ull << 63)) >> (64 - bits);
    if (gen() % 4 == 0) m = bits == 64 ? ~0ull : (1ull << bits) - 1;  // all ones
    int exponent = nearExponent + static_cast<int>(gen() % 48) - 24;
    switch (gen() % 16) {
      case 0: exponent = -16382 - static_cast<int>(gen() % 8); break;  // near the smallest normal
      case 1: exponent = 16383 - static_cast<int>(gen() % 8) - bits; break;  // near the largest
      default: break;
    }
    long double v = std::ldexp(static_cast<long double>(m), exponent - bits + 1);
    return gen() % 2 ? -v : v;
  };
  for (int i = 0; i < 300000; ++i) {
    const int near = static_cast<int>(gen() % 200) - 100;
    long double a = random(near), b = random(near);
    if (i % 8 == 0) b = -a;  // exact cancellation
    Ext ea = Emulated(a), eb = Emulated(b);
    ASSERT_TRUE(SameBits(ea + eb, a + b)) << i;
    ASSERT_TRUE(SameBits(ea - eb, a - b)) << i;
    ASSERT_TRUE(SameBits(ea * eb, a * b)) << i;
    ASSERT_TRUE(SameBits(ea / eb, a / b)) << i;
    ASSERT_EQ(BitsOf(static_cast<Real>(ea)), BitsOf(static_cast<float>(a))) << i;
    const float f = static_cast<float>(b);
    ASSERT_TRUE(SameBits(ea + f, a + f)) << i;
    ASSERT_TRUE(SameBits(ea * f, a * f)) << i;
  }
}

// The dot rounding on random windows and points, including far-off ones,
// tiny spans and points on half pixels, where a rounding slip would show.
TEST(Numeric, EmulatedDotRoundingMatchesX87) {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<float> coord(-2000, 2000);
  std::uniform_int_distribution<int> scaleExp(-30, 30);
  for (int i = 0; i < 100000; ++i) {
    float xa = coord(gen), ya = coord(gen);
    float span = std::ldexp(1.0f + coord(gen) / 4000, scaleExp(gen));
    auto w = WorldWindow::FromCorners(xa, ya, xa + span, ya - span);
    if (!w) continue;
    float x = xa + span * (coord(gen) / 1000);
    float y = ya - span * (coord(gen) / 1000);
    if (i % 3 == 0) x = float(w->x1() + (std::floor(coord(gen) / 10) + 0.5) / w->sx());
    long double px = std::rint((static_cast<long double>(x) - w->x1()) * w->sx());
    long double py = std::rint((static_cast<long double>(y) - w->y2()) * w->sy());
    PixelPoint p = w->ToPixel(x, y);
    if (std::fabs(px) < 1e6L) {
      ASSERT_EQ(p.column, static_cast<int>(px)) << i;
    }
    if (std::fabs(py) < 1e6L) {
      ASSERT_EQ(p.row, -static_cast<int>(py)) << i;
    }
  }
}

#else

// Off its own range, sqrt and the functions stay within one unit in the 64th
// bit of the x87 library, which is not always correctly rounded.
TEST(Numeric, FunctionsStayWithinAUnitOfTheLibrary) {
  static_assert(kExtendedIsNative || LDBL_MANT_DIG != 64);
  if constexpr (LDBL_MANT_DIG == 64) {
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> angle(-20, 20);
    for (int i = 0; i < 2000; ++i) {
      long double a = angle(gen);
      for (auto [mine, library] :
           {std::pair{Ext(Sin(a)), sinl(a)}, {Ext(Cos(a)), cosl(a)}, {Ext(Atan(a)), atanl(a)}}) {
        ASSERT_LE(std::fabs(mine - library), std::fabs(std::nextafter(library, 0.0L) - library))
            << i;
      }
    }
  }
}

#endif

}  // namespace
}  // namespace starburst::testing
