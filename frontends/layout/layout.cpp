#include "frontends/layout/layout.h"

#include <algorithm>

namespace starburst {
namespace {

int CeilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

PictureLayout LayoutFor(int drawableWidth, int drawableHeight) {
  PictureLayout l;
  if (drawableWidth <= 0 || drawableHeight <= 0) return l;
  // The screen is 4:3, so a pixel is 1.2 times taller than wide.
  if (static_cast<long>(drawableWidth) * 3 >= static_cast<long>(drawableHeight) * 4) {
    l.height = drawableHeight;
    l.width = std::min(drawableWidth, (drawableHeight * 4 + 1) / 3);
  } else {
    l.width = drawableWidth;
    l.height = std::min(drawableHeight, (drawableWidth * 3 + 2) / 4);
  }
  l.x = (drawableWidth - l.width) / 2;
  l.y = (drawableHeight - l.height) / 2;
  l.factorX = std::max(1, CeilDiv(l.width, 320));
  l.factorY = std::max(1, CeilDiv(l.height, 200));
  return l;
}

CappedPicture CapPicture(int drawableWidth, int drawableHeight) {
  const PictureLayout layout = LayoutFor(drawableWidth, drawableHeight);
  const int times = std::max({1, CeilDiv(layout.width, kLargestPictureWidth),
                              CeilDiv(layout.height, kLargestPictureHeight)});
  if (times == 1) return {layout, layout, 1};
  CappedPicture c{LayoutFor(layout.width / times, layout.height / times), layout, times};
  c.kept.x = c.kept.y = 0;
  c.shown.width = c.kept.width * times;
  c.shown.height = c.kept.height * times;
  c.shown.x = layout.x + (layout.width - c.shown.width) / 2;
  c.shown.y = layout.y + (layout.height - c.shown.height) / 2;
  return c;
}

WindowSize StartingSize(int boundsWidth, int boundsHeight) {
  // The largest whole factor of 320 x 240 within four fifths of the work
  // area, so the window fits with room around it and every pixel is the
  // same size.
  const int times = std::min(boundsWidth * 4 / 5 / 320, boundsHeight * 4 / 5 / 240);
  if (times >= 1) return {320 * times, 240 * times};
  // A screen too small even for that: the largest 4:3 that fits, a multiple
  // of 4 wide so that the height is whole.
  int width = std::min(boundsWidth, boundsHeight * 4 / 3);
  width = std::max(4, width - width % 4);
  return {width, width * 3 / 4};
}

}  // namespace starburst
