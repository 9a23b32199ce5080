// Arithmetic on 64-bit words for the software extended format: the exact
// product of two words and the quotient of two words by one, with no 128-bit
// library call.
#pragma once

#include <cstdint>

namespace starburst::words {

// The exact product of two words, in two. WebAssembly has no wide
// multiply, and its 128-bit one is a library call on full 128-bit values.
inline void Multiply(std::uint64_t a, std::uint64_t b, std::uint64_t* hi,
                     std::uint64_t* lo) {
#if defined(__SIZEOF_INT128__) && !defined(__wasm__)
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  *hi = static_cast<std::uint64_t>(p >> 64);
  *lo = static_cast<std::uint64_t>(p);
#else
  const std::uint64_t a0 = a & 0xFFFFFFFF, a1 = a >> 32, b0 = b & 0xFFFFFFFF, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFF) + (p10 & 0xFFFFFFFF);
  *hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
  *lo = (middle << 32) | (p00 & 0xFFFFFFFF);
#endif
}

// (hi 2^64 + lo) / d for d with its top bit set and hi < d: the quotient,
// and the remainder in *remainder. Two steps of 32-bit digits (Knuth's
// algorithm D), so no 128-bit division, a library call everywhere.
inline std::uint64_t Divide(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                            std::uint64_t* remainder) {
  constexpr std::uint64_t kDigit = 1ull << 32;
  const std::uint64_t d1 = d >> 32, d0 = d & 0xFFFFFFFF;
  const std::uint64_t l1 = lo >> 32, l0 = lo & 0xFFFFFFFF;
  std::uint64_t q1 = hi / d1, r = hi - q1 * d1;
  while (q1 >= kDigit || q1 * d0 > ((r << 32) | l1)) {
    --q1;
    r += d1;
    if (r >= kDigit) break;
  }
  const std::uint64_t mid = (hi << 32) + l1 - q1 * d;
  std::uint64_t q0 = mid / d1;
  r = mid - q0 * d1;
  while (q0 >= kDigit || q0 * d0 > ((r << 32) | l0)) {
    --q0;
    r += d1;
    if (r >= kDigit) break;
  }
  *remainder = (mid << 32) + l0 - q0 * d;
  return (q1 << 32) + q0;
}

}  // namespace starburst::words
