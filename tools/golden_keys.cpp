// Writes the bytes of a golden case's input column ("3056*x", "CR",
// "999*x,CR", "ESC") to standard output, so that a script feeds the program
// exactly what the golden checks feed the machine:
//   build/tools/starburst_golden_keys '999*x,CR' | starburst --headless
// Exit status 2 for a column that is not of that form.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "tests/golden_runner/golden_checks.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s INPUT\n", argv[0]);
    return 2;
  }
  std::string bytes;
  try {
    bytes = starburst::golden::InputBytes(argv[1]);
  } catch (const std::invalid_argument& bad) {
    std::fprintf(stderr, "%s: %s\n", argv[0], bad.what());
    return 2;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
      std::fflush(stdout) != 0) {
    return 1;
  }
  return 0;
}
