#include "output/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

namespace starburst {
namespace {

// The stream counts in the machine's ticks, so MP4 keeps every frame's time
// exactly.
constexpr AVRational kTickBase{1, static_cast<int>(kTicksPerSecond)};
constexpr int kAvioBufferSize = 1 << 16;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// A colour's Y, Cb and Cr in studio range (BT.601, as the stream is tagged),
// the two colour components 256 times larger, for the mean of four.
struct Ycc {
  std::uint8_t y;
  int cb256, cr256;
};

std::array<Ycc, 16> YccOf(const Palette& palette) {
  std::array<Ycc, 16> out{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const double r = palette[i].r, g = palette[i].g, b = palette[i].b;
    const double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
    const double cb = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
    const double cr = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
    out[i] = {static_cast<std::uint8_t>(y + 0.5), static_cast<int>(cb * 256 + 0.5),
              static_cast<int>(cr * 256 + 0.5)};
  }
  return out;
}

}  // namespace

struct VideoWriter::Codec {
  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AVIOContext* io = nullptr;
  // Each frame's end by its start: the encoder hands packets on in its own
  // order and does not keep their lengths.
  std::map<std::int64_t, std::int64_t> ends;
  std::vector<std::uint8_t> rowIndex;  // one picture row of colour numbers

  ~Codec() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (format != nullptr) avformat_free_context(format);
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};

namespace {

// The muxer writes through the temporary file: appending, or over what it
// wrote before (the sizes and the index it completes at the end).
#if LIBAVFORMAT_VERSION_MAJOR < 61
int WriteBytes(void* opaque, std::uint8_t* buffer, int size)
#else
int WriteBytes(void* opaque, const std::uint8_t* buffer, int size)
#endif
{
  auto& [file, at] = *static_cast<VideoWriter::Sink*>(opaque);
  std::string_view bytes(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
  const std::size_t over = std::min(bytes.size(), file.Size() > at ? file.Size() - at : 0);
  if (over > 0 && !file.WriteAt(at, bytes.substr(0, over))) return AVERROR(errno != 0 ? errno : EIO);
  if (over < bytes.size()) {
    if (at + over != file.Size()) return AVERROR(EINVAL);  // no gaps
    if (!file.Write(bytes.substr(over))) return AVERROR(errno != 0 ? errno : EIO);
  }
  at += bytes.size();
  return size;
}

std::int64_t SeekBytes(void* opaque, std::int64_t offset, int whence) {
  auto& [file, at] = *static_cast<VideoWriter::Sink*>(opaque);
  const auto size = static_cast<std::int64_t>(file.Size());
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += static_cast<std::int64_t>(at); break;
    case SEEK_END: offset += size; break;
    default: return AVERROR(EINVAL);
  }
  if (offset < 0 || offset > size) return AVERROR(EINVAL);
  at = static_cast<std::size_t>(offset);
  return offset;
}

}  // namespace

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() {
  av_.reset();
  sink_.file.Discard();
}

bool VideoWriter::Fail(const std::string& what) {
  if (!failed_) {
    failed_ = true;
    error_ = path_ + ": " + what;
  }
  return false;
}

bool VideoWriter::Open(const std::string& path, VideoCodec codec, PixelScale scale,
                       std::string* error) {
  path_ = path;
  scale_ = scale;
  if (!CheckOutputFile(path, error) || !sink_.file.Open(path, error)) return false;
  av_log_set_level(AV_LOG_ERROR);
  av_ = std::make_unique<Codec>();
  Codec& av = *av_;
  auto fail = [&](const std::string& what) {
    *error = path + ": " + what;
    av_.reset();
    sink_.file.Discard();
    return false;
  };
  const bool h264 = codec == VideoCodec::kH264;
  int code = avformat_alloc_output_context2(&av.format, nullptr, h264 ? "mp4" : "webm", nullptr);
  if (code < 0) return fail("no " + std::string(h264 ? "MP4" : "WebM") + " muxer: " + AvError(code));
  const char* encoderName = h264 ? "libx264" : "libvpx-vp9";
  const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
  if (encoder == nullptr) return fail(std::string("FFmpeg has no ") + encoderName + " encoder");
  av.encoder = avcodec_alloc_context3(encoder);
  av.frame = av_frame_alloc();
  av.packet = av_packet_alloc();
  if (av.encoder == nullptr || av.frame == nullptr || av.packet == nullptr) return fail("out of memory");
  AVCodecContext& c = *av.encoder;
  c.width = scale.Width();
  c.height = scale.Height();
  c.pix_fmt = AV_PIX_FMT_YUV420P;
  c.time_base = kTickBase;
  // The highest rate the run shows, from which the encoder picks its level.
  c.framerate = AVRational{60, 1};
  c.sample_aspect_ratio = AVRational{1, 1};
  c.color_range = AVCOL_RANGE_MPEG;
  c.colorspace = AVCOL_SPC_SMPTE170M;
  c.color_primaries = AVCOL_PRI_BT709;
  c.color_trc = AVCOL_TRC_IEC61966_2_1;
  c.gop_size = 600;  // a key frame at least every 600 frames, for seeking
  if (av.format->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (h264) {
    // High profile, which every browser, phone and hardware decoder plays.
    av_dict_set(&options, "profile", "high", 0);
    // The fastest preset makes no larger a file here than the slower ones,
    // as long as a frame may refer to the one six frames back: the drawing
    // shows the six pages in turn.
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "crf", "20", 0);
    c.refs = 6;
    // CABAC and 8 x 8 transforms, which the fastest preset leaves out: High
    // profile, a smaller file, and a level a phone takes.
    av_dict_set(&options, "x264-params", "cabac=1:8x8dct=1", 0);
  } else {
    // VP9 keeps three reference pictures, not the six pages, so the
    // drawing costs more than in H.264; the realtime mode at speed 5 is four
    // times faster than the "good" one for a file 2.5 times larger.
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "5", 0);
    av_dict_set(&options, "crf", "35", 0);
    av_dict_set(&options, "row-mt", "1", 0);
    av_dict_set(&options, "tile-columns", "2", 0);
    c.bit_rate = 0;  // constant quality
    c.thread_count = 4;
  }
  code = avcodec_open2(&c, encoder, &options);
  av_dict_free(&options);
  if (code < 0) return fail(std::string("cannot start ") + encoderName + ": " + AvError(code));
  av.stream = avformat_new_stream(av.format, nullptr);
  if (av.stream == nullptr) return fail("out of memory");
  av.stream->time_base = kTickBase;
  if (!h264) {
    // WebM's muxer gives a video block no duration of its own. Without a
    // default one Chromium guesses each frame's length from the frames it
    // has seen, the 4.85 s of black among them: after a seek it shows the
    // frame at the start of the drawing, and at the end often one of the
    // last few. The machine's shortest frame, 1/60 s, as the track's
    // default duration keeps its seeks and its end on the right picture;
    // the blocks' times stay as they are.
    av.stream->avg_frame_rate = AVRational{60, 1};
  }
  code = avcodec_parameters_from_context(av.stream->codecpar, &c);
  if (code < 0) return fail(AvError(code));

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kAvioBufferSize));
  if (buffer == nullptr) return fail("out of memory");
  av.io = avio_alloc_context(buffer, kAvioBufferSize, 1, &sink_, nullptr, &WriteBytes,
                             &SeekBytes);
  if (av.io == nullptr) {
    av_free(buffer);
    return fail("out of memory");
  }
  av.format->pb = av.io;
  av.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  code = avformat_write_header(av.format, nullptr);
  if (code < 0) return fail("cannot start the file: " + AvError(code));

  av.frame->format = c.pix_fmt;
  av.frame->width = c.width;
  av.frame->height = c.height;
  code = av_frame_get_buffer(av.frame, 0);
  if (code < 0) return fail(AvError(code));
  av.rowIndex.resize(static_cast<std::size_t>(c.width));
  return true;
}

