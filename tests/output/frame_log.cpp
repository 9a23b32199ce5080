// The frame log: every frame the screen shows in a run of the machine, for
// tests that check a recording with a decoder outside this program. It runs
// the machine in process with standard input as the redirected keys and
// prints
//   palette RRGGBB ... (the sixteen colours)
//   end TICKS          (the machine time the run ended at)
//   TICKS HASH         (one line a frame: when it appeared, and FNV-1a, 32
//                       bits, over its 64,000 colour numbers)
// Times are in machine ticks, kTicksPerSecond to the second.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "machine/hardware/surface.h"
#include "tests/rig.h"

namespace {

std::uint32_t Hash32(const starburst::Page& page) {
  std::uint32_t h = 2166136261u;
  for (int i = 0; i < starburst::kPixelsPerPage; ++i) h = (h ^ page.Data()[i]) * 16777619u;
  return h;
}

}  // namespace

int main() {
  using namespace starburst;
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  testing::Rig rig(input);
  rig.frontEnd.keepPages = true;
  rig.Run();
  std::printf("palette");
  for (const Rgb& c : StandardPalette()) std::printf(" %02x%02x%02x", c.r, c.g, c.b);
  std::printf("\nend %lld\n", static_cast<long long>(rig.clock.Now()));
  for (std::size_t i = 0; i < rig.frontEnd.shownPages.size(); ++i) {
    std::printf("%lld %08x\n", static_cast<long long>(rig.frontEnd.shownAt[i]),
                Hash32(rig.frontEnd.shownPages[i]));
  }
  return 0;
}
