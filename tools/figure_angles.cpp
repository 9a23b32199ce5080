// Writes machine/figures/angles.inc, every angle whose sine or cosine the
// figures ask for, with both results, from the functions themselves:
//   build/tools/starburst_figure_angles > machine/figures/angles.inc
// It draws the whole scene once and takes every argument the functions are
// asked for on the way.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "tests/rig.h"

namespace {

using starburst::Ext;
using starburst::ToX87Bits;
using starburst::X87Bits;

void Print(X87Bits x, const char* after) {
  std::printf("{0x%04X, 0x%016" PRIX64 "u}%s", x.signExponent, x.significand, after);
}

}  // namespace

int main() {
  std::vector<Ext> asked;
  {
    starburst::testing::Rig rig;
    rig.program.angles.Log(&asked);
    rig.frontEnd.endAtPoll = starburst::testing::kDrawingPolls + 1;
    rig.Run();
  }
  std::vector<X87Bits> angles;
  for (Ext a : asked) angles.push_back(ToX87Bits(a));
  auto before = [](const X87Bits& a, const X87Bits& b) {
    return a.signExponent != b.signExponent ? a.signExponent < b.signExponent
                                            : a.significand < b.significand;
  };
  std::sort(angles.begin(), angles.end(), before);
  angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
  for (const X87Bits& x : angles) {
    const starburst::SineCosine v =
        starburst::numeric_detail::UncachedSinCos(starburst::ExtFromX87Bits(x));
    std::printf("{");
    Print(x, ", ");
    Print(ToX87Bits(v.sine), ", ");
    Print(ToX87Bits(v.cosine), "},\n");
  }
  return 0;
}
