// An animated GIF89a of screen pages, written frame by frame: a 16-colour
// global palette, a loop for ever, and in each frame only the rectangle that
// changed since the frame before.
#pragma once

#include <memory>
#include <string>

#include "machine/hardware/frontend.h"
#include "output/png_pages.h"
#include "output/recorder.h"
#include "output/whole_frame_file.h"

struct GifFileType;

namespace starburst {

class GifLzw;

// GIF delays are 16-bit counts of centiseconds.
inline constexpr int kLongestGifDelay = 65535;

class GifWriter {
 public:
  GifWriter();
  ~GifWriter();  // a file that was not finished is removed
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Opens a temporary file beside `path`, so that a path that cannot be
  // written is known before any frame is. Frames are enlarged by `scale`.
  bool Open(const std::string& path, PixelScale scale, std::string* error);

  // Appends a frame shown for `delayCs` centiseconds. The first frame's
  // palette becomes the global one. After a failure every later call fails
  // too and the first reason is kept for Finish.
  bool AddFrame(const Page& page, const Palette& palette, long long delayCs);

  // Ends the file and puts it in place. Fails when no frame was added. When
  // the disk filled up, the frames that fit are put in place as a complete
  // file, and it still returns false with the reason.
  bool Finish(std::string* error);
  void Discard();

 private:
  bool Start(const Palette& palette);
  bool PutFrame(int x0, int y0, int x1, int y1, const Page& page, const Palette* local,
                int delayCs);
  // Keeps the first reason, with giflib's where it has one.
  bool Fail(const std::string& what);
  static int Collect(GifFileType* gif, const unsigned char* bytes, int length);

  WholeFrameFile out_;  // pending: the bytes since the last whole frame
  PixelScale scale_;
  GifFileType* gif_ = nullptr;
  Palette global_{};
  Palette shownPalette_{};
  std::unique_ptr<Page> canvas_;  // what the GIF shows after the last frame
  std::unique_ptr<std::uint8_t[]> line_;  // the pixels of a page row in the frame
  std::unique_ptr<GifLzw> lzw_;
};

}  // namespace starburst
