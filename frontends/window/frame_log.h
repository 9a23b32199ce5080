// The log of the frames put on screen that STARBURST_FRAME_LOG names, for
// measuring the pace: one line a frame, "frame|redraw <wall time> <frames
// presented so far>", written line by line so that whoever follows it sees
// each frame as it comes.
#pragma once

#include <cstdint>
#include <cstdio>

namespace starburst {

// The log, or null where none is named or it cannot be written (said on
// standard error).
std::FILE* OpenFrameLog();

void LogFrame(std::FILE* log, const char* what, std::uint64_t presents);

}  // namespace starburst
