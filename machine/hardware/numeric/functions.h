// The true functions, evaluated on extended arguments and correctly rounded
// to the 64-bit significand, the same on every machine. The argument is
// never rounded to single first: an angle sum such as heading + twist stays
// extended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/hardware/numeric/ext.h"
#include "machine/hardware/numeric/pairs.h"
#include "machine/hardware/numeric/x87_bits.h"

namespace starburst {

// The figures ask for the sine and cosine of the same few angles thousands of
// times (a fan's twist angles repeat from step to step, a rosette pass
// repeats the last one's directions), so Sin and Cos remember recent results
// keyed on every bit of the extended argument (cache.cpp).
Ext Sin(Ext a);
Ext Cos(Ext a);
Ext Atan(Ext a);
// Both at once, for one look-up where a figure wants both.
struct SineCosine {
  Ext sine = 0, cosine = 0;
};
SineCosine SinCos(Ext a);

// An angle with its sine and cosine, each as its x87 bits.
struct KnownAngle {
  X87Bits angle, sine, cosine;
};
// From now on Sin, Cos and SinCos answer from this table (known_table.h,
// which lays it out) as if they had worked its results out: a program that
// knows its angles beforehand saves their first evaluation. Another table
// takes its place.
struct KnownTable;
void RememberAngles(const KnownTable& table);

namespace numeric_detail {
// Every argument that Sin, Cos and SinCos are asked for on this thread goes
// to `log` from now on (null: nowhere); and how many evaluations they have
// made there. For the tool that writes a table of known angles, and tests.
void LogArguments(std::vector<Ext>* log);
std::uint64_t Evaluations();
// The slow, exact evaluations that Sin, Cos and Atan fall back on near a
// rounding boundary; tests call them on every argument. Arguments beyond
// kPreciseLimit in magnitude have none, and keep the binary128 result.
inline constexpr double kPreciseLimit = 0x1p40;
Ext PreciseSin(Ext a);
Ext PreciseCos(Ext a);
Ext PreciseAtan(Ext a);
// The uncached functions; both at once share the work.
Ext UncachedSin(Ext a);
Ext UncachedCos(Ext a);
SineCosine UncachedSinCos(Ext a);
// The fast path's sine and cosine, either or both (a null pointer asks for
// none) from one reduction, in pairs of doubles: within 2^13 units of
// binary128's last place. False for an argument it leaves to the binary128
// library (beyond 2^16, or next to a multiple of pi/2).
bool DoublesSinAndCos(Ext a, pairs::Doubles* sine, pairs::Doubles* cosine);
// The exact sum of such a pair rounded to 64 bits. False where it lies within
// 2^16 units of binary128's last place of a 64-bit midpoint, where an
// approximation that good could round either way.
bool PairOnGrid(pairs::Doubles v, Ext* out);
}  // namespace numeric_detail

}  // namespace starburst
