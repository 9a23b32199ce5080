// The two-step enlargement done on the processor, for renderers without a
// graphics card behind them: nearest neighbour to whole factors of the page,
// then bilinear to the picture's size. Both steps are folded into one pass,
// since every output pixel mixes at most two page columns and two page rows.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/hardware/frontend.h"
#include "frontends/window/layout.h"

namespace starburst {

class PictureScaler {
 public:
  // Prepares for pictures of the layout's size.
  void Resize(const PictureLayout& layout);
  int Width() const { return int(columns_.size()); }

  // Writes the picture of `page` (colour numbers) with the colours
  // 0xAARRGGBB; `pitch` is the output's row length in pixels.
  void Draw(const std::uint8_t* page, const std::uint32_t colours[16], std::uint32_t* out,
            int pitch) const;

  // Where one output column or row samples: the page column or row before
  // and after, and the share of the second, in 256ths.
  struct Tap {
    int first, second;
    int weight;
    bool operator==(const Tap&) const = default;
  };

 private:
  std::vector<Tap> columns_, rows_;
};

}  // namespace starburst
