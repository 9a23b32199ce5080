// Reads a GIF back with giflib's own decoder and replays its frames onto a
// canvas, so tests can compare what a viewer would show with what the
// screen showed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/hardware/frontend.h"

namespace starburst::testing {

struct DecodedFrame {
  int left = 0, top = 0, width = 0, height = 0;
  int delayCs = 0;
  int disposal = 0;
  bool localPalette = false;
  // The whole picture once this frame is drawn, one colour number a pixel.
  std::vector<std::uint8_t> canvas;
};

struct DecodedGif {
  std::string version;  // "GIF87a" or "GIF89a"
  int width = 0, height = 0;
  int globalColours = 0;
  Palette palette{};
  std::optional<int> loops;  // from the looping extension; 0 is for ever
  std::vector<DecodedFrame> frames;

  int TotalCs() const;
  // The picture after frame `i`, shrunk back to screen size; empty when it
  // is not an exact enlargement by (sx, sy).
  std::optional<Page> PageAfter(std::size_t i, int sx = 1, int sy = 1) const;
};

// Fails the current test (and returns nothing) when the file does not decode.
std::optional<DecodedGif> DecodeGif(const std::string& path);

}  // namespace starburst::testing
