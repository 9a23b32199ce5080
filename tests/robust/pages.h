// What the robustness tests read back after a run: a file it wrote, and
// whether it wrote its pages.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "machine/hardware/surface.h"
#include "tests/png_read.h"

namespace starburst::testing {

// The whole of the file at `path`; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// DIR/page0.png to DIR/page7.png are all there, each a whole indexed PNG.
inline bool PagesWritten(const std::string& dir) {
  for (int p = 0; p < kPageCount; ++p) {
    if (!ReadIndexedPng(dir + "/page" + std::to_string(p) + ".png")) return false;
  }
  return true;
}

}  // namespace starburst::testing
