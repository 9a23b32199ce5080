#include "frontends/terminal/graphics.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "frontends/terminal/sequences.h"
#include "machine/hardware/changed_rect.h"

namespace starburst::terminal {

GraphicsKind GraphicsFrom(const GraphicsEnvironment& env) {
  const std::string_view term = env.term != nullptr ? env.term : "";
  const std::string_view program = env.termProgram != nullptr ? env.termProgram : "";
  auto set = [](const char* v) { return v != nullptr && *v != '\0'; };
  if (set(env.tmux) || set(env.sty) || term.starts_with("screen") || term.starts_with("tmux")) {
    return GraphicsKind::kNone;
  }
  if ((env.kittyWindowId != nullptr && *env.kittyWindowId != '\0') || term == "xterm-kitty" ||
      program == "WezTerm" || program == "ghostty") {
    return GraphicsKind::kKitty;
  }
  if (term == "foot" || term == "foot-extra" || term == "mlterm" ||
      term.find("sixel") != std::string_view::npos || program == "mintty") {
    return GraphicsKind::kSixel;
  }
  return GraphicsKind::kNone;
}

int ImageScale(GraphicsKind kind, int pixelsWide, int pixelsHigh,
               std::optional<GraphicLimit> limit) {
  if (kind == GraphicsKind::kNone || pixelsWide <= 0 || pixelsHigh <= 0) return 0;
  int wide = std::min(pixelsWide, kLargestImage.wide);
  int high = std::min(pixelsHigh, kLargestImage.high);
  if (kind == GraphicsKind::kSixel) {
    const GraphicLimit l = limit.value_or(kAssumedSixelLimit);
    wide = std::min(wide, l.wide);
    high = std::min(high, l.high);
  }
  int scale = 0;
  while (ImageWidth(scale + 1) <= wide && ImageHeight(scale + 1) <= high) ++scale;
  return scale;
}

namespace {

bool SameRows(const Page& a, const Page& b, int first, int last) {
  const std::size_t at = static_cast<std::size_t>(first) * kScreenColumns;
  return std::memcmp(a.Data() + at, b.Data() + at,
                     static_cast<std::size_t>(last - first + 1) * kScreenColumns) == 0;
}

}  // namespace

SixelEncoder::SixelEncoder(int scale, int height)
    : scale_(std::max(1, scale)),
      height_(std::max(ImageHeight(scale_), height)),
      bandCount_((height_ + 5) / 6) {}

namespace {

void AppendNumber(std::string& out, int n) {
  char digits[12];
  int at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  out.append(digits + at, sizeof digits - static_cast<std::size_t>(at));
}

}  // namespace

void SixelEncoder::EncodeBand(const Page& page, int band, std::string& out) const {
  const int top = band * 6, rows = std::min(6, height_ - top);
  // The sixel of each colour in each column, from one pass over the band.
  std::uint8_t bits[16][kScreenColumns];
  std::memset(bits, 0, sizeof bits);
  bool present[16] = {};
  for (int k = 0; k < rows; ++k) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1 << k);
    if (top + k >= ImageHeight(scale_)) {
      // Below the picture: black.
      for (int x = 0; x < kScreenColumns; ++x) bits[0][x] |= bit;
      present[0] = true;
      continue;
    }
    const std::uint8_t* line = page.Data() + PageRowOf(top + k, scale_) * kScreenColumns;
    for (int x = 0; x < kScreenColumns; ++x) {
      const int colour = line[x] & 15;
      bits[colour][x] |= bit;
      present[colour] = true;
    }
  }
  bool first = true;
  for (int colour = 0; colour < 16; ++colour) {
    if (!present[colour]) continue;
    const std::uint8_t* b = bits[colour];
    // Nothing needs writing after the last sixel of this colour.
    int end = kScreenColumns;
    while (end > 0 && b[end - 1] == 0) --end;
    if (!first) out += '$';
    first = false;
    out += '#';
    AppendNumber(out, colour);
    // Runs of one sixel are written as a count and the sixel; each page
    // column is `scale` picture columns.
    for (int x = 0; x < end;) {
      int run = 1;
      while (x + run < end && b[x + run] == b[x]) ++run;
      const char sixel = static_cast<char>(63 + b[x]);
      const int count = run * scale_;
      if (count > 3) {
        out += '!';
        AppendNumber(out, count);
        out += sixel;
      } else {
        out.append(static_cast<std::size_t>(count), sixel);
      }
      x += run;
    }
  }
  out += '-';
}

