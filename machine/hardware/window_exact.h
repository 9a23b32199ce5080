// Arithmetic with a 64-bit significand, done exactly in integers and rounded
// to nearest with ties to even, as the 80-bit extended format rounds. It
// stands in for long double where that is not the 80-bit format.
#pragma once

#include <cstdint>

namespace starburst::exact {

// sign * mant * 2^exp, with mant below 2^64.
struct Rounded64 {
  bool negative = false;
  std::uint64_t mant = 0;
  int exp = 0;
};

Rounded64 Difference(double a, double b);  // a - b
Rounded64 Product(Rounded64 a, double b);  // a * b
// To the nearest integer, ties to even; saturated far off the screen.
int RoundToNearestInt(Rounded64 v);

}  // namespace starburst::exact