bool VideoWriter::AddFrame(const Page& page, const Palette& palette, MachineTime start,
                           MachineTime end) {
  if (failed_ || !av_) return false;
  // A picture that repeats the one before makes that frame last longer.
  if (held_ && *held_ == page && SamePalette(heldPalette_, palette) && start == heldEnd_) {
    heldEnd_ = end;
    return true;
  }
  if (held_ && !EncodeHeld()) return false;
  if (!held_) held_ = std::make_unique<Page>();
  *held_ = page;
  heldPalette_ = palette;
  heldStart_ = start;
  heldEnd_ = end;
  return true;
}

bool VideoWriter::EncodeHeld() {
  Codec& av = *av_;
  AVFrame& f = *av.frame;
  int code = av_frame_make_writable(&f);
  if (code < 0) return Fail(AvError(code));
  const std::array<Ycc, 16> ycc = YccOf(heldPalette_);
  const int across = scale_.Across(), width = scale_.Width(), height = scale_.Height();
  // Luma: each page row once, then copied to the picture rows it covers.
  for (int row = 0; row < kScreenRows; ++row) {
    const std::uint8_t* pixels = held_->Data() + row * kScreenColumns;
    std::uint8_t* out = f.data[0] + scale_.FirstRow(row) * f.linesize[0];
    for (int x = 0; x < kScreenColumns; ++x) {
      std::memset(out + x * across, ycc[pixels[x]].y, static_cast<std::size_t>(across));
    }
    for (int r = 1; r < scale_.RowsOf(row); ++r) {
      std::memcpy(out + r * f.linesize[0], out, static_cast<std::size_t>(width));
    }
  }
  // Colour: the mean of each 2 x 2 block's four pixels.
  auto pageRowOf = [&](int imageRow) { return PageRowOf(std::min(imageRow, height - 1), across); };
  for (int cy = 0; cy < (height + 1) / 2; ++cy) {
    const std::uint8_t* top = held_->Data() + pageRowOf(2 * cy) * kScreenColumns;
    const std::uint8_t* bottom = held_->Data() + pageRowOf(2 * cy + 1) * kScreenColumns;
    std::uint8_t* cb = f.data[1] + cy * f.linesize[1];
    std::uint8_t* cr = f.data[2] + cy * f.linesize[2];
    for (int cx = 0; cx < (width + 1) / 2; ++cx) {
      const int left = 2 * cx / across, right = std::min(2 * cx + 1, width - 1) / across;
      const Ycc& a = ycc[top[left]];
      const Ycc& b = ycc[top[right]];
      const Ycc& d = ycc[bottom[left]];
      const Ycc& e = ycc[bottom[right]];
      cb[cx] = static_cast<std::uint8_t>((a.cb256 + b.cb256 + d.cb256 + e.cb256 + 512) >> 10);
      cr[cx] = static_cast<std::uint8_t>((a.cr256 + b.cr256 + d.cr256 + e.cr256 + 512) >> 10);
    }
  }
  f.pts = heldStart_;
  av.ends[heldStart_] = heldEnd_;
  code = avcodec_send_frame(av.encoder, &f);
  if (code < 0) return Fail("cannot encode a frame: " + AvError(code));
  return Drain();
}

