#include "output/frame_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "output/folders.h"
#include "output/png_pages.h"

namespace starburst {
namespace {

std::int64_t Microseconds(MachineTime t) {
  return (t * 1000000 + kTicksPerSecond / 2) / kTicksPerSecond;
}

constexpr char kListHeader[] = "ffconcat version 1.0\n";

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

bool FrameDump::Check(const std::string& dir, std::vector<std::string>* madeLater,
                      std::string* error) {
  const std::size_t before = madeLater->size();
  if (!CheckFolderToMake(dir, madeLater, error) ||
      !CheckOutputFile(dir + "/" + kFrameListName, error, *madeLater) ||
      !CheckOutputFile(FramePath(dir, 1), error, *madeLater)) {
    return false;
  }
  // A folder that another run holds refuses this one before anything else
  // of the run is made; Open takes the lock for good.
  FolderLock lock;
  return madeLater->size() > before || lock.Take(dir, FolderLock::Wait::kTry, error);
}

bool FrameDump::Open(const std::string& dir, PixelScale scale, std::string* error) {
  if (!MakeFolder(dir, error) || !lock_.Take(dir, FolderLock::Wait::kTry, error) ||
      !CheckOutputFile(dir + "/" + kFrameListName, error) ||
      !CheckOutputFile(FramePath(dir, 1), error)) {
    return false;
  }
  dir_ = dir;
  scale_ = scale;
  list_ = kListHeader;
  return true;
}

bool FrameDump::AddFrame(const Page& page, const Palette& palette, MachineTime start,
                         MachineTime end) {
  if (!stopped_.empty() || !error_.empty()) return false;
  // The earlier dump's list goes before any of its frames is replaced.
  if (!listReplaced_) {
    std::string why;
    if (!PlaceList(list_, &why)) {
      error_ = why;
      return false;
    }
    listReplaced_ = true;
  }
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
  entryEnds_.push_back(list_.size());
  positionUs_ = endUs;
  return true;
}

std::string FrameDump::ListOf(int frames) const {
  if (frames == 0) return kListHeader;
  // The last frame once more, without a duration: the concat demuxer keeps
  // only the starts of frames, so the end of the last one needs a frame.
  // ffmpeg 5.1 takes no other form: an image lasts one unit of its time base
  // whatever the entry's duration or outpoint says, the demuxer misplaces an
  // entry whose frame rate (and so time base) differs from the first's, and
  // a transcode gives the last frame a length it guesses from the rate.
  return list_.substr(0, entryEnds_[static_cast<std::size_t>(frames) - 1]) + Entry(frames);
}

bool FrameDump::PlaceList(const std::string& text, std::string* error) {
  AtomicFile list;
  const std::string path = dir_ + "/" + kFrameListName;
  if (!list.Open(path, error)) return false;
  if (!list.Write(text)) {
    const int code = errno;
    *error = Reason(path, code);
    errno = code;
    return false;
  }
  return list.Commit(error);
}

void FrameDump::RemoveFrames(int from) const {
  for (int k = from; unlink(FramePath(dir_, k).c_str()) == 0; ++k) {
  }
}

bool FrameDump::Finish(std::string* error) {
  if (!listReplaced_) {
    // No frame came: the earlier dump, if any, is as it was.
    *error = !error_.empty()
                 ? error_
                 : Shown(dir_) + ": " +
                       (stopped_.empty() ? std::string("no frame was shown") : stopped_);
    return false;
  }
  // Frames left from an earlier, longer dump would only mislead.
  RemoveFrames(frames_ + 1);
  std::string why;
  int kept = frames_;
  bool placed = false;
  if (lock_.SyncAll(&why)) {
    // A list that does not fit leaves room when the last frames go.
    for (;;) {
      errno = 0;
      placed = PlaceList(ListOf(kept), &why);
      const int code = errno;
      if (placed || kept == 0 || (code != ENOSPC && code != EDQUOT && code != EFBIG)) break;
      const int keep = kept / 2;
      RemoveFrames(keep + 1);
      kept = keep;
    }
  }
  if (!placed) {
    // The empty list stays, naming no frame, and so none stays either.
    RemoveFrames(1);
    *error = why + "; the frames are removed";
    return false;
  }
  if (!error_.empty() || !stopped_.empty() || kept < frames_) {
    *error = !error_.empty()     ? error_
             : !stopped_.empty() ? Shown(dir_) + ": " + stopped_
                                 : why;
    *error += "; the dump keeps its first " + std::to_string(kept) + " frames";
    return false;
  }
  return true;
}

}  // namespace starburst
