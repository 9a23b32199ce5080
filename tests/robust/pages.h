// Whether a run wrote its pages, as the robustness tests read them back.
#pragma once

#include <string>

#include "machine/hardware/surface.h"
#include "tests/png_read.h"
#include "tests/process.h"  // ReadFile, which the tests of these pages use too

namespace starburst::testing {

// DIR/page0.png to DIR/page7.png are all there, each a whole indexed PNG.
inline bool PagesWritten(const std::string& dir) {
  for (int p = 0; p < kPageCount; ++p) {
    if (!ReadIndexedPng(dir + "/page" + std::to_string(p) + ".png")) return false;
  }
  return true;
}

}  // namespace starburst::testing
