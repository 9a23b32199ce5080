/*
 * Prepares the scene for single-figure tests and reduces whole pages to numbers that are easy to
 * compare.
 */
#include "tests/rig.h"

namespace starburst::testing {

void Rig::SetUpScene() { StartScene(program); }

std::uint64_t PageHash(const Page& page) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (int i = 0; i < kPixelsPerPage; ++i) {
    h ^= page.Data()[i];
    // Multiplying after each pixel makes the hash depend on pixel order too.
    h *= 0x100000001b3ull;
  }
  return h;
}

int LitPixels(const Page& page) {
  int n = 0;
  // The comparison adds 1 for a nonzero colour, whatever its number.
  for (int i = 0; i < kPixelsPerPage; ++i) n += page.Data()[i] != 0;
  return n;
}

}  // namespace starburst::testing
