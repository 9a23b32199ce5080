// What the end-to-end tests of the window share: running tools, waiting for
// the program, and checking a screenshot against the pages it wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace starburst::testing {

bool OnPath(const std::string& name);

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> Output(const std::string& command);

// Waits for a child to end; kills it after the timeout and returns -1. 128 +
// signal when a signal ended it.
int Reap(pid_t pid, std::chrono::seconds timeout);

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> At(int x, int y) const {
    const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

std::optional<Image> ReadPng(const std::string& path);
std::optional<Image> ReadPpm(const std::string& path);

struct Rect {
  int x, y, width, height;
};

// The pages the playback shows (1 to 6) as the program wrote them into `dir`;
// fails the test when they are missing or too empty to tell apart.
std::vector<Image> PlaybackPages(const std::string& dir);

// Whether the screenshot shows one of `pages` in `picture`: each page pixel
// sampled at the centre of its scaled place, and black all around.
::testing::AssertionResult ShowsOneOf(const Image& shot, const Rect& picture,
                                      const std::vector<Image>& pages);

}  // namespace starburst::testing
