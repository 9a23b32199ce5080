// Every frame the screen showed, as a folder of images for any video
// encoder: DIR/frame000001.png onwards (indexed colour, as the pages are),
// and DIR/frames.ffconcat, which lists them with each one's duration for
// ffmpeg's concat demuxer.
//
// Durations are whole microseconds (what the list can state), each frame
// boundary rounded on its own, so the error never adds up. Each file sets
// its time unit (an option line, for which ffmpeg wants `-safe 0`), and
// the last frame is named once more to mark the end. The list is
// written last, under a temporary name, once every frame it names is on
// disk; a disk that fills up ends the dump with the frames that fit.
#pragma once

#include <string>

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
  // Creates DIR if missing and checks that the list and the frames can be
  // written there.
  bool Open(const std::string& dir, PixelScale scale, std::string* error);
  bool AddFrame(const Page& page, const Palette& palette, MachineTime start,
                MachineTime end) override;
  bool Finish(std::string* error) override;

 private:
  std::string dir_;
  PixelScale scale_;
  std::string list_;  // the concat list so far
  std::string png_;
  int frames_ = 0;
  std::int64_t positionUs_ = 0;
  std::string stopped_;  // why the folder could take no more
  std::string error_;
};

}  // namespace starburst
