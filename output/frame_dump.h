// Every frame the screen showed, as a folder of images for any video
// encoder: DIR/frame000001.png onwards (indexed colour, as the pages are),
// and DIR/frames.ffconcat, which lists them with each one's duration for
// ffmpeg's concat demuxer.
//
// Durations are whole microseconds (what the list can state), each frame
// boundary rounded on its own, so the error never adds up. Each file sets
// its time unit (an option line, for which ffmpeg wants `-safe 0`), and
// the last frame is named once more to mark the end.
//
// The list never names a frame this dump did not write. The folder is
// locked for the whole dump, so a second run on it is refused rather than
// mixing its frames in. An earlier dump stays whole until the first frame
// is due; then its list gives way to an empty one, and at the end a list
// naming the frames written takes its place, once every frame is on disk,
// with frames left from a longer earlier dump removed. A disk that fills up
// ends the dump with the frames that fit; if even the list does not fit,
// frames are removed from the end until it does.
#pragma once

#include <string>
#include <vector>

#include "output/atomic_file.h"
#include "output/pixel_scale.h"
#include "output/recorder.h"

namespace starburst {

inline constexpr char kFrameListName[] = "frames.ffconcat";

// DIR/frameNNNNNN.png, counting from 1.
std::string FramePath(const std::string& dir, int frame);
// Whether a file of this name in the dump's folder is one the dump writes:
// the list or a frame.
bool IsDumpName(const std::string& name);

class FrameDump final : public FrameWriter {
 public:
  // Before the run: DIR can hold the dump, the list and the frames can be
  // written there (see CheckPagesDirectory for `madeLater`).
  static bool Check(const std::string& dir, std::vector<std::string>* madeLater,
                    std::string* error);
  // Makes DIR if missing and takes its lock; another run's lock refuses it.
  bool Open(const std::string& dir, PixelScale scale, std::string* error);
  bool AddFrame(const Page& page, const Palette& palette, MachineTime start,
                MachineTime end) override;
  bool Finish(std::string* error) override;

 private:
  // The list naming the first `frames` frames, the last once more.
  std::string ListOf(int frames) const;
  // Puts `text` in place as the list; false with errno's reason.
  bool PlaceList(const std::string& text, std::string* error);
  // Removes frames `from` onwards, as far as they go.
  void RemoveFrames(int from) const;

  std::string dir_;
  PixelScale scale_;
  FolderLock lock_;
  bool listReplaced_ = false;  // the earlier dump's list has given way
  std::string list_;           // the concat list so far
  std::vector<std::size_t> entryEnds_;  // where each frame's entry ends in it
  std::string png_;
  int frames_ = 0;
  std::int64_t positionUs_ = 0;
  std::string stopped_;  // why the folder could take no more
  std::string error_;
};

}  // namespace starburst
