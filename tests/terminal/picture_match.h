// Screenshots of a terminal compared with the pages the program wrote: the
// picture at 4:3 found by its first lit pixels, colours within the rounding
// of sixel's percent levels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/hardware/frontend.h"
#include "tests/screenshot.h"

namespace starburst::testing {

// A screenshot of the terminal.
using Shot = Image;

std::optional<Page> ReadPage(const std::string& path);
// How many pixels of the screenshot differ from `page` drawn at `scale` and
// 4:3, placed so that the first lit pixels line up; -1 when it cannot be
// placed (nothing lit, or the picture would not fit).
long Mismatches(const Shot& shot, const Page& page, int scale);
// The pixels of the screenshot lit in the figure's colours.
long LitPixels(const Shot& shot);

}  // namespace starburst::testing
