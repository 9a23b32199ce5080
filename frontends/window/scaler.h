// The two-step enlargement done on the processor, for renderers without a
// graphics card behind them: nearest neighbour to whole factors of the page,
// then bilinear to the picture's size. Both steps are folded into one pass,
// since every output pixel mixes at most two page columns and two page rows.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/hardware/frontend.h"
#include "frontends/layout/layout.h"

namespace starburst {

class PictureScaler {
 public:
  // Prepares for pictures of the layout's size, each of their pixels
  // written `times` over in both directions.
  void Resize(const PictureLayout& layout, int times = 1);
  int Width() const { return int(columns_.size()); }
  int Height() const { return int(rows_.size()); }

  // Writes the picture of `page` (colour numbers) with the colours
  // 0xAARRGGBB; `pitch` is the output's row length in pixels.
  void Draw(const std::uint8_t* page, const std::uint32_t colours[16], std::uint32_t* out,
            int pitch) const;

  // A rectangle, of page pixels or of output pixels: [x0, x1) x [y0, y1).
  struct Area {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
  };
  // The output pixels that sample any page pixel of `pageArea`: all that
  // can change when those page pixels do.
  Area OutputOf(const Area& pageArea) const;
  // Writes only `outputArea` of the picture into `out`, which holds the
  // output pixels from column `outX` and row `outY` on.
  void DrawArea(const std::uint8_t* page, const std::uint32_t colours[16], std::uint32_t* out,
                int pitch, const Area& outputArea, int outX = 0, int outY = 0) const;

  // Where one output column or row samples: the page column or row before
  // and after, and the share of the second, in 256ths.
  struct Tap {
    int first, second;
    int weight;
    bool operator==(const Tap&) const = default;
  };

 private:
  std::vector<Tap> columns_, rows_;
  // For each page column and row, the output columns or rows that sample
  // it: [first, last).
  std::vector<std::pair<int, int>> columnSpans_, rowSpans_;
};

}  // namespace starburst
