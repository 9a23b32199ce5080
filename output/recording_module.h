// What the recording module offers the program: the GIF and WebP recordings,
// whose libraries only a run that records one then loads.
#pragma once

#include <memory>
#include <string>

#include "output/recorder.h"
#include "output/recordings.h"

namespace starburst {

struct RecordingModule {
  // Raised whenever the table changes shape, so an old module is refused.
  static constexpr int kVersion = 2;
  int version;
  // Opens one of the plan's files, a GIF or a WebP; null with the reason in
  // `why`.
  std::unique_ptr<Recorder> (*open)(const RecordingPlan& plan, const RecordingTarget& target,
                                    std::string* why);
};

}  // namespace starburst

extern "C" __attribute__((visibility("default"))) const starburst::RecordingModule*
starburst_recording_module();
// The videos' module has the same table.
extern "C" __attribute__((visibility("default"))) const starburst::RecordingModule*
starburst_video_module();
