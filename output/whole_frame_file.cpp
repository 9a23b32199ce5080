/*
 * Gathers frames in memory and writes them in batches, so that the file can be cut back to a point
 * where a frame ends. Two states end a recording: failed_ keeps the first error and makes Finish
 * discard the file, while stopped_ marks a file that took no more and whose kept frames are still
 * put in place. Open comes first, EndFrames goes before the format's ending, and Finish is last.
 */
#include "output/whole_frame_file.h"

#include <cerrno>
#include <cstring>

namespace starburst {

bool WholeFrameFile::Open(const std::string& path, std::string* error) {
  failed_ = false;
  error_.clear();
  stopped_.clear();
  pending_.clear();
  kept_ = 0;
  frames_ = framesKept_ = 0;
  if (!CheckOutputFile(path, error) || !file_.Open(path, error)) return false;
  path_ = path;
  return true;
}

bool WholeFrameFile::ReadyForFrame() {
  if (failed_ || !stopped_.empty()) return false;
  if (!file_.IsOpen()) return Fail("not open");
  return true;
}

bool WholeFrameFile::Fail(const std::string& what) {
  if (!failed_) {
    failed_ = true;
    error_ = Shown(path_) + ": " + what;
  }
  return false;
}

bool WholeFrameFile::Flush() {
  if (!stopped_.empty()) return false;
  if (!file_.Write(pending_)) {
    // The disk is full or the file may grow no more: the recording stops
    // with the last frame that fit whole.
    stopped_ = std::strerror(errno);
    pending_.clear();
    // A pipe cannot be cut back: its reader has what was written.
    if (!file_.Truncate(kept_)) {
      return Fail(errno == ESPIPE ? stopped_ : std::string("cannot cut back: ") + std::strerror(errno));
    }
    return false;
  }
  pending_.clear();
  // Only a complete write moves the mark, so kept_ and framesKept_ describe the same frame
  // boundary for a later cut.
  kept_ = file_.Size();
  framesKept_ = frames_;
  return true;
}

bool WholeFrameFile::EndFrames() {
  if (!failed_ && frames_ == 0) Fail("no frame was shown");
  // The result can be ignored: a full disk shows in stopped_, and counts as a failure only if no
  // frame was kept.
  if (!failed_ && stopped_.empty()) Flush();
  if (!failed_ && framesKept_ == 0) Fail(stopped_);
  return !failed_;
}

bool WholeFrameFile::Append(std::string_view bytes) {
  if (failed_) return false;
  if (!file_.Write(bytes)) return Fail(std::strerror(errno));
  return true;
}

bool WholeFrameFile::WriteAt(std::size_t offset, std::string_view bytes) {
  if (failed_) return false;
  if (!file_.WriteAt(offset, bytes)) return Fail(std::strerror(errno));
  return true;
}

bool WholeFrameFile::Reserve(std::size_t n) {
  if (failed_) return false;
  if (file_.Write(std::string(n, '\0'))) return true;
  // Truncate may overwrite errno, and the caller needs the reason the write gave.
  const int code = errno;
  if (!file_.Truncate(kept_)) return Fail(std::strerror(errno));
  errno = code;
  return false;
}

bool WholeFrameFile::ReadAt(std::size_t offset, char* out, std::size_t n) {
  if (failed_) return false;
  if (!file_.ReadAt(offset, out, n)) return Fail(std::strerror(errno));
  return true;
}

bool WholeFrameFile::Move(std::size_t from, std::size_t to, std::size_t n) {
  if (failed_) return false;
  if (!file_.Move(from, to, n)) return Fail(std::strerror(errno));
  return true;
}

bool WholeFrameFile::CutBack(std::size_t size, int frames, const std::string& why) {
  if (failed_) return false;
  if (!file_.Truncate(size)) return Fail(std::strerror(errno));
  kept_ = size;
  framesKept_ = frames;
  // An earlier stop stays the reported reason.
  if (stopped_.empty()) stopped_ = why;
  return true;
}

bool WholeFrameFile::Finish(std::string* error) {
  if (failed_) {
    *error = error_;
    file_.Discard();
    return false;
  }
  if (!file_.Commit(error)) return false;
  // The file is already in place here, and false only reports the loss: with 100 frames flushed
  // and 20 more that did not fit, the message counts 100.
  if (!stopped_.empty()) {
    *error = Shown(path_) + ": " + stopped_ + "; the recording keeps its first " +
             std::to_string(framesKept_) + " frames";
    return false;
  }
  return true;
}

}  // namespace starburst
