#include "output/webp_writer.h"

#include <malloc.h>
#include <webp/encode.h>

#include <algorithm>

namespace starburst {
namespace {

// A frame's duration is 24 bits of milliseconds; longer frames are repeated.
constexpr std::int64_t kLongestDelayMs = (1 << 24) - 1;

void Put24(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v >> 16);
}

void Put32(std::string& out, std::uint32_t v) {
  Put24(out, v);
  out += static_cast<char>(v >> 24);
}

void Chunk(std::string& out, const char* type, const std::string& data) {
  out.append(type, 4);
  Put32(out, static_cast<std::uint32_t>(data.size()));
  out += data;
  if (data.size() % 2 != 0) out += '\0';
}

}  // namespace

WebpWriter::WebpWriter() = default;

WebpWriter::~WebpWriter() {
  if (picture_) WebPPictureFree(picture_.get());
  out_.Discard();
}

bool WebpWriter::Open(const std::string& path, PixelScale scale, std::string* error) {
  if (!out_.Open(path, error)) return false;
  scale_ = scale;
  // The encoder allocates and frees buffers of a few megabytes for every
  // frame; left to the defaults, each goes back to the system and returns as
  // fresh pages, which costs as much as the encoding.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  picture_ = std::make_unique<WebPPicture>();
  if (!WebPPictureInit(picture_.get())) {
    *error = path + ": this libwebp does not match the one the program was built with";
    out_.Discard();
    return false;
  }
  picture_->use_argb = 1;
  picture_->width = scale.Width();
  picture_->height = scale.Height();
  if (!WebPPictureAlloc(picture_.get())) {
    *error = path + ": cannot make the picture";
    out_.Discard();
    return false;
  }
  canvas_ = std::make_unique<Page>();
  return true;
}

void WebpWriter::Paint(const Page& page, PixelRect rect) {
  const int across = scale_.Across();
  const int stride = picture_->argb_stride;
  for (int y = rect.y0; y < rect.y1; ++y) {
    const std::uint8_t* source = page.Data() + y * kScreenColumns;
    std::uint32_t* row = picture_->argb + static_cast<std::ptrdiff_t>(scale_.FirstRow(y)) * stride;
    for (int x = rect.x0; x < rect.x1; ++x) {
      std::fill_n(row + x * across, across, argb_[source[x] & 0x0F]);
    }
    for (int repeat = 1; repeat < scale_.RowsOf(y); ++repeat) {
      std::copy_n(row + rect.x0 * across, (rect.x1 - rect.x0) * across,
                  row + repeat * stride + rect.x0 * across);
    }
  }
}

bool WebpWriter::PutFrame(int x0, int y0, int x1, int y1, std::int64_t delayMs) {
  // A frame starts at even coordinates.
  x0 &= ~1;
  y0 &= ~1;
  WebPPicture view;
  if (!WebPPictureView(picture_.get(), x0, y0, x1 - x0, y1 - y0, &view)) {
    return out_.Fail("cannot cut out a frame");
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) return out_.Fail("cannot set up the encoder");
  config.lossless = 1;
  config.exact = 1;
  // The least effort: the pictures are runs of sixteen colours, which the
  // lossless format's palette and back-references take in at any effort.
  config.method = 0;
  config.quality = 0;
  WebPMemoryWriter encoded;
  WebPMemoryWriterInit(&encoded);
  view.writer = WebPMemoryWrite;
  view.custom_ptr = &encoded;
  const bool ok = WebPEncode(&config, &view) != 0;
  WebPPictureFree(&view);
  // The encoder makes a whole still file: its first 12 bytes are the RIFF
  // header, the rest is the image's chunk.
  if (!ok || encoded.size < 20) {
    WebPMemoryWriterClear(&encoded);
    return out_.Fail("cannot encode a frame");
  }
  std::string frame;
  Put24(frame, static_cast<std::uint32_t>(x0 / 2));
  Put24(frame, static_cast<std::uint32_t>(y0 / 2));
  Put24(frame, static_cast<std::uint32_t>(x1 - x0 - 1));
  Put24(frame, static_cast<std::uint32_t>(y1 - y0 - 1));
  Put24(frame, static_cast<std::uint32_t>(delayMs));
  // Not blended: the frame replaces the pixels of its rectangle; and it
  // stays in place under the next one.
  frame += '\x02';
  frame.append(reinterpret_cast<const char*>(encoded.mem) + 12, encoded.size - 12);
  WebPMemoryWriterClear(&encoded);
  Chunk(out_.Pending(), "ANMF", frame);
  out_.CountFrame();
  return true;
}

bool WebpWriter::AddFrame(const Page& page, const Palette& palette, MachineTime start,
                          MachineTime end) {
  if (!out_.ReadyForFrame()) return false;
  const std::int64_t startMs = Milliseconds(start), endMs = Milliseconds(end);
  PixelRect rect = ChangedRect(page, *canvas_);
  if (out_.Frames() == 0) {
    // The palette never changes after the first frame.
    for (int i = 0; i < 16; ++i) {
      argb_[i] = 0xFF000000u | static_cast<std::uint32_t>(palette[i].r) << 16 |
                 static_cast<std::uint32_t>(palette[i].g) << 8 | palette[i].b;
    }
    rect = PixelRect{0, 0, kScreenColumns, kScreenRows};
    positionMs_ = startMs;
    std::string canvas;
    canvas += '\x02';  // an animation
    canvas.append(3, '\0');
    Put24(canvas, static_cast<std::uint32_t>(scale_.Width() - 1));
    Put24(canvas, static_cast<std::uint32_t>(scale_.Height() - 1));
    std::string loop;
    Put32(loop, 0xFF000000u);  // the background: black
    loop.append(2, '\0');      // a loop for ever
    std::string& pending = out_.Pending();
    pending = "RIFF";
    Put32(pending, 0);  // the size, set when the file ends
    pending += "WEBP";
    Chunk(pending, "VP8X", canvas);
    Chunk(pending, "ANIM", loop);
  }
  const std::int64_t delay = std::max<std::int64_t>(0, endMs - positionMs_);
  positionMs_ += delay;
  if (rect.Empty()) rect = PixelRect{0, 0, 1, 1};  // one pixel, as it is, carries the delay
  Paint(page, rect);
  *canvas_ = page;
  const int across = scale_.Across();
  const std::int64_t first = std::min(delay, kLongestDelayMs);
  if (!PutFrame(rect.x0 * across, scale_.FirstRow(rect.y0), rect.x1 * across,
                scale_.FirstRow(rect.y1), first)) {
    return false;
  }
  for (std::int64_t rest = delay - first; rest > 0; rest -= kLongestDelayMs) {
    if (!PutFrame(0, 0, 1, 1, std::min(rest, kLongestDelayMs))) return false;
  }
  return out_.Flush();
}

bool WebpWriter::Finish(std::string* error) {
  // The RIFF header's size goes where room was kept for it.
  if (out_.EndFrames()) {
    std::string size;
    Put32(size, static_cast<std::uint32_t>(out_.Kept() - 8));
    out_.WriteAt(4, size);
  }
  return out_.Finish(error);
}

}  // namespace starburst
