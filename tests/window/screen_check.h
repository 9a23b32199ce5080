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

#include "tests/screenshot.h"

namespace starburst::testing {

// Waits for a child to end; kills it after the timeout and returns -1. 128 +
// signal when a signal ended it.
int Reap(pid_t pid, std::chrono::seconds timeout);

// Waits until the window's frame log (the file STARBURST_FRAME_LOG names)
// records `frames` frames put on screen; false when `timeout` passes first.
bool AwaitFrames(const std::string& log, std::uint64_t frames, std::chrono::seconds timeout);

struct Rect {
  int x, y, width, height;
};

// The pages the playback shows (1 to 6) as the program wrote them into `dir`;
// fails the test when they are missing or too empty to tell apart.
std::vector<Image> PlaybackPages(const std::string& dir);

// Whether the screenshot shows one of `pages` in `picture`: each page pixel
// sampled at the centre of its scaled place, and black all around; pixels
// in `covered`, where another window lies on top, are not looked at.
::testing::AssertionResult ShowsOneOf(const Image& shot, const Rect& picture,
                                      const std::vector<Image>& pages,
                                      const std::optional<Rect>& covered = std::nullopt);

}  // namespace starburst::testing
