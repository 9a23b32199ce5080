// Real, the scene's number: an IEEE single.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

namespace starburst {

using Real = float;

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

}  // namespace starburst
