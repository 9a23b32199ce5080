#include "output/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "machine/hardware/changed_rect.h"

namespace starburst {
namespace {

std::uint32_t Get32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

}  // namespace

WebpWriter::WebpWriter() = default;

WebpWriter::~WebpWriter() {
  if (encoder_ != nullptr) WebPAnimEncoderDelete(encoder_);
  if (picture_) WebPPictureFree(picture_.get());
  file_.Discard();
}

bool WebpWriter::Open(const std::string& path, PixelScale scale, std::string* error) {
  if (!CheckOutputFile(path, error) || !file_.Open(path, error)) return false;
  path_ = path;
  scale_ = scale;
  WebPAnimEncoderOptions options;
  picture_ = std::make_unique<WebPPicture>();
  if (!WebPAnimEncoderOptionsInit(&options) || !WebPPictureInit(picture_.get())) {
    *error = path + ": this libwebp does not match the one the program was built with";
    return false;
  }
  options.anim_params.loop_count = 0;  // for ever
  // The screen only ever changes by what the frame before did not show,
  // so key frames would only make the file larger.
  options.kmin = 0;
  options.kmax = 0;
  encoder_ = WebPAnimEncoderNew(scale.Width(), scale.Height(), &options);
  picture_->use_argb = 1;
  picture_->width = scale.Width();
  picture_->height = scale.Height();
  if (encoder_ == nullptr || !WebPPictureAlloc(picture_.get())) {
    *error = path + ": cannot start the encoder";
    return false;
  }
  canvas_ = std::make_unique<Page>();
  return true;
}

bool WebpWriter::Fail(const std::string& what) {
  if (!failed_) {
    failed_ = true;
    error_ = path_ + ": " + what;
  }
  return false;
}

void WebpWriter::Paint(const Page& page, const Palette& palette, int x0, int y0, int x1,
                       int y1) {
  std::uint32_t argb[16];
  for (int i = 0; i < 16; ++i) {
    argb[i] = 0xFF000000u | static_cast<std::uint32_t>(palette[i].r) << 16 |
              static_cast<std::uint32_t>(palette[i].g) << 8 | palette[i].b;
  }
  const int across = scale_.Across();
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* source = page.Data() + y * kScreenColumns;
    const int top = scale_.FirstRow(y);
    std::uint32_t* row = picture_->argb + static_cast<std::ptrdiff_t>(top) * picture_->argb_stride;
    for (int x = x0; x < x1; ++x) {
      std::fill_n(row + x * across, across, argb[source[x] & 0x0F]);
    }
    for (int repeat = 1; repeat < scale_.RowsOf(y); ++repeat) {
      std::copy_n(row + x0 * across, (x1 - x0) * across, row + repeat * picture_->argb_stride +
                                                              x0 * across);
    }
  }
}

bool WebpWriter::AddFrame(const Page& page, const Palette& palette, MachineTime start,
                          MachineTime end) {
  if (failed_) return false;
  if (encoder_ == nullptr) return Fail("not open");
  const std::int64_t startMs = Milliseconds(start);
  if (frames_ == 0) {
    firstMs_ = startMs;
    Paint(page, palette, 0, 0, kScreenColumns, kScreenRows);
  } else {
    // The palette never changes after the first frame.
    const PixelRect rect = ChangedRect(page, *canvas_);
    if (!rect.Empty()) Paint(page, palette, rect.x0, rect.y0, rect.x1, rect.y1);
  }
  *canvas_ = page;
  WebPConfig config;
  if (!WebPConfigInit(&config)) return Fail("cannot set up the encoder");
  config.lossless = 1;
  // The least effort: the pictures are runs of sixteen colours, which the
  // lossless format's palette and back-references take in at any effort.
  config.method = 0;
  config.quality = 0;
  if (!WebPAnimEncoderAdd(encoder_, picture_.get(), static_cast<int>(startMs - firstMs_),
                          &config)) {
    return Fail(std::string("cannot encode a frame (") + WebPAnimEncoderGetError(encoder_) + ")");
  }
  ++frames_;
  endMs_ = std::max(endMs_, Milliseconds(end));
  return true;
}

bool WebpWriter::Finish(std::string* error) {
  if (!failed_ && frames_ == 0) Fail("no frame was shown");
  WebPData data;
  WebPDataInit(&data);
  if (!failed_ && (!WebPAnimEncoderAdd(encoder_, nullptr, static_cast<int>(endMs_ - firstMs_),
                                       nullptr) ||
                   !WebPAnimEncoderAssemble(encoder_, &data))) {
    Fail(std::string("cannot encode the animation (") + WebPAnimEncoderGetError(encoder_) + ")");
  }
  // The file: a RIFF header, the canvas and loop chunks, then one chunk for
  // each frame. It is written chunk by chunk; when the disk fills up, the
  // frames that fit stay and the header's size is made to match.
  std::string stopped;
  int kept = 0;
  if (!failed_) {
    const std::uint8_t* bytes = data.bytes;
    std::size_t at = 12, keptSize = 0;
    bool anyFrame = false;
    while (at + 8 <= data.size) {
      std::size_t next = at + 8 + ((Get32(bytes + at + 4) + 1) & ~1u);
      next = std::min(next, data.size);
      const bool frame = std::memcmp(bytes + at, "ANMF", 4) == 0;
      // The header and everything before the first frame go as one piece.
      if (frame && !anyFrame) {
        anyFrame = true;
        if (!file_.Write(std::string_view(reinterpret_cast<const char*>(bytes), at))) break;
        keptSize = at;
      }
      if (anyFrame) {
        if (!file_.Write(std::string_view(reinterpret_cast<const char*>(bytes + at), next - at))) {
          break;
        }
        keptSize = next;
        ++kept;
      }
      at = next;
    }
    if (!anyFrame && file_.Write(std::string_view(reinterpret_cast<const char*>(bytes), data.size))) {
      keptSize = data.size;
      kept = 1;
    }
    if (keptSize < data.size) {
      stopped = std::strerror(errno);
      if (kept == 0) {
        Fail(stopped);
      } else if (!file_.Truncate(keptSize) ||
                 !file_.WriteAt(4, Le32(static_cast<std::uint32_t>(keptSize - 8)))) {
        Fail(std::string("cannot cut back: ") + std::strerror(errno));
      }
    }
  }
  WebPDataClear(&data);
  if (failed_) {
    *error = error_;
    file_.Discard();
    return false;
  }
  if (!file_.Commit(error)) return false;
  if (!stopped.empty()) {
    *error = path_ + ": " + stopped + "; the recording keeps its first " + std::to_string(kept) +
             " frames";
    return false;
  }
  return true;
}

}  // namespace starburst
