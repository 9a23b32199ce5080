// Reads an indexed-colour PNG back, for checking the pages the program wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/hardware/frontend.h"

namespace starburst::testing {

struct IndexedImage {
  int width = 0, height = 0;
  std::vector<Rgb> palette;
  std::vector<std::uint8_t> indices;  // one byte a pixel, row by row
};

// Nothing when the file is missing or is not an indexed-colour PNG.
std::optional<IndexedImage> ReadIndexedPng(const std::string& path);

}  // namespace starburst::testing
