// The pages as indexed-colour PNG images whose pixel indices are the colour
// numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/hardware/surface.h"
#include "output/pixel_scale.h"

namespace starburst {

// The PNG file of one page, in memory.
void EncodePagePng(const Page& page, const Palette& palette, PixelScale scale,
                   std::string& png);

// DIR/pageN.png.
std::string PagePath(const std::string& dir, int page);

// Before the run: checks that DIR can hold the pages (see CheckFolderToMake)
// and that each page can be written there (see CheckOutputFile). A folder
// still to be made is added to `madeLater`.
bool CheckPagesDirectory(const std::string& dir, std::vector<std::string>* madeLater,
                         std::string* error);

// Writes DIR/page0.png to DIR/page7.png as one set: all eight are written
// under temporary names first, one at a time, then made durable, then renamed
// in one short step under an advisory lock (flock) on DIR, which another run
// on the same folder waits for. A failure before that step leaves the pages
// already there as they were.
bool WriteAllPages(const std::string& dir, const Surface& surface, PixelScale scale,
                   std::string* error);

}  // namespace starburst
