// A recording's file that always ends on a whole frame. A frame's bytes
// gather in Pending() and go to the file together at Flush; when the disk
// fills up (or the file may grow no more), the recording stops and the file
// is cut back to the last whole frame, so that what fit can still be ended
// and put in place as a complete file. Each format writes its own bytes; the
// file keeps the count of frames, the first reason for a failure, and what
// the end of the run reports.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "output/atomic_file.h"

namespace starburst {

class WholeFrameFile {
 public:
  // Checks `path` and opens a temporary file beside it (or the descriptor it
  // names), with no frame yet. On failure returns false and sets the reason.
  bool Open(const std::string& path, std::string* error);

  // Whether another frame may be written: false once a failure or a full
  // disk stopped the recording, and a failure when the file was never opened.
  bool ReadyForFrame();
  // The disk filled up: later frames are dropped.
  bool Stopped() const { return !stopped_.empty(); }

  // The bytes not yet written: the frames since the last Flush.
  std::string& Pending() { return pending_; }
  // One more frame stands in Pending().
  void CountFrame() { ++frames_; }
  int Frames() const { return frames_; }

  // Writes what is pending. A frame that does not fit whole stops the
  // recording, and the file is cut back to the last whole frame.
  bool Flush();
  // Keeps the first reason, as "<path>: <what>"; always false.
  bool Fail(const std::string& what);

  // The frames are over: a recording with no frame fails, what is pending
  // is written, and one whose first frame did not fit fails with the reason.
  // True when the format may now end the file.
  bool EndFrames();
  int FramesKept() const { return framesKept_; }
  // The file's size after the last whole frame.
  std::size_t Kept() const { return kept_; }
  // The format's ending: appended, or written over bytes already there (a
  // count the file's start keeps room for). A failure is kept with errno's
  // reason; after one, nothing more is written.
  bool Append(std::string_view bytes);
  bool WriteAt(std::size_t offset, std::string_view bytes);

  // For an ending that goes before the frames: whether the file can be read
  // back, and room for `n` more bytes at its end, to be written over. With
  // no room (errno says why) the file stays as it was, and nothing fails.
  bool ReadsBack() const { return file_.ReadsBack(); }
  bool Reserve(std::size_t n);
  bool ReadAt(std::size_t offset, char* out, std::size_t n);
  // Moves `n` bytes to a later place within the file; a failure is kept.
  bool Move(std::size_t from, std::size_t to, std::size_t n);
  // The ending found no room: the file keeps its first `frames` frames,
  // which end at `size`, and Finish reports it with `why`.
  bool CutBack(std::size_t size, int frames, const std::string& why);

  // Puts the file in place, or removes it after a failure and gives the
  // reason. A recording the full disk stopped is put in place with the
  // frames that fit, and returns false with a reason that counts them.
  bool Finish(std::string* error);
  // Removes the file, unless it was put in place.
  void Discard() { file_.Discard(); }

 private:
  AtomicFile file_;
  std::string path_;
  bool failed_ = false;
  std::string error_;
  std::string stopped_;   // why the file could take no more
  std::string pending_;   // written at the next Flush
  std::size_t kept_ = 0;  // the file's size after the last whole frame
  int frames_ = 0;
  int framesKept_ = 0;
};

}  // namespace starburst
