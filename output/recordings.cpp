#include "output/recordings.h"

#include <algorithm>
#include <cctype>

#include <dirent.h>
#include <sys/stat.h>

#include "output/apng_writer.h"
#include "output/atomic_file.h"
#include "output/frame_dump.h"
#include "output/recording_seam.h"

namespace starburst {

const RecordingFormatRow& RowOf(RecordingFormat format) {
  for (const RecordingFormatRow& row : kRecordingFormats) {
    if (row.format == format) return row;
  }
  return kRecordingFormats[0];  // cannot happen: every format has its row
}

namespace {

// Calls `each` with every ending of every format, in the table's order.
template <typename Each>
void ForEachEnding(Each each) {
  for (const RecordingFormatRow& row : kRecordingFormats) {
    std::string_view rest = row.endings;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      each(row, rest.substr(0, space));
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
  }
}

}  // namespace

std::optional<RecordingFormat> RecordingFormatOf(const std::string& path) {
  const std::string::size_type dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
  std::string ending = path.substr(dot + 1);
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::optional<RecordingFormat> format;
  ForEachEnding([&](const RecordingFormatRow& row, std::string_view e) {
    if (!format && e == ending) format = row.format;
  });
  return format;
}

std::string RecordingEndings() {
  std::vector<std::string> endings;
  ForEachEnding([&](const RecordingFormatRow&, std::string_view e) {
    endings.push_back("." + std::string(e));
  });
  std::string text;
  for (std::size_t i = 0; i < endings.size(); ++i) {
    if (i > 0) text += i + 1 == endings.size() ? " or " : ", ";
    text += endings[i];
  }
  return text;
}

namespace {

// Whether the recording would land on a name the frame dump writes, or is
// already one of the dump's files under another name.
bool AmongTheFrames(const std::string& file, const std::string& dir) {
  const OutputId recording = IdentifyOutput(file);
  const std::string frame = OutputIdentity(FramePath(dir, 1));
  if (FolderOf(recording.name) == FolderOf(frame) &&
      IsDumpName(recording.name.substr(recording.name.rfind('/') + 1))) {
    return true;
  }
  if (!recording.exists) return false;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(folder)) {
    struct stat st {};
    if (IsDumpName(entry->d_name) && fstatat(dirfd(folder), entry->d_name, &st, 0) == 0 &&
        st.st_dev == recording.device && st.st_ino == recording.inode) {
      found = true;
      break;
    }
  }
  closedir(folder);
  return found;
}

}  // namespace

bool CheckRecordings(const RecordingPlan& plan, RecordingModuleLoader load,
                     std::vector<std::string>* madeLater, std::string* error) {
  std::string why;
  if (plan.framesDir && !FrameDump::Check(*plan.framesDir, madeLater, &why)) {
    *error = "cannot write the frames: " + why;
    return false;
  }
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    const std::string& file = plan.files[i].file;
    if (plan.framesDir && AmongTheFrames(file, *plan.framesDir)) {
      *error = "the recording " + Shown(file) + " would overwrite a frame";
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (!SameOutput(IdentifyOutput(plan.files[j].file), IdentifyOutput(file))) continue;
      *error = "the recordings " + Shown(plan.files[j].file) + " and " + Shown(file) +
               " are one file";
      return false;
    }
    if (!CheckOutputFile(file, &why, *madeLater)) {
      *error = "cannot write the recording: " + why;
      return false;
    }
    struct stat st {};
    if (plan.files[i].format != RecordingFormat::kGif && stat(file.c_str(), &st) == 0 &&
        S_ISFIFO(st.st_mode)) {
      // Every format but the GIF is finished by writing over its start (a
      // frame count, a size, a video's index), which a pipe cannot take:
      // refused now rather than failed after the whole run.
      *error = "cannot write the recording: " + Shown(file) + ": only a GIF can be written to a pipe";
      return false;
    }
    if (!RowOf(plan.files[i].format).module.empty() && load(plan.files[i].format, &why) == nullptr) {
      *error = "cannot write the recording: " + why;
      return false;
    }
  }
  return true;
}

bool OpenRecorders(const RecordingPlan& plan, RecordingModuleLoader load,
                   std::vector<std::unique_ptr<Recorder>>& recorders, std::string* error) {
  std::string why;
  // With a frame rate each output is handed the screen's samples; the GIF
  // samples on its own centisecond grid.
  auto keep = [&](std::unique_ptr<Recorder> recorder, RecordingFormat format) {
    if (plan.gifFps != 0 && format != RecordingFormat::kGif) {
      recorder = std::make_unique<SampledRecorder>(std::move(recorder), plan.gifFps);
    }
    if (plan.fromFirstDot) recorder = std::make_unique<FromFirstDotRecorder>(std::move(recorder));
    recorders.push_back(std::move(recorder));
  };
  // The dump first: it makes its folder, which a recording may be in, and
  // locks it.
  if (plan.framesDir) {
    auto dump = std::make_unique<FrameDump>();
    if (!dump->Open(*plan.framesDir, plan.scale, &why)) {
      *error = "cannot write the frames: " + why;
      return false;
    }
    keep(std::make_unique<ExactRecorder>(std::move(dump), "frames"), RecordingFormat::kApng);
  }
  for (const RecordingTarget& target : plan.files) {
    bool opened = false;
    if (RowOf(target.format).module.empty()) {
      auto writer = std::make_unique<ApngWriter>();
      opened = writer->Open(target.file, plan.scale, &why);
      if (opened) keep(std::make_unique<ExactRecorder>(std::move(writer), "recording"), target.format);
    } else if (const starburst_recording_table* module = load(target.format, &why)) {
      std::unique_ptr<Recorder> recorder = seam::OpenThrough(*module, plan, target, &why);
      opened = recorder != nullptr;
      if (opened) keep(std::move(recorder), target.format);
    }
    if (!opened) {
      *error = "cannot write the recording: " + why;
      return false;
    }
  }
  return true;
}

}  // namespace starburst
