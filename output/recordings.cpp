#include "output/recordings.h"

#include <algorithm>
#include <cctype>

#include "output/apng_writer.h"
#include "output/atomic_file.h"
#include "output/frame_dump.h"
#include "output/recording_module.h"

namespace starburst {

std::optional<RecordingFormat> RecordingFormatOf(const std::string& path) {
  const std::string::size_type dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
  std::string ending = path.substr(dot + 1);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ending == "gif") return RecordingFormat::kGif;
  if (ending == "png" || ending == "apng") return RecordingFormat::kApng;
  if (ending == "webp") return RecordingFormat::kWebp;
  if (ending == "mp4") return RecordingFormat::kMp4;
  if (ending == "webm") return RecordingFormat::kWebm;
  return std::nullopt;
}

namespace {

// Whether the recording would land on a name the frame dump writes.
bool AmongTheFrames(const std::string& file, const std::string& dir) {
  const std::string recording = OutputIdentity(file), frame = OutputIdentity(FramePath(dir, 1));
  if (FolderOf(recording) != FolderOf(frame)) return false;
  return IsDumpName(recording.substr(recording.rfind('/') + 1));
}

}  // namespace

bool OpenRecorders(const RecordingPlan& plan, RecordingModuleLoader load,
                   std::vector<std::unique_ptr<Recorder>>& recorders, std::string* error) {
  std::string why;
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const std::string& file = plan.files[i].file;
    if (plan.framesDir && AmongTheFrames(file, *plan.framesDir)) {
      *error = "the recording " + file + " would overwrite a frame";
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (OutputIdentity(plan.files[j].file) != OutputIdentity(file)) continue;
      *error = "the recordings " + plan.files[j].file + " and " + file + " are one file";
      return false;
    }
  }
  // The dump first: it makes its folder, which the recording may be in.
  if (plan.framesDir) {
    auto dump = std::make_unique<FrameDump>();
    if (!dump->Open(*plan.framesDir, plan.scale, &why)) {
      *error = "cannot write the frames: " + why;
      return false;
    }
    recorders.push_back(std::make_unique<ExactRecorder>(std::move(dump), "frames"));
  }
  for (const RecordingTarget& target : plan.files) {
    bool opened = false;
    if (target.format == RecordingFormat::kApng) {
      auto writer = std::make_unique<ApngWriter>();
      opened = writer->Open(target.file, plan.scale, &why);
      if (opened) recorders.push_back(std::make_unique<ExactRecorder>(std::move(writer), "recording"));
    } else if (const RecordingModule* module = load(target.format, &why)) {
      std::unique_ptr<Recorder> recorder = module->open(plan, target, &why);
      opened = recorder != nullptr;
      if (opened) recorders.push_back(std::move(recorder));
    }
    if (!opened) {
      *error = "cannot write the recording: " + why;
      return false;
    }
  }
  return true;
}

}  // namespace starburst