void SixelEncoder::Append(const Page& page, const Palette& palette, std::string& out) {
  // The kept page to start from: the same page, else the one sharing the
  // most rows with it. A new page is kept in a slot of its own (an empty
  // one, else the longest unused), so that each page of the animation keeps
  // its bands while the others are shown.
  Kept* best = nullptr;
  Kept* slot = nullptr;
  int bestSame = -1;
  for (Kept& k : kept_) {
    const bool emptier = slot == nullptr || (slot->valid && (!k.valid || k.used < slot->used));
    if (emptier) slot = &k;
    if (!k.valid) continue;
    int same = 0;
    if (k.page == page) {
      same = kScreenRows + 1;
    } else {
      for (int y = 0; y < kScreenRows; ++y) same += SameRows(k.page, page, y, y);
    }
    if (same > bestSame) {
      best = &k;
      bestSame = same;
    }
  }
  Kept& kept = bestSame == kScreenRows + 1 ? *best : *slot;
  if (&kept != best) {
    if (best != nullptr) {
      kept.page = best->page;
      kept.bands = best->bands;
    } else {
      kept.bands.assign(static_cast<std::size_t>(bandCount_), std::string());
    }
    kept.valid = best != nullptr;
  }
  for (int b = 0; b < bandCount_; ++b) {
    // The black rows below the picture never change: their band is
    // encoded again only with the picture's last rows.
    const int lastRow = ImageHeight(scale_) - 1;
    const int first = PageRowOf(std::min(b * 6, lastRow), scale_);
    const int last = PageRowOf(std::min(b * 6 + 5, lastRow), scale_);
    if (kept.valid && SameRows(kept.page, page, first, last)) continue;
    std::string& band = kept.bands[static_cast<std::size_t>(b)];
    band.clear();
    EncodeBand(page, b, band);
  }
  kept.page = page;
  kept.valid = true;
  kept.used = ++clock_;

  char text[64];
  // P2 = 1: pixels that no colour sets keep what is behind them; every pixel
  // is set here anyway, black included, so the picture below is covered.
  std::snprintf(text, sizeof text, seq::kSixelStart, ImageWidth(scale_), height_);
  out += text;
  for (int i = 0; i < 16; ++i) {
    const Rgb c = palette[static_cast<std::size_t>(i)];
    std::snprintf(text, sizeof text, "#%d;2;%d;%d;%d", i, (c.r * 100 + 127) / 255,
                  (c.g * 100 + 127) / 255, (c.b * 100 + 127) / 255);
    out += text;
  }
  for (const std::string& band : kept.bands) out += band;
  out += seq::kStringTerminator;
}

namespace {

void AppendBase64(std::string& out, const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < size; i += 3) {
    unsigned v = static_cast<unsigned>(data[i]) << 16;
    if (i + 1 < size) v |= static_cast<unsigned>(data[i + 1]) << 8;
    if (i + 2 < size) v |= data[i + 2];
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[v & 63] : '=';
  }
}

}  // namespace

KittyImages::KittyImages(int scale) : scale_(std::max(1, scale)) {}

void KittyImages::Encode(const Page& page, const Palette& palette, int x0, int y0, int x1, int y1,
                         std::string& data) {
  // In picture pixels: columns scaled, rows at their 4:3 heights.
  const int width = (x1 - x0) * scale_;
  const int top = FirstImageRow(y0, scale_), height = FirstImageRow(y1, scale_) - top;
  rgb_.resize(static_cast<std::size_t>(width) * height * 3);
  unsigned char* p = rgb_.data();
  for (int y = top; y < top + height; ++y) {
    const std::uint8_t* line = page.Data() + PageRowOf(y, scale_) * kScreenColumns;
    for (int x = x0; x < x1; ++x) {
      const Rgb c = palette[line[x] & 15];
      for (int k = 0; k < scale_; ++k) {
        *p++ = c.r;
        *p++ = c.g;
        *p++ = c.b;
      }
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rgb_.size()));
  packed_.resize(packedSize);
  if (compress2(packed_.data(), &packedSize, rgb_.data(), static_cast<uLong>(rgb_.size()), 1) !=
      Z_OK) {
    packedSize = 0;
  }
  data.clear();
  AppendBase64(data, packed_.data(), packedSize);
}

void KittyImages::SendWhole(const Page& page, const Palette& palette, int id, std::string& out) {
  std::string data;
  Encode(page, palette, 0, 0, kScreenColumns, kScreenRows, data);
  // The data goes in chunks of at most kChunk bytes, sent without being
  // shown.
  char head[160];
  for (std::size_t at = 0; at == 0 || at < data.size(); at += kChunk) {
    const int more = at + kChunk < data.size() ? 1 : 0;
    if (at != 0) {
      std::snprintf(head, sizeof head, seq::kKittyChunk, more);
    } else {
      std::snprintf(head, sizeof head, seq::kKittyTransmit, ImageWidth(scale_),
                    ImageHeight(scale_), id, more);
    }
    out += head;
    out.append(data, at, std::min(kChunk, data.size() - at));
    out += seq::kStringTerminator;
  }
}

