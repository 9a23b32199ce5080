// For scripts/bench-terminals.sh: which of the pages each screenshot shows,
// exactly, at 4:3.
// Usage: starburst_shot_check PAGES_DIR SCALE SHOT.ppm...
// Prints, a line a screenshot: its name, its lit pixels, the page it shows
// exactly (or -1) and the fewest pixels by which it differs from a page.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/terminal/picture_match.h"

int main(int argc, char** argv) {
  using namespace starburst::testing;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PAGES_DIR SCALE SHOT.ppm...\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int scale = std::atoi(argv[2]);
  std::optional<starburst::Page> pages[8];
  for (int k = 0; k < 8; ++k) pages[k] = ReadPage(dir + "/page" + std::to_string(k) + ".png");
  for (int i = 3; i < argc; ++i) {
    std::optional<Shot> shot = ReadPpm(argv[i]);
    if (!shot) {
      std::printf("%s unreadable\n", argv[i]);
      continue;
    }
    long fewest = -1;
    int shows = -1;
    for (int k = 0; k < 8; ++k) {
      if (!pages[k]) continue;
      const long wrong = Mismatches(*shot, *pages[k], scale);
      if (wrong < 0) continue;
      if (fewest < 0 || wrong < fewest) fewest = wrong;
      if (wrong == 0) shows = k;
    }
    std::printf("%s lit %ld page %d differs %ld\n", argv[i], LitPixels(*shot), shows, fewest);
  }
  return 0;
}
