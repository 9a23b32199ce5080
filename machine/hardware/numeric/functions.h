// The true functions, evaluated on extended arguments and correctly rounded
// to the 64-bit significand, the same on every machine. The argument is
// never rounded to single first: an angle sum such as heading + twist stays
// extended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/hardware/numeric/ext.h"
#include "machine/hardware/numeric/pairs.h"
#include "machine/hardware/numeric/x87_bits.h"

namespace starburst {

Ext Sin(Ext a);
Ext Cos(Ext a);
Ext Atan(Ext a);
// Both at once, from one reduction.
struct SineCosine {
  Ext sine = 0, cosine = 0;
};
SineCosine SinCos(Ext a);

// An angle with its sine and cosine, each as its x87 bits.
struct KnownAngle {
  X87Bits angle, sine, cosine;
};
struct KnownTable;

// The figures ask for the sine and cosine of the same few angles thousands of
// times (a fan's twist angles repeat from step to step, a rosette pass
// repeats the last one's directions), so a machine's cache remembers recent
// results keyed on every bit of the extended argument (cache.cpp). Its
// answers are the functions' own.
class AngleCache {
 public:
  AngleCache();
  ~AngleCache();
  AngleCache(const AngleCache&) = delete;
  AngleCache& operator=(const AngleCache&) = delete;

  Ext Sin(Ext a);
  Ext Cos(Ext a);
  SineCosine SinCos(Ext a);

  // From now on the cache answers from this table (known_table.h, which lays
  // it out) as if it had worked its results out: a program that knows its
  // angles beforehand saves their first evaluation. Another table takes its
  // place.
  void Remember(const KnownTable& table);

  // Every argument the cache is asked for goes to `log` from now on (null:
  // nowhere); and how many evaluations it has made. For the tool that writes
  // a table of known angles, and tests.
  void Log(std::vector<Ext>* log);
  std::uint64_t Evaluations() const;

 private:
  class Remembered;
  // On the heap, in memory the system zeroes: most of it is never touched.
  std::unique_ptr<Remembered> remembered_;
};

namespace numeric_detail {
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
