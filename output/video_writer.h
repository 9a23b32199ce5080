// A video for sites, chats and phones: H.264 in MP4 or VP9 in WebM, in
// 4:2:0 colour (one colour sample for 2 x 2 pixels), through FFmpeg's
// libraries. Each frame keeps its true time: the stream counts in the
// machine's own ticks where the container can (MP4), else each boundary is
// rounded on its own (WebM's milliseconds). A picture that repeats the one
// before only makes that frame longer.
#pragma once

#include <memory>
#include <string>

#include "output/atomic_file.h"
#include "output/pixel_scale.h"
#include "output/recorder.h"
#include "output/recordings.h"

namespace starburst {

enum class VideoCodec { kH264, kVp9 };

class VideoWriter final : public FrameWriter {
 public:
  VideoWriter();
  ~VideoWriter() override;

  // Checks `path`, opens it under a temporary name and starts the stream at
  // `scale` (enlarged; 3 or more). On failure returns false with the reason.
  bool Open(const std::string& path, VideoCodec codec, PixelScale scale, std::string* error);
  bool AddFrame(const Page& page, const Palette& palette, MachineTime start,
                MachineTime end) override;
  // Ends the stream and puts the file in place; a failure on the way (a
  // full disk) removes it, since a video cut short has no index to play.
  bool Finish(std::string* error) override;

  // The file the muxer writes, and where it writes next.
  struct Sink {
    AtomicFile file;
    std::size_t at = 0;
  };

 private:
  struct Codec;  // FFmpeg's state
  // Encodes the held picture for [heldStart_, heldEnd_).
  bool EncodeHeld();
  bool Drain();
  bool Fail(const std::string& what);

  std::unique_ptr<Codec> av_;
  Sink sink_;
  std::string path_;
  PixelScale scale_;
  std::unique_ptr<Page> held_;  // the picture not yet encoded
  Palette heldPalette_{};
  MachineTime heldStart_ = 0, heldEnd_ = 0;
  bool failed_ = false;
  std::string error_;
};

}  // namespace starburst
