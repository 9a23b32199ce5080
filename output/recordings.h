// The recordings a run asks for, opened before anything is drawn.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/pixel_scale.h"
#include "output/recorder.h"
#include "output/recording_module.h"

namespace starburst {

enum class RecordingFormat {
#define STARBURST_RECORDING_FORMAT(Name, endings, module, what) k##Name,
#include "output/recording_formats.def"
#undef STARBURST_RECORDING_FORMAT
};

// What recording_formats.def says of a format.
struct RecordingFormatRow {
  RecordingFormat format;
  std::string_view endings;  // separated by spaces
  std::string_view module;   // the module that writes it; "" when built in
};
inline constexpr RecordingFormatRow kRecordingFormats[] = {
#define STARBURST_RECORDING_FORMAT(Name, endings, module, what) \
  {RecordingFormat::k##Name, endings, module},
#include "output/recording_formats.def"
#undef STARBURST_RECORDING_FORMAT
};
const RecordingFormatRow& RowOf(RecordingFormat format);

// The format a file name asks for by its ending (in any case).
std::optional<RecordingFormat> RecordingFormatOf(const std::string& path);
// The endings, for a message: ".gif, .png, .apng or .webp".
std::string RecordingEndings();

// One recording file and the format it is written in.
struct RecordingTarget {
  std::string file;
  RecordingFormat format = RecordingFormat::kGif;
};

struct RecordingPlan {
  std::vector<RecordingTarget> files;  // each written in full, in one run
  int gifFps = 0;  // every recording samples the screen this often; 0: every frame
  std::optional<std::string> framesDir;
  PixelScale scale;
  bool fromFirstDot = false;  // the recordings leave out the black before the first dot
};

// Whether the format is a video (MP4, WebM), which its own module writes.
inline bool IsVideo(RecordingFormat format) { return RowOf(format).module == "video"; }

// Without --scale a video is the 4:3 picture at 4 (1280 x 960), in 4:2:0
// colour (one colour sample for 2 x 2 pixels): each pixel is 4 wide, so no
// colour sample straddles two pixels across, and at least 4 high, so every
// pixel's middle keeps its colour. Below 3 the colours of single dots are
// lost to the shared colour samples.
inline constexpr PixelScale kVideoScale{4};
inline constexpr int kSmallestVideoScale = 3;

// The module that writes `format` (the GIF and the WebP, or the videos),
// loaded on first use; null with the reason in `error`.
using RecordingModuleLoader = const starburst_recording_table* (*)(RecordingFormat format,
                                                                   std::string* error);

// Checks every output of the plan before anything is made: the frames'
// folder and names, each recording's file (one in a folder of `madeLater`
// needs only a name the system takes; the frames' folder is added there when
// it is still to be made), that no two are one file and none is a frame,
// and that the module each format needs loads. On failure returns false
// with the line that says why.
bool CheckRecordings(const RecordingPlan& plan, RecordingModuleLoader load,
                     std::vector<std::string>* madeLater, std::string* error);

// Opens every output of the plan, once CheckRecordings has passed, each
// under a temporary name; a GIF, a WebP or a video comes from the module that
// `load` gives. On failure returns false with the line that says why
// ("cannot write the recording: ...").
bool OpenRecorders(const RecordingPlan& plan, RecordingModuleLoader load,
                   std::vector<std::unique_ptr<Recorder>>& recorders, std::string* error);

}  // namespace starburst
