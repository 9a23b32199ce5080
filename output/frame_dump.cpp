#include "output/frame_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "output/png_pages.h"

namespace starburst {
namespace {

std::int64_t Microseconds(MachineTime t) {
  return (t * 1000000 + kTicksPerSecond / 2) / kTicksPerSecond;
}

std::string FrameName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame%06d.png", frame);
  return name;
}

// The image demuxer counts time in 1/25 s unless told otherwise, and the
// concat demuxer keeps the first file's unit for the whole list.
std::string Entry(int frame) {
  return "file " + FrameName(frame) + "\noption framerate 1000000\n";
}

}  // namespace

std::string FramePath(const std::string& dir, int frame) { return dir + "/" + FrameName(frame); }

bool IsDumpName(const std::string& name) {
  if (name == kFrameListName) return true;
  // FrameName's "frame", six digits and ".png".
  if (name.size() != 15 || name.compare(0, 5, "frame") != 0 || name.compare(11, 4, ".png") != 0) {
    return false;
  }
  return std::all_of(name.begin() + 5, name.begin() + 11,
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool FrameDump::Open(const std::string& dir, PixelScale scale, std::string* error) {
  if (!EnsureWritableDirectory(dir, error) ||
      !CheckOutputFile(dir + "/" + kFrameListName, error) ||
      !CheckOutputFile(FramePath(dir, 1), error)) {
    return false;
  }
  dir_ = dir;
  scale_ = scale;
  list_ = "ffconcat version 1.0\n";
  return true;
}

bool FrameDump::AddFrame(const Page& page, const Palette& palette, MachineTime start,
                         MachineTime end) {
  if (!stopped_.empty() || !error_.empty()) return false;
  const std::int64_t startUs = Microseconds(start);
  if (frames_ == 0) positionUs_ = startUs;
  const std::int64_t endUs = std::max(Microseconds(end), positionUs_);
  EncodePagePng(page, palette, scale_, png_);
  // Each frame is put in place at once; the list that names it comes only
  // after all of them are on disk.
  AtomicFile file;
  std::string why;
  if (!file.Open(FramePath(dir_, frames_ + 1), &why)) {
    error_ = why;
    return false;
  }
  if (!file.Write(png_)) {
    stopped_ = std::strerror(errno);
    return false;
  }
  if (!file.Place(&why)) {
    error_ = why;
    return false;
  }
  ++frames_;
  char line[96];
  std::snprintf(line, sizeof line, "duration %" PRId64 ".%06" PRId64 "\n",
                (endUs - positionUs_) / 1000000, (endUs - positionUs_) % 1000000);
  list_ += Entry(frames_) + line;
  positionUs_ = endUs;
  return true;
}

bool FrameDump::Finish(std::string* error) {
  if (error_.empty() && frames_ == 0) {
    error_ = dir_ + ": " + (stopped_.empty() ? std::string("no frame was shown") : stopped_);
  }
  if (!error_.empty()) {
    *error = error_;
    return false;
  }
  // Frames left from an earlier, longer dump would only mislead.
  for (int k = frames_ + 1; unlink(FramePath(dir_, k).c_str()) == 0; ++k) {
  }
  const int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = folder >= 0 && syncfs(folder) == 0;
  if (folder >= 0) close(folder);
  if (!synced) {
    *error = dir_ + ": " + std::strerror(errno);
    return false;
  }
  // The last frame once more, without a duration: the concat demuxer keeps
  // only the starts of frames, so the end of the last one needs a frame.
  list_ += Entry(frames_);
  AtomicFile list;
  const std::string path = dir_ + "/" + kFrameListName;
  if (!list.Open(path, error)) return false;
  if (!list.Write(list_)) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!list.Commit(error)) return false;
  if (!stopped_.empty()) {
    *error = dir_ + ": " + stopped_ + "; the dump keeps its first " + std::to_string(frames_) +
             " frames";
    return false;
  }
  return true;
}

}  // namespace starburst