void KittyImages::SendEdit(const Page& page, const Palette& palette, int id, int x0, int y0,
                           int x1, int y1, std::string& out) {
  std::string data;
  Encode(page, palette, x0, y0, x1, y1, data);
  // Kitty (0.26) takes a frame edit that comes in chunks as a new image of
  // the rectangle alone, so a rectangle whose data needs more than one
  // chunk (after skipped frames) goes as halves, each written in place.
  if (data.size() > kChunk && (y1 - y0 > 1 || x1 - x0 > 1)) {
    if (y1 - y0 > 1) {
      // Strips of rows, as many as the data needs with room to spare, so
      // that each is encoded once more at most.
      const int strips = std::min<int>(
          y1 - y0, static_cast<int>((data.size() * 5 / 4 + kChunk - 1) / kChunk));
      for (int k = 0; k < strips; ++k) {
        SendEdit(page, palette, id, x0, y0 + (y1 - y0) * k / strips, x1,
                 y0 + (y1 - y0) * (k + 1) / strips, out);
      }
    } else {
      const int mid = (x0 + x1) / 2;
      SendEdit(page, palette, id, x0, y0, mid, y1, out);
      SendEdit(page, palette, id, mid, y0, x1, y1, out);
    }
    return;
  }
  const int top = FirstImageRow(y0, scale_);
  char head[160];
  std::snprintf(head, sizeof head, seq::kKittyEdit, x0 * scale_, top, (x1 - x0) * scale_,
                FirstImageRow(y1, scale_) - top, id);
  out += head;
  out += data;
  out += seq::kStringTerminator;
}

void KittyImages::Append(const Page& page, const Palette& palette, std::string& out) {
  int pick = -1;
  for (int i = 0; i < kImages; ++i) {
    if (held_[i].valid && held_[i].page == page) pick = i;
  }
  if (pick >= 0 && pick == shown_) return;
  if (pick < 0) {
    // Sent whole into an image not yet used, so that each of the six
    // pages comes to be held; once all are used, written over the image,
    // other than the one shown, that differs from the page in the fewest
    // pixels (during the drawing, the page as it was).
    long fewest = 0;
    for (int i = 0; i < kImages; ++i) {
      if (i == shown_) continue;
      long differ = -1;
      if (held_[i].valid) {
        differ = 0;
        const std::uint8_t* p = held_[i].page.Data();
        const std::uint8_t* q = page.Data();
        // Rows that are the same, most of them, are passed over whole.
        for (int y = 0; y < kScreenRows; ++y, p += kScreenColumns, q += kScreenColumns) {
          if (SameRows(held_[i].page, page, y, y)) continue;
          for (int x = 0; x < kScreenColumns; ++x) differ += p[x] != q[x];
        }
      }
      if (pick < 0 || differ < fewest ||
          (differ == fewest && held_[i].used < held_[pick].used)) {
        pick = i;
        fewest = differ;
      }
    }
    if (held_[pick].valid) {
      const PixelRect r = ChangedRect(held_[pick].page, page);
      SendEdit(page, palette, kFirstId + pick, r.x0, r.y0, r.x1, r.y1, out);
    } else {
      SendWhole(page, palette, kFirstId + pick, out);
    }
    held_[pick].page = page;
    held_[pick].valid = true;
  }
  held_[pick].used = ++clock_;
  char text[96];
  // Above the text: under a picture below the text kitty (0.26) goes on
  // showing the glyphs of text erased or written over. The host's captions
  // stand on the free last line, and its keys' list in the picture's place.
  std::snprintf(text, sizeof text, seq::kKittyPlace, kFirstId + pick);
  out += text;
  if (shown_ >= 0) {
    std::snprintf(text, sizeof text, seq::kKittyUnplace, kFirstId + shown_);
    out += text;
  }
  shown_ = pick;
}

void KittyImages::Release(std::string& out) {
  char text[64];
  for (int i = 0; i < kImages; ++i) {
    if (!held_[i].valid) continue;
    std::snprintf(text, sizeof text, seq::kKittyFree, kFirstId + i);
    out += text;
    held_[i] = Held{};
  }
  shown_ = -1;
}

}  // namespace starburst::terminal
