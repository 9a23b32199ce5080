// Where the 320 x 200 picture goes in a drawable, in pixels.
#pragma once

namespace starburst {

// The largest 4:3 rectangle that fits, centred, and the whole factors by which
// the page is first enlarged by nearest neighbour: each final scale rounded
// up, so the smooth scaling that follows only ever shrinks.
struct PictureLayout {
  int x = 0, y = 0, width = 0, height = 0;
  int factorX = 1, factorY = 1;
  bool operator==(const PictureLayout&) const = default;
};

PictureLayout LayoutFor(int drawableWidth, int drawableHeight);

struct WindowSize {
  int width = 0, height = 0;
};

// The largest 4:3 size up to 960 x 720 that fits within the given bounds.
WindowSize StartingSize(int boundsWidth, int boundsHeight);

}  // namespace starburst
