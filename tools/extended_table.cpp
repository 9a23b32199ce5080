// Writes the table of extended operations and their x87 results
// (tests/golden/extended.tsv) from this machine's x87 arithmetic:
//   build/tools/starburst_extended_table > tests/golden/extended.tsv
// The hard cases come first: exact 64-bit midpoints, results that land on a
// midpoint only after a first rounding to binary128 (where the exact error
// term must decide), results below the single range but normal in extended,
// and the largest and smallest exponents. Then random operands over a wide
// range of magnitudes and signs.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "tests/golden_runner/golden_checks.h"

namespace {

using starburst::Ext;
using starburst::golden::ApplyOperation;
using starburst::golden::FormatX87;

static_assert(starburst::kExtendedIsNative, "the results must come from x87 arithmetic");

// m * 2^e, m a 64-bit significand.
Ext Value(std::uint64_t m, int e) { return std::ldexp(static_cast<Ext>(m), e); }

void Row(const char* op, Ext a, Ext b, bool unary = false) {
  std::string result;
  ApplyOperation(op, a, b, &result);
  std::printf("%s\t%s\t%s\t%s\n", op, FormatX87(a).c_str(), unary ? "-" : FormatX87(b).c_str(),
              result.c_str());
}

// The inverse of an odd number modulo 2^64.
std::uint64_t Inverse(std::uint64_t b) {
  std::uint64_t x = b;
  for (int i = 0; i < 6; ++i) x *= 2 - b * x;
  return x;
}

}  // namespace

int main() {
  std::printf(
      "# op\ta\tb\tresult: x87 values as sign-exponent:significand; real gives the\n"
      "# single's bits. Written by tools/extended_table.cpp on x86-64.\n");
  const Ext one = 1, ulp = std::ldexp(Ext(1), -63), half = std::ldexp(Ext(1), -64);

  // Sums on an exact midpoint: ties to even, both ways.
  Row("add", one, half);
  Row("add", one + ulp, half);
  Row("sub", one + ulp, -half);
  Row("add", -(one + ulp), -half);
  // Sums a little off a midpoint, by less than binary128 keeps.
  for (int k : {1, 3, 7}) {
    Row("add", one, Value(1ull << 63 | k, -127));
    Row("add", one + ulp, Value(~0ull - static_cast<std::uint64_t>(k - 1), -128));
    Row("sub", one, -Value(1ull << 63 | k, -127));
    Row("add", -(one + ulp), -Value(~0ull - static_cast<std::uint64_t>(k - 1), -128));
  }
  // Products on an exact midpoint, and a little off one.
  Row("mul", Ext(1.5), one + ulp);
  Row("mul", Ext(1.5), one + 3 * ulp);
  Row("mul", one + 2 * ulp, one - half);
  Row("mul", one + ulp, one - half);
  Row("mul", -(one + 2 * ulp), one - half);
  Row("mul", one + 4 * ulp, one - half);
  // Quotients a little off a midpoint: a = floor or ceil of M * b for a
  // midpoint M chosen so that M * b lies within s / 2^64 of a whole number.
  for (std::uint64_t b : {0x5a3c96e1f0d2b487ull, 0x40000000000000ffull, 0x7fffffffffffffffull,
                          0x6b8e2c7a1d3f5e91ull}) {
    for (std::uint64_t s : {1ull, 3ull, 5ull}) {
      for (bool up : {false, true}) {
        std::uint64_t target = up ? 0 - s : s;
        unsigned __int128 odd =
            (unsigned __int128)(target * Inverse(b)) + ((unsigned __int128)1 << 64);
        unsigned __int128 product = odd * b;  // M * b * 2^64, M = odd / 2^64
        std::uint64_t a = static_cast<std::uint64_t>(product >> 64) + (up ? 1 : 0);
        Row("div", Ext(a), Ext(b));
        Row("div", -Ext(a), Ext(b));
      }
    }
  }
  // Square roots a little below a midpoint: sqrt(1 + (2j+1) 2^-63).
  for (int j : {0, 1, 2, 5, 17, 100}) {
    Row("sqrt", one + (2 * j + 1) * ulp, 0, true);
    Row("sqrt", std::ldexp(one + (2 * j + 1) * ulp, -16380), 0, true);
  }
  // Below the single range but normal in extended, and its rounding to a Real.
  for (int e : {-126, -127, -130, -149, -150, -151, -160}) {
    for (Ext f : {one, Ext(1.5), one + ulp, Ext(1.75), one - half}) {
      Ext v = std::ldexp(f, e);
      Row("real", v, 0, true);
      Row("real", -v, 0, true);
    }
  }
  Row("mul", std::ldexp(one, -100), std::ldexp(Ext(1.5), -40));
  Row("div", Ext(1e-30f), Ext(3e20f));
  Row("real", Ext(1e-30f) / Ext(3e20f), 0, true);
  // The largest and smallest exponents: overflow, the largest value, the
  // smallest normal and subnormal values, and rounding across them.
  const Ext largest = std::ldexp(Ext(~0ull), 16384 - 64);
  const Ext smallestNormal = std::ldexp(one, -16382), smallest = std::ldexp(one, -16445);
  Row("add", largest, std::ldexp(one, 16383 - 64));
  Row("add", largest, std::ldexp(one, 16383 - 65));
  Row("mul", largest, Ext(2));
  Row("mul", std::ldexp(one, 16000), std::ldexp(Ext(1.5), 383));
  Row("div", largest, Ext(0.5));
  Row("div", smallestNormal, Ext(2));
  Row("div", smallestNormal, Ext(3));
  Row("mul", smallestNormal, one - half);
  Row("sub", smallestNormal, smallest);
  Row("add", smallestNormal - smallest, smallest);
  Row("div", smallest, Ext(2));
  Row("mul", smallest, Ext(1.5));
  Row("mul", smallest, Ext(2.5));
  Row("div", smallest * 3, Ext(4));
  Row("mul", std::ldexp(Ext(0x9876543210fedcbaull), -8250),
      std::ldexp(Ext(0xfedcba9876543211ull), -8250));
  Row("div", one, largest);
  Row("sqrt", smallest, 0, true);
  Row("sqrt", largest, 0, true);
  Row("div", one, Ext(0));
  Row("sub", Ext(0), Ext(0));
  Row("mul", Ext(-0.0f), Ext(3));
  for (Ext v : {Ext(2.5), Ext(3.5), Ext(-2.5), one + ulp, Ext(159.5), std::ldexp(one + ulp, 62)}) {
    Row("rint", v, 0, true);
  }

  // Random operands: full 64-bit significands, magnitudes from 2^-40 to
  // 2^40 apart, either sign, and near-cancelling sums.
  std::mt19937_64 gen(20240611);
  std::uniform_int_distribution<int> spread(-40, 40), sign(0, 1);
  auto random = [&](int scale) {
    Ext v = Value(gen() | (1ull << 63), spread(gen) * scale - 63);
    return sign(gen) ? -v : v;
  };
  const char* ops[] = {"add", "sub", "mul", "div"};
  for (const char* op : ops) {
    for (int i = 0; i < 150; ++i) {
      Ext a = random(1), b = random(i % 3);
      if (i % 5 == 0) b = a * (one + std::ldexp(one, -spread(gen) / 2 - 20));
      Row(op, a, b);
    }
  }
  for (int i = 0; i < 150; ++i) {
    Ext a = random(1);
    Row("sqrt", a < 0 ? -a : a, 0, true);
    Row("real", a, 0, true);
  }
  return 0;
}
