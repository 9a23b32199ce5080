#include "frontends/window/scaler.h"

#include <cmath>
#include <cstring>

namespace starburst {
namespace {

// The taps of `size` output pixels over `pagePixels` page pixels enlarged
// `factor` times, sampled at the pixel centres as a bilinear filter does.
std::vector<PictureScaler::Tap> Taps(int size, int pagePixels, int factor) {
  const int enlarged = pagePixels * factor;
  std::vector<PictureScaler::Tap> taps(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    double u = (i + 0.5) * enlarged / size - 0.5;
    double lower = std::floor(u);
    int texel = int(lower);
    int weight = int(std::lround((u - lower) * 256));
    if (texel < 0) texel = 0, weight = 0;
    if (texel >= enlarged - 1) texel = enlarged - 1, weight = 0;
    if (weight == 256) ++texel, weight = 0;
    int first = texel / factor;
    int second = std::min(texel + 1, enlarged - 1) / factor;
    if (first == second || weight == 0) second = first, weight = 0;
    taps[static_cast<std::size_t>(i)] = {first, second, weight};
  }
  return taps;
}

inline std::uint32_t Mix(std::uint32_t p, std::uint32_t q, int w) {
  // Red and blue, then alpha and green, each in 16-bit lanes.
  const std::uint32_t v = static_cast<std::uint32_t>(w), u = 256 - v;
  std::uint32_t rb = ((p & 0x00FF00FFu) * u + (q & 0x00FF00FFu) * v + 0x00800080u) >> 8;
  std::uint32_t ag = (((p >> 8) & 0x00FF00FFu) * u + ((q >> 8) & 0x00FF00FFu) * v + 0x00800080u);
  return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

}  // namespace

void PictureScaler::Resize(const PictureLayout& layout) {
  columns_ = Taps(layout.width, kScreenColumns, layout.factorX);
  rows_ = Taps(layout.height, kScreenRows, layout.factorY);
}

void PictureScaler::Draw(const std::uint8_t* page, const std::uint32_t colours[16],
                         std::uint32_t* out, int pitch) const {
  const int width = Width();
  for (std::size_t y = 0; y < rows_.size(); ++y) {
    std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y) * pitch;
    // Output rows that sample alike come out alike.
    if (y > 0 && rows_[y] == rows_[y - 1]) {
      std::memcpy(line, line - pitch, static_cast<std::size_t>(width) * 4);
      continue;
    }
    const Tap& row = rows_[y];
    const std::uint8_t* a = page + row.first * kScreenColumns;
    const std::uint8_t* b = page + row.second * kScreenColumns;
    for (int x = 0; x < width; ++x) {
      const Tap& c = columns_[static_cast<std::size_t>(x)];
      std::uint32_t top = colours[a[c.first] & 15];
      if (c.weight != 0) top = Mix(top, colours[a[c.second] & 15], c.weight);
      if (row.weight != 0) {
        std::uint32_t bottom = colours[b[c.first] & 15];
        if (c.weight != 0) bottom = Mix(bottom, colours[b[c.second] & 15], c.weight);
        top = Mix(top, bottom, row.weight);
      }
      line[x] = top;
    }
  }
}

}  // namespace starburst
