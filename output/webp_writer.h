// A lossless animated WebP of screen pages, made by libwebp's animation
// encoder: every frame with its time in whole milliseconds (each boundary
// rounded on its own), a loop for ever. The encoder keeps each frame's
// changed rectangle and merges frames that repeat the one before.
//
// The encoder gives the file only as a whole, at the end. It is written
// frame by frame from there, so a disk that fills up leaves the frames that
// fit as a complete file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "output/atomic_file.h"
#include "output/pixel_scale.h"
#include "output/recorder.h"

struct WebPAnimEncoder;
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
  bool AddFrame(const Page& page, const Palette& palette, MachineTime start,
                MachineTime end) override;
  // Ends the file and puts it in place; on a full disk what fit is put in
  // place as a complete file, and it returns false with the reason.
  bool Finish(std::string* error) override;

 private:
  bool Fail(const std::string& what);
  // Paints the picture's pixels in `rect` of the page.
  void Paint(const Page& page, const Palette& palette, int x0, int y0, int x1, int y1);

  AtomicFile file_;
  std::string path_;
  PixelScale scale_;
  WebPAnimEncoder* encoder_ = nullptr;
  std::unique_ptr<WebPPicture> picture_;
  std::unique_ptr<Page> canvas_;  // what the picture holds
  bool failed_ = false;
  std::string error_;
  int frames_ = 0;
  std::int64_t firstMs_ = 0, endMs_ = 0;
};

}  // namespace starburst
