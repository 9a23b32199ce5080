#include "output/gif_writer.h"

#include <gif_lib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "machine/hardware/changed_rect.h"
#include "output/gif_lzw.h"

namespace starburst {
namespace {

// The GIF's trailer: the one byte a complete file ends with.
constexpr char kTrailer[] = ";";

void Put16(std::string& out, int v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
}

}  // namespace

int GifWriter::Collect(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* writer = static_cast<GifWriter*>(gif->UserData);
  // Once the file is full, what giflib writes goes nowhere.
  if (!writer->out_.Stopped()) {
    writer->out_.Pending().append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  }
  return length;
}

namespace {

// giflib copies the map, so a temporary one is enough.
struct ColourMap {
  explicit ColourMap(const Palette& palette) {
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    map = GifMakeMapObject(16, colours);
  }
  ~ColourMap() { GifFreeMapObject(map); }
  ColorMapObject* map;
};

}  // namespace

GifWriter::GifWriter() = default;

GifWriter::~GifWriter() { Discard(); }

bool GifWriter::Open(const std::string& path, PixelScale scale, std::string* error) {
  Discard();
  if (!out_.Open(path, error)) return false;
  scale_ = scale;
  canvas_ = std::make_unique<Page>();
  line_ = std::make_unique<std::uint8_t[]>(kScreenColumns);
  if (!lzw_) lzw_ = std::make_unique<GifLzw>();
  return true;
}

bool GifWriter::Fail(const std::string& what) {
  if (gif_ != nullptr && gif_->Error != 0) {
    return out_.Fail(what + " (" + GifErrorString(gif_->Error) + ")");
  }
  return out_.Fail(what);
}

bool GifWriter::Start(const Palette& palette) {
  int code = 0;
  gif_ = EGifOpen(this, Collect, &code);
  if (gif_ == nullptr) return Fail(GifErrorString(code));
  global_ = palette;
  shownPalette_ = palette;
  EGifSetGifVersion(gif_, true);
  ColourMap map(palette);
  if (EGifPutScreenDesc(gif_, scale_.Width(), scale_.Height(), 4, 0, map.map) ==
      GIF_ERROR) {
    return Fail("cannot write the header");
  }
  // The application extension that makes viewers loop for ever.
  static const unsigned char kLoopName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',
                                            '2', '.', '0'};
  static const unsigned char kLoopForEver[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kLoopName, kLoopName) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof kLoopForEver, kLoopForEver) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
    return Fail("cannot write the header");
  }
  return true;
}

bool GifWriter::PutFrame(int x0, int y0, int x1, int y1, const Page& page, const Palette* local,
                         int delayCs) {
  // Each frame stays in place under the next, which then only needs to
  // cover what changed.
  GraphicsControlBlock control{DISPOSE_DO_NOT, false, delayCs, NO_TRANSPARENT_COLOR};
  GifByteType extension[4];
  std::size_t length = EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
      GIF_ERROR) {
    return Fail("cannot write a frame");
  }
  // The image descriptor and the pixels are written here: giflib's
  // compression would look up every pixel of the enlarged picture.
  const int sx = scale_.Across();
  std::string& out = out_.Pending();
  out += ',';
  Put16(out, x0 * sx);
  Put16(out, scale_.FirstRow(y0));
  Put16(out, (x1 - x0) * sx);
  Put16(out, scale_.FirstRow(y1) - scale_.FirstRow(y0));
  if (local != nullptr) {
    out += '\x83';  // a local map of 16 colours
    for (const auto& colour : *local) {
      out += static_cast<char>(colour.r);
      out += static_cast<char>(colour.g);
      out += static_cast<char>(colour.b);
    }
  } else {
    out += '\0';
  }
  lzw_->Start();
  std::uint8_t* const line = line_.get();
  for (int row = y0; row < y1; ++row) {
    const std::uint8_t* source = page.Data() + row * kScreenColumns;
    // Colour numbers are 4 bits; eight pixels at a time.
    int x = x0;
    for (; x + 8 <= x1; x += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, source + x, sizeof eight);
      eight &= 0x0F0F0F0F0F0F0F0FULL;
      std::memcpy(line + (x - x0), &eight, sizeof eight);
    }
    for (; x < x1; ++x) line[x - x0] = source[x] & 0x0F;
    lzw_->Row(line, x1 - x0, sx, scale_.RowsOf(row));
  }
  lzw_->Finish(out);
  out_.CountFrame();
  return true;
}

bool GifWriter::AddFrame(const Page& page, const Palette& palette, long long delayCs) {
  if (!out_.ReadyForFrame()) return false;
  if (gif_ == nullptr && !Start(palette)) return false;
  delayCs = std::max(0LL, delayCs);
  int first = static_cast<int>(std::min<long long>(delayCs, kLongestGifDelay));

  // The rectangle that holds every pixel that differs from the canvas. The
  // first frame and a change of palette repaint the whole screen.
  PixelRect changed{0, 0, kScreenColumns, kScreenRows};
  if (out_.Frames() > 0 && SamePalette(palette, shownPalette_)) {
    changed = ChangedRect(page, *canvas_);
    // Nothing changed: one pixel, repainted as it is, carries the delay.
    if (changed.Empty()) changed = PixelRect{0, 0, 1, 1};
  }
  const Palette* local = SamePalette(palette, global_) ? nullptr : &palette;
  if (!PutFrame(changed.x0, changed.y0, changed.x1, changed.y1, page, local, first)) return false;
  *canvas_ = page;
  shownPalette_ = palette;
  for (long long rest = delayCs - first; rest > 0; rest -= kLongestGifDelay) {
    int part = static_cast<int>(std::min<long long>(rest, kLongestGifDelay));
    if (!PutFrame(0, 0, 1, 1, page, local, part)) return false;
  }
  return out_.Flush();
}

bool GifWriter::Finish(std::string* error) {
  if (gif_ != nullptr) {
    // giflib ends the file with its trailer, which comes with the last frame.
    int code = 0;
    if (EGifCloseFile(gif_, &code) == GIF_ERROR) out_.Fail(GifErrorString(code));
    gif_ = nullptr;
  }
  // What fit before the disk filled up is kept as a complete file, ended
  // where the last whole frame ended; cutting back made room for the trailer.
  if (out_.EndFrames() && out_.Stopped()) out_.Append(kTrailer);
  return out_.Finish(error);
}

void GifWriter::Discard() {
  if (gif_ != nullptr) {
    int code = 0;
    EGifCloseFile(gif_, &code);
    gif_ = nullptr;
  }
  out_.Discard();
}

}  // namespace starburst
