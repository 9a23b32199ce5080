#include "output/apng_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output/png_chunks.h"
#include "output/nibble_rows.h"

namespace starburst {
namespace {

constexpr PixelRect kWholeScreen{0, 0, kScreenColumns, kScreenRows};
// A delay's numerator is 16 bits; longer frames are repeated.
constexpr std::int64_t kLongestDelayMs = 65535;

// The animation control: the number of frames, and 0 plays for ever.
std::string AnimationControl(int frames) {
  std::string data;
  Put32(data, static_cast<std::uint32_t>(frames));
  Put32(data, 0);
  return ChunkBytes("acTL", data);
}

}  // namespace

ApngWriter::ApngWriter() = default;

ApngWriter::~ApngWriter() {
  if (zipReady_) deflateEnd(&zip_);
  out_.Discard();
}

bool ApngWriter::Open(const std::string& path, PixelScale scale, std::string* error) {
  if (!out_.Open(path, error)) return false;
  scale_ = scale;
  canvas_ = std::make_unique<Page>();
  // The pages are runs of one colour with sparse dots, and an enlarged row
  // repeats as zeros after the Up filter: run-length matching alone does as
  // well as zlib's thorough levels in a fraction of the time.
  if (deflateInit2(&zip_, 6, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) {
    *error = path + ": cannot start the compressor";
    out_.Discard();
    return false;
  }
  zipReady_ = true;
  return true;
}

void ApngWriter::Chunk(const char* type, const std::string& data) {
  AppendChunk(out_.Pending(), type, data);
}

bool ApngWriter::Start(const Palette& palette) {
  std::string& pending = out_.Pending();
  pending.assign(kPngSignature, 8);
  Chunk("IHDR", IndexedHeader(scale_.Width(), scale_.Height()));
  framesAt_ = pending.size();
  pending += AnimationControl(0);  // counted when the file ends
  pending += PaletteChunk(palette);
  imageAt_ = pending.size();
  return true;
}

bool ApngWriter::Zip(const Page& page, PixelRect rect) {
  const int across = scale_.Across();
  const int width = (rect.x1 - rect.x0) * across;
  const int height = scale_.FirstRow(rect.y1) - scale_.FirstRow(rect.y0);
  // Each row: its filter byte, then its pixels.
  const std::size_t stride = static_cast<std::size_t>(width + 1) / 2;
  zipped_.clear();
  if (scale_.fourThirds >= 2) {
    // Most rows repeat the one above, which the row coder states as a copy
    // without reading it again.
    raw_.resize(stride + 1);
    raw_[0] = '\0';
    ZipRows(page, rect, scale_, reinterpret_cast<std::uint8_t*>(raw_.data()), rows_, &zipped_);
    return true;
  }
  raw_.resize((stride + 1) * static_cast<std::size_t>(height));
  std::size_t at = 0;
  for (int y = rect.y0; y < rect.y1; ++y) {
    raw_[at] = '\0';
    PackNibbles(page.Data() + y * kScreenColumns + rect.x0, across, width,
                reinterpret_cast<std::uint8_t*>(raw_.data() + at + 1));
    at += stride + 1;
    // A row that repeats the one above is all zeros under the Up filter.
    for (int repeat = scale_.RowsOf(y) - 1; repeat > 0; --repeat) {
      raw_[at] = '\x02';
      std::memset(raw_.data() + at + 1, 0, stride);
      at += stride + 1;
    }
  }
  deflateReset(&zip_);
  zipped_.resize(deflateBound(&zip_, static_cast<uLong>(raw_.size())));
  zip_.next_in = reinterpret_cast<Bytef*>(raw_.data());
  zip_.avail_in = static_cast<uInt>(raw_.size());
  zip_.next_out = reinterpret_cast<Bytef*>(zipped_.data());
  zip_.avail_out = static_cast<uInt>(zipped_.size());
  if (deflate(&zip_, Z_FINISH) != Z_STREAM_END) return out_.Fail("cannot compress a frame");
  zipped_.resize(zipped_.size() - zip_.avail_out);
  return true;
}

bool ApngWriter::PutFrame(const Page& page, PixelRect rect, int delayMs) {
  const int across = scale_.Across();
  const int width = (rect.x1 - rect.x0) * across;
  const int top = scale_.FirstRow(rect.y0), height = scale_.FirstRow(rect.y1) - top;
  std::string control;
  Put32(control, sequence_++);
  Put32(control, static_cast<std::uint32_t>(width));
  Put32(control, static_cast<std::uint32_t>(height));
  Put32(control, static_cast<std::uint32_t>(rect.x0 * across));
  Put32(control, static_cast<std::uint32_t>(top));
  Put16(control, static_cast<std::uint32_t>(delayMs));
  Put16(control, 1000);
  control += '\0';  // the frame stays in place under the next one,
  control += '\0';  // which replaces the pixels of its rectangle
  Chunk("fcTL", control);
  if (!Zip(page, rect)) return false;
  if (out_.Frames() == 0 && !FinalImage()) {
    Chunk("IDAT", zipped_);
  } else {
    std::string data;
    Put32(data, sequence_++);
    data += zipped_;
    Chunk("fdAT", data);
  }
  out_.CountFrame();
  return true;
}

bool ApngWriter::AddFrame(const Page& page, const Palette& palette, MachineTime start,
                          MachineTime end) {
  if (!out_.ReadyForFrame()) return false;
  const std::int64_t startMs = Milliseconds(start), endMs = Milliseconds(end);
  if (out_.Frames() == 0) {
    if (!Start(palette)) return false;
    positionMs_ = startMs;
  }
  std::int64_t delay = std::max<std::int64_t>(0, endMs - positionMs_);
  positionMs_ += delay;
  // The first frame is the whole picture; the palette never changes after it.
  PixelRect rect = out_.Frames() == 0 ? kWholeScreen : ChangedRect(page, *canvas_);
  if (rect.Empty()) {
    rect = PixelRect{0, 0, 1, 1};  // one pixel, as it is, carries the delay
  } else {
    // The rows that changed, across the whole width: ffmpeg's decoder places
    // a frame that starts right of the left edge wrongly, and whole rows cost
    // 0.3% more at 320 x 200 and 3% at --scale 3, their unchanged runs
    // compressing to almost nothing.
    rect.x0 = 0;
    rect.x1 = kScreenColumns;
  }
  const int first = static_cast<int>(std::min(delay, kLongestDelayMs));
  if (!PutFrame(page, rect, first)) return false;
  for (std::int64_t rest = delay - first; rest > 0; rest -= kLongestDelayMs) {
    if (!PutFrame(page, PixelRect{0, 0, 1, 1}, static_cast<int>(std::min(rest, kLongestDelayMs)))) {
      return false;
    }
  }
  if (!out_.Flush()) return false;
  *canvas_ = page;
  return true;
}

bool ApngWriter::PutImage() {
  if (!Zip(*canvas_, kWholeScreen)) return false;
  const std::string image = ChunkBytes("IDAT", zipped_);
  const std::string end = ChunkBytes("IEND", "");
  const std::size_t room = image.size() + end.size();
  for (std::size_t leaveOut = room; !out_.Reserve(room); leaveOut *= 2) {
    const int code = errno;
    if (code != ENOSPC && code != EDQUOT && code != EFBIG) return out_.Fail(std::strerror(code));
    if (!LeaveOutLastFrames(leaveOut, std::strerror(code))) return false;
  }
  // The frames move up by the image's size, into the room just made.
  const std::size_t framesEnd = out_.Kept();
  return out_.Move(imageAt_, imageAt_ + image.size(), framesEnd - imageAt_) &&
         out_.WriteAt(imageAt_, image) && out_.WriteAt(framesEnd + image.size(), end) &&
         out_.WriteAt(framesAt_, AnimationControl(out_.FramesKept()));
}

bool ApngWriter::LeaveOutLastFrames(std::size_t room, const std::string& why) {
  // The last frame control at least `room` bytes before the end, after the
  // first frame, found by walking the chunks.
  const std::size_t end = out_.Kept();
  std::size_t cutAt = 0;
  int keep = 0, frames = 0;
  for (std::size_t at = imageAt_; at < end && at + room <= end;) {
    char head[8];
    if (!out_.ReadAt(at, head, sizeof head)) return false;
    const auto byte = [&](int i) { return std::uint32_t(static_cast<unsigned char>(head[i])); };
    const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (std::memcmp(head + 4, "fcTL", 4) == 0) {
      if (frames > 0) {
        cutAt = at;
        keep = frames;
      }
      ++frames;
    }
    at += 12 + std::size_t{length};
  }
  if (keep == 0) return out_.Fail(why);
  return out_.CutBack(cutAt, keep, why);
}

bool ApngWriter::Finish(std::string* error) {
  if (out_.EndFrames()) {
    if (FinalImage()) {
      PutImage();
    } else if (out_.WriteAt(framesAt_, AnimationControl(out_.FramesKept()))) {
      // The end chunk goes in the room the cut-back frame left.
      out_.Append(ChunkBytes("IEND", ""));
    }
  }
  return out_.Finish(error);
}

}  // namespace starburst
