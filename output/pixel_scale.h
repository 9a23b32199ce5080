// How pictures of the 320 x 200 screen are enlarged, for the files the
// program writes and for the terminal's images alike.
#pragma once

#include "machine/hardware/page.h"

namespace starburst {

// The 4:3 picture of the original screen at `scale`: a pixel is `scale`
// pixels wide and 1.2 times as tall, as whole rows whose heights differ by at
// most one (so 320 x 200 pixels become 320s x 240s). Repeating whole pixels
// keeps every dot sharp and every colour exact, which resampling would not.
inline int ImageWidth(int scale) { return kScreenColumns * scale; }
inline int ImageHeight(int scale) { return kScreenRows * 6 * scale / 5; }
// The page row shown on row `imageRow` of the picture, and the first picture
// row of page row `pageRow` (`pageRow` may be kScreenRows: the end).
inline int PageRowOf(int imageRow, int scale) { return imageRow * 5 / (6 * scale); }
inline int FirstImageRow(int pageRow, int scale) { return (pageRow * 6 * scale + 4) / 5; }

inline constexpr int kLargestFileScale = 6;

// The size of an image file: the pixel-exact 320 x 200, or the 4:3 picture.
struct PixelScale {
  int fourThirds = 0;  // 0: pixel-exact; 1 to kLargestFileScale: the 4:3 picture at that scale

  int Across() const { return fourThirds > 0 ? fourThirds : 1; }
  int Width() const { return kScreenColumns * Across(); }
  int Height() const { return fourThirds > 0 ? ImageHeight(fourThirds) : kScreenRows; }
  // The first image row of page row `pageRow` (kScreenRows: the end).
  int FirstRow(int pageRow) const {
    return fourThirds > 0 ? FirstImageRow(pageRow, fourThirds) : pageRow;
  }
  int RowsOf(int pageRow) const { return FirstRow(pageRow + 1) - FirstRow(pageRow); }
  bool Enlarged() const { return fourThirds > 0; }
};

// 1600 x 1200, each pixel 5 x 6: the 4:3 picture at 5.
inline constexpr PixelScale kAspectScale{5};

}  // namespace starburst
