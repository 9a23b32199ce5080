/*
 * Turns a page of colour numbers into a 32-bit picture of another size in a single pass. Resize
 * works out, for each output column and row, which page pixels it samples and in what shares, and
 * also the reverse: the outputs that each page column and row reaches. DrawArea looks these tables
 * up for every pixel, and OutputOf uses the reverse ones to tell which part of the picture a page
 * change touches. Resize therefore has to run before the others, and again for each new size.
 */
#include "frontends/window/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace starburst {
namespace {

// The taps of `size` output pixels over `pagePixels` page pixels enlarged
// `factor` times, sampled at the pixel centres as a bilinear filter does.
std::vector<PictureScaler::Tap> Taps(int size, int pagePixels, int factor) {
  // For 320 page pixels, factor 2 and size 480, output 1 lands at 1.5 * 640 / 480 - 0.5 = 1.5:
  // texel 1, weight 128, so page pixels 0 and 1 mix in equal parts.
  const int enlarged = pagePixels * factor;
  std::vector<PictureScaler::Tap> taps(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    double u = (i + 0.5) * enlarged / size - 0.5;
    double lower = std::floor(u);
    int texel = int(lower);
    int weight = int(std::lround((u - lower) * 256));
    if (texel < 0) texel = 0, weight = 0;
    if (texel >= enlarged - 1) texel = enlarged - 1, weight = 0;
    // A share that rounds up to 256 is wholly the next texel. The clamps above leave texel below
    // the last one here, so the step stays in range.
    if (weight == 256) ++texel, weight = 0;
    int first = texel / factor;
    int second = std::min(texel + 1, enlarged - 1) / factor;
    // With one page pixel sampled, second repeats first, so equal taps compare equal and Spans
    // counts no neighbour that adds nothing.
    if (first == second || weight == 0) second = first, weight = 0;
    taps[static_cast<std::size_t>(i)] = {first, second, weight};
  }
  return taps;
}

// The weights sum to 256, so a lane reaches at most 255 * 256 + 128 = 65408 and never carries into
// the next.
inline std::uint32_t Mix(std::uint32_t p, std::uint32_t q, int w) {
  // Red and blue, then alpha and green, each in 16-bit lanes.
  const std::uint32_t v = static_cast<std::uint32_t>(w), u = 256 - v;
  std::uint32_t rb = ((p & 0x00FF00FFu) * u + (q & 0x00FF00FFu) * v + 0x00800080u) >> 8;
  // Not shifted back: the high byte of each lane is already where alpha and green belong.
  std::uint32_t ag = (((p >> 8) & 0x00FF00FFu) * u + ((q >> 8) & 0x00FF00FFu) * v + 0x00800080u);
  return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

// For each of `pagePixels` page columns or rows, the outputs that sample it.
std::vector<std::pair<int, int>> Spans(const std::vector<PictureScaler::Tap>& taps,
                                       int pagePixels) {
  // Starts as an empty span, which a page pixel that no output samples keeps; the min and max in
  // OutputOf then pass over it.
  std::vector<std::pair<int, int>> spans(static_cast<std::size_t>(pagePixels),
                                         {int(taps.size()), 0});
  for (int i = 0; i < int(taps.size()); ++i) {
    const PictureScaler::Tap& t = taps[static_cast<std::size_t>(i)];
    for (int p : {t.first, t.second}) {
      auto& span = spans[static_cast<std::size_t>(p)];
      span.first = std::min(span.first, i);
      span.second = std::max(span.second, i + 1);
    }
  }
  return spans;
}

// Each tap `times` over.
std::vector<PictureScaler::Tap> Repeated(const std::vector<PictureScaler::Tap>& taps, int times) {
  std::vector<PictureScaler::Tap> out;
  out.reserve(taps.size() * static_cast<std::size_t>(times));
  for (const PictureScaler::Tap& t : taps) out.insert(out.end(), static_cast<std::size_t>(times), t);
  return out;
}

}  // namespace

void PictureScaler::Resize(const PictureLayout& layout, int times) {
  columns_ = Repeated(Taps(layout.width, kScreenColumns, layout.factorX), times);
  rows_ = Repeated(Taps(layout.height, kScreenRows, layout.factorY), times);
  // Built from the repeated taps, so the spans count final output pixels.
  columnSpans_ = Spans(columns_, kScreenColumns);
  rowSpans_ = Spans(rows_, kScreenRows);
}

void PictureScaler::Draw(const std::uint8_t* page, const std::uint32_t colours[16],
                         std::uint32_t* out, int pitch) const {
  DrawArea(page, colours, out, pitch, {0, 0, Width(), int(rows_.size())});
}

PictureScaler::Area PictureScaler::OutputOf(const Area& pageArea) const {
  Area out{Width(), int(rows_.size()), 0, 0};
  for (int c = pageArea.x0; c < pageArea.x1; ++c) {
    out.x0 = std::min(out.x0, columnSpans_[static_cast<std::size_t>(c)].first);
    out.x1 = std::max(out.x1, columnSpans_[static_cast<std::size_t>(c)].second);
  }
  for (int r = pageArea.y0; r < pageArea.y1; ++r) {
    out.y0 = std::min(out.y0, rowSpans_[static_cast<std::size_t>(r)].first);
    out.y1 = std::max(out.y1, rowSpans_[static_cast<std::size_t>(r)].second);
  }
  return out;
}

void PictureScaler::DrawArea(const std::uint8_t* page, const std::uint32_t colours[16],
                             std::uint32_t* out, int pitch, const Area& area, int outX,
                             int outY) const {
  for (int y = area.y0; y < area.y1; ++y) {
    // The area's part of the row.
    std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y - outY) * pitch + (area.x0 - outX);
    // Output rows that sample alike come out alike.
    if (y > area.y0 && rows_[std::size_t(y)] == rows_[std::size_t(y) - 1]) {
      // The row above was written by this same call, hence the test against the area's first row:
      // what lies before it may be out of date or outside the buffer.
      std::memcpy(line, line - pitch, static_cast<std::size_t>(area.x1 - area.x0) * 4);
      continue;
    }
    const Tap& row = rows_[std::size_t(y)];
    const std::uint8_t* a = page + row.first * kScreenColumns;
    const std::uint8_t* b = page + row.second * kScreenColumns;
    for (int x = area.x0; x < area.x1; ++x) {
      const Tap& c = columns_[static_cast<std::size_t>(x)];
      std::uint32_t top = colours[a[c.first] & 15];
      if (c.weight != 0) top = Mix(top, colours[a[c.second] & 15], c.weight);
      if (row.weight != 0) {
        std::uint32_t bottom = colours[b[c.first] & 15];
        if (c.weight != 0) bottom = Mix(bottom, colours[b[c.second] & 15], c.weight);
        top = Mix(top, bottom, row.weight);
      }
      line[x - area.x0] = top;
    }
  }
}

}  // namespace starburst
