// An animated PNG of screen pages, written frame by frame: 4-bit indexed
// colour in the 16-colour palette, a loop for ever, every frame with its
// time in whole milliseconds, and in each frame only the rows that changed
// since the frame before. The final page is the file's own image, outside
// the animation, which is what a viewer without animated PNG (and a
// thumbnail) shows: it is known only at the end, so it is put in before the
// frames then, which move up to make room for it.
//
// Delays are whole milliseconds (a denominator of 1000), each frame boundary
// rounded on its own: browsers take a delay in whole milliseconds and cut off
// any fraction, so 1/60 s stated exactly would play as 16 ms, and the run
// would come out 4% short.
#pragma once

#include <zlib.h>

#include <memory>
#include <string>

#include "machine/hardware/changed_rect.h"
#include "output/pixel_scale.h"
#include "output/recorder.h"
#include "output/row_deflate.h"
#include "output/whole_frame_file.h"

namespace starburst {

class ApngWriter final : public FrameWriter {
 public:
  ApngWriter();
  ~ApngWriter() override;  // a file that was not finished is removed
  ApngWriter(const ApngWriter&) = delete;
  ApngWriter& operator=(const ApngWriter&) = delete;

  // Opens a temporary file beside `path`, so that a path that cannot be
  // written is known before any frame is.
  bool Open(const std::string& path, PixelScale scale, std::string* error);

  // The palette of the first frame is the file's. When the disk fills up,
  // the recording stops with the last frame that fit whole.
  bool AddFrame(const Page& page, const Palette& palette, MachineTime start,
                MachineTime end) override;

  // Ends the file and puts it in place; on a full disk what fit is put in
  // place as a complete file, and it returns false with the reason.
  bool Finish(std::string* error) override;

 private:
  bool Start(const Palette& palette);
  // Codes `rect` of `page` into zipped_.
  bool Zip(const Page& page, PixelRect rect);
  bool PutFrame(const Page& page, PixelRect rect, int delayMs);
  // The final page as the file's image before the frames, and the end.
  bool PutImage();
  // Leaves out the last frames, at least `room` bytes of them, for a disk
  // too full for the image: the file keeps at least its first frame.
  bool LeaveOutLastFrames(std::size_t room, const std::string& why);
  void Chunk(const char* type, const std::string& data);

  WholeFrameFile out_;
  PixelScale scale_;
  z_stream zip_{};
  bool zipReady_ = false;
  std::size_t framesAt_ = 0;  // where the frame count is written
  std::size_t imageAt_ = 0;   // where the image goes, before the first frame
  // Whether the final page becomes the image: where the file cannot be read
  // back (a descriptor open only for writing), the first frame is the image,
  // as a plain PNG's viewer then shows it.
  bool FinalImage() const { return out_.ReadsBack(); }
  std::uint32_t sequence_ = 0;
  std::int64_t positionMs_ = 0;  // where the next frame starts
  std::unique_ptr<Page> canvas_;  // what the file shows after the last frame kept
  RowDeflate rows_;
  std::string raw_, zipped_;
};

}  // namespace starburst
