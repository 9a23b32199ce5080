// Screenshots for the end-to-end tests of the window and the terminal: the
// tools that take them, and reading them back as RGB.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace starburst::testing {

bool OnPath(const std::string& name);

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> Output(const std::string& command);

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* Pixel(int x, int y) const {
    return &rgb[(std::size_t(y) * width + x) * 3];
  }
  std::array<int, 3> At(int x, int y) const {
    const std::uint8_t* p = Pixel(x, y);
    return {p[0], p[1], p[2]};
  }
};

std::optional<Image> ReadPng(const std::string& path);
std::optional<Image> ReadPpm(const std::string& path);

}  // namespace starburst::testing
