// The recordings a run asks for, opened before anything is drawn.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/pixel_scale.h"
#include "output/recorder.h"

namespace starburst {

enum class RecordingFormat { kGif, kApng, kWebp };

// The format a file name asks for: .gif, .png or .apng, .webp (in any case).
std::optional<RecordingFormat> RecordingFormatOf(const std::string& path);

struct RecordingPlan {
  std::optional<std::string> file;
  RecordingFormat format = RecordingFormat::kGif;
  int gifFps = 0;  // 0: every frame
  std::optional<std::string> framesDir;
  PixelScale scale;
};

struct RecordingModule;
// The recording module, loaded on first use; null with the reason in `error`.
using RecordingModuleLoader = const RecordingModule* (*)(std::string* error);

// Opens every output of the plan, each under a temporary name; a GIF or a
// WebP comes from the module that `load` gives. On failure returns false
// with the line that says why ("cannot write the recording: ...").
bool OpenRecorders(const RecordingPlan& plan, RecordingModuleLoader load,
                   std::vector<std::unique_ptr<Recorder>>& recorders, std::string* error);

}  // namespace starburst
