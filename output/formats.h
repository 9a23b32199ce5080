// The recordings whose libraries a run loads only when it records one: the
// GIF (giflib) and the animated WebP (libwebp). They are built as a module
// of their own (recording_module.cpp), or linked in.
#pragma once

#include <memory>
#include <string>

#include "output/recorder.h"
#include "output/recordings.h"

namespace starburst {

// Opens one of the plan's recording files, a GIF or a WebP, under a
// temporary name; null with the reason in `error`.
std::unique_ptr<Recorder> OpenFormatRecorder(const RecordingPlan& plan,
                                             const RecordingTarget& target, std::string* error);

}  // namespace starburst
