// Pixel-exact pictures for terminals that show images: sixel and the kitty
// graphics protocol. Both are written here directly, scaled up by a whole
// factor by repeating pixels, because resampling (as image libraries do
// when they fit a picture) blurs the single-pixel dots of this picture.
#pragma once

#include <string>

#include "machine/hardware/frontend.h"

namespace starburst::terminal {

enum class GraphicsKind { kNone, kSixel, kKitty };

struct GraphicsEnvironment {
  const char* term = nullptr;
  const char* termProgram = nullptr;
  const char* kittyWindowId = nullptr;
};

// What the environment announces: kitty graphics for kitty (KITTY_WINDOW_ID,
// TERM xterm-kitty) and the terminals that name themselves kitty-compatible
// in TERM_PROGRAM; sixel for terminals whose TERM is known to draw it.
GraphicsKind GraphicsFrom(const GraphicsEnvironment& env);

// The primary device attributes query, and whether a reply to it (ESC [ ?
// attributes c, found anywhere in `text`) lists attribute 4, sixel graphics.
// `end` is set past the reply, or to 0 when `text` holds no whole reply.
inline constexpr char kAttributesQuery[] = "\x1b[c";
bool RepliesSixel(const std::string& text, std::size_t* begin, std::size_t* end);

// The largest whole factor by which the picture fits into `pixelsWide` x
// `pixelsHigh`, or 0 when it does not fit even once.
int WholeScale(int pixelsWide, int pixelsHigh);

// A sixel image of the page, each pixel repeated `scale` times across and
// down.
void AppendSixel(const Page& page, const Palette& palette, int scale, std::string& out);

// A kitty graphics image of the page, scaled the same way, that replaces the
// one shown before.
void AppendKitty(const Page& page, const Palette& palette, int scale, std::string& out);

}  // namespace starburst::terminal
