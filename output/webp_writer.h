// A lossless animated WebP of screen pages, written frame by frame: each
// frame is the rectangle that changed since the frame before, encoded by
// libwebp's lossless encoder and placed over the frame before; its time is
// whole milliseconds, each boundary rounded on its own; it loops for ever.
//
// The container is written here rather than by libwebp's animation encoder,
// which hands out the file only as a whole at the end and compares whole
// canvases for every frame: written as it goes, the file costs no more memory
// in an hour than in a second, and a disk that fills up leaves the frames
// that fit as a complete file.
#pragma once

#include <memory>
#include <string>

#include "machine/hardware/changed_rect.h"
#include "output/pixel_scale.h"
#include "output/recorder.h"
#include "output/whole_frame_file.h"

struct WebPPicture;

namespace starburst {

class WebpWriter final : public FrameWriter {
 public:
  WebpWriter();
  ~WebpWriter() override;  // a file that was not finished is removed
  WebpWriter(const WebpWriter&) = delete;
  WebpWriter& operator=(const WebpWriter&) = delete;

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
  // Paints the page pixels in `rect` into the picture, enlarged.
  void Paint(const Page& page, PixelRect rect);
  // One frame: the picture's pixels in image rows and columns [x0, x1) x
  // [y0, y1), shown for `delayMs`.
  bool PutFrame(int x0, int y0, int x1, int y1, std::int64_t delayMs);

  WholeFrameFile out_;
  PixelScale scale_;
  std::unique_ptr<WebPPicture> picture_;  // what the file shows after the last frame
  std::unique_ptr<Page> canvas_;          // the same, as a page
  std::uint32_t argb_[16] = {};
  std::int64_t positionMs_ = 0;  // where the next frame starts
};

}  // namespace starburst