bool VideoWriter::Drain() {
  Codec& av = *av_;
  for (;;) {
    int code = avcodec_receive_packet(av.encoder, av.packet);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) return Fail("cannot encode a frame: " + AvError(code));
    AVPacket& p = *av.packet;
    // Each boundary on the stream's grid on its own, so no error adds up.
    const auto found = av.ends.find(p.pts);
    const std::int64_t end = found != av.ends.end() ? found->second : p.pts;
    if (found != av.ends.end()) av.ends.erase(found);
    const AVRational to = av.stream->time_base;
    const std::int64_t start = av_rescale_q(p.pts, kTickBase, to);
    p.duration = av_rescale_q(end, kTickBase, to) - start;
    p.pts = start;
    p.dts = av_rescale_q(p.dts, kTickBase, to);
    p.stream_index = av.stream->index;
    code = av_write_frame(av.format, &p);
    av_packet_unref(&p);
    if (code < 0) return Fail(AvError(code));
  }
}

bool VideoWriter::Finish(std::string* error) {
  if (!failed_ && !av_) Fail("not open");
  if (!failed_ && !held_) Fail("no frame was shown");
  if (!failed_ && EncodeHeld()) {
    const int code = avcodec_send_frame(av_->encoder, nullptr);
    if (code < 0) {
      Fail(AvError(code));
    } else if (Drain()) {
      const int ended = av_write_trailer(av_->format);
      if (ended < 0) Fail("cannot end the file: " + AvError(ended));
      avio_flush(av_->io);
      if (!failed_ && av_->io->error < 0) Fail(AvError(av_->io->error));
    }
  }
  av_.reset();
  if (failed_) {
    *error = error_;
    sink_.file.Discard();
    return false;
  }
  return sink_.file.Commit(error);
}

}  // namespace starburst
