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

// The largest picture the window keeps in memory, the 4:3 of a 4K screen, as
// the terminal's images are capped: beyond it the frames would take memory
// without bound (3.2 GB a picture at 32767 x 32767) and show nothing more.
inline constexpr int kLargestPictureWidth = 2880, kLargestPictureHeight = 2160;

// A picture as it is kept and as it is shown.
struct CappedPicture {
  PictureLayout kept;   // what is drawn and kept, at its own origin
  PictureLayout shown;  // where the renderer puts it in the drawable
  int times = 1;        // how many times over the renderer enlarges it
};

// The layout for the drawable where it is within the largest picture; else
// the layout for the drawable's size divided by the least whole number that
// brings it within, enlarged that many times over and centred, so that each
// kept pixel is the same square of the drawable's.
CappedPicture CapPicture(int drawableWidth, int drawableHeight);

struct WindowSize {
  int width = 0, height = 0;
};

// The window's first size on a work area of the given bounds: the largest
// whole factor of 320 x 240 within four fifths of it.
WindowSize StartingSize(int boundsWidth, int boundsHeight);

}  // namespace starburst
