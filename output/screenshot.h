// A screenshot of what the screen shows, asked for by the host's key: an
// indexed PNG like the pages, in the user's pictures folder.
#pragma once

#include <optional>
#include <string>

#include "machine/hardware/page.h"
#include "output/png_pages.h"

namespace starburst {

// $XDG_PICTURES_DIR as user-dirs.dirs names it, where that folder exists;
// else ~/Pictures where it exists, else the home folder, else the current
// folder; an absolute path.
std::string ScreenshotFolder();

// `path` as a person reads it, the home folder written as ~.
std::string ShownPath(const std::string& path);

// The name for a screenshot taken at local time `when`, with a number from 2
// on when that name is taken: starburst-YYYYMMDD-HHMMSS.png, -2.png, ...
std::string ScreenshotName(const std::tm& when, int number);

// Writes `page` into `folder` under the first free name for the current
// time, never replacing a file: it is written and synced under a temporary
// name, then linked in. Returns the path, or nothing with the reason in
// `error`.
std::optional<std::string> SaveScreenshot(const Page& page, const Palette& palette,
                                          PixelScale scale, const std::string& folder,
                                          std::string* error);

}  // namespace starburst
