#include "frontends/window/layout.h"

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

WindowSize StartingSize(int boundsWidth, int boundsHeight) {
  // A multiple of 4 wide keeps the height whole.
  int width = std::min({960, boundsWidth, boundsHeight * 4 / 3});
  width = std::max(4, width - width % 4);
  return {width, width * 3 / 4};
}

}  // namespace starburst
