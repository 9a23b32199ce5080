// Pictures for terminals that show images: sixel and the kitty graphics
// protocol. Both are written here directly, each pixel repeated a whole
// number of times across and about 1.2 times that down, because resampling
// (as image libraries do when they fit a picture) blurs the single-pixel dots
// of this picture and brings in colours the page does not have.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontends/terminal/terminal_queries.h"
#include "machine/hardware/frontend.h"
#include "output/pixel_scale.h"

namespace starburst::terminal {

enum class GraphicsKind { kNone, kSixel, kKitty };

struct GraphicsEnvironment {
  const char* term = nullptr;
  const char* termProgram = nullptr;
  const char* kittyWindowId = nullptr;
  const char* tmux = nullptr;  // TMUX
  const char* sty = nullptr;   // STY, set by screen
};

// What the environment announces: kitty graphics for kitty (KITTY_WINDOW_ID,
// TERM xterm-kitty) and the terminals that name themselves kitty-compatible
// in TERM_PROGRAM; sixel for terminals whose TERM is known to draw it.
// Inside tmux or screen the variables were inherited from whichever terminal
// started the multiplexer, which is not the one that draws (and the
// multiplexer drops kitty images): nothing is announced, and only the
// terminal's own answers count.
GraphicsKind GraphicsFrom(const GraphicsEnvironment& env);

// The largest sixel image assumed where the terminal does not tell: xterm's
// default, beyond which it drops an image without a trace.
inline constexpr GraphicLimit kAssumedSixelLimit{1000, 1000};
// The largest image drawn at all, whatever size the terminal reports: a 4K
// screen. A larger one shows nothing more, and its frames would take memory
// and time without bound.
inline constexpr GraphicLimit kLargestImage{3840, 2160};

// The picture keeps the 4:3 of the original screen, by the rule the image
// files follow too (output/pixel_scale.h).
using starburst::FirstImageRow;
using starburst::ImageHeight;
using starburst::ImageWidth;
using starburst::PageRowOf;

// The largest scale at which the picture fits into the terminal's
// `pixelsWide` x `pixelsHigh`, into kLargestImage and, for sixel, into the
// terminal's largest graphic (`limit`, or kAssumedSixelLimit when it did not
// say); 0, braille,
// when nothing fits, the size is unknown or `kind` is kNone.
int ImageScale(GraphicsKind kind, int pixelsWide, int pixelsHigh,
               std::optional<GraphicLimit> limit);

// Sixel images of pages. The encoded bands of six picture rows are kept for
// the last few pages, so a page shown again costs a copy, and a page that
// gained a few dots re-encodes only the bands they fall in.
class SixelEncoder {
 public:
  // The picture at `scale`, with black rows below it up to `height` pixels
  // (no fewer than the picture's own).
  explicit SixelEncoder(int scale = 1, int height = 0);
  // Appends the image of `page`, placed at the cursor.
  void Append(const Page& page, const Palette& palette, std::string& out);

 private:
  struct Kept {
    Page page;
    std::vector<std::string> bands;
    bool valid = false;
    std::uint64_t used = 0;
  };
  void EncodeBand(const Page& page, int band, std::string& out) const;

  int scale_;
  int height_;  // the image's, the black rows below the picture included
  int bandCount_;
  std::array<Kept, 8> kept_;
  std::uint64_t clock_ = 0;
};

// Kitty images of pages, kept in the terminal under image numbers of their
// own. A page the terminal already holds is only placed; another is written
// over the held image that differs least from it, as the rectangle that
// differs. The new placement always goes up before the old one is removed,
// so the terminal never shows a gap.
class KittyImages {
 public:
  explicit KittyImages(int scale = 1);
  // Appends the commands that show `page` at the cursor.
  void Append(const Page& page, const Palette& palette, std::string& out);
  // Appends the commands that free every image held, and forgets them.
  void Release(std::string& out);

  static constexpr int kFirstId = 1;
  static constexpr int kImages = 8;
  // The most data one command carries.
  static constexpr std::size_t kChunk = 4096;

 private:
  struct Held {
    Page page;
    bool valid = false;
    std::uint64_t used = 0;
  };
  // The base64 of the zlib-packed RGB of page pixels [x0, x1) x [y0, y1).
  void Encode(const Page& page, const Palette& palette, int x0, int y0, int x1, int y1,
              std::string& data);
  // Sends `page` whole as image `id`, without showing it.
  void SendWhole(const Page& page, const Palette& palette, int id, std::string& out);
  // Writes page pixels [x0, x1) x [y0, y1) into the held image `id`.
  void SendEdit(const Page& page, const Palette& palette, int id, int x0, int y0, int x1, int y1,
                std::string& out);

  int scale_;
  std::array<Held, kImages> held_;
  int shown_ = -1;  // the index of the image placed, or -1
  std::uint64_t clock_ = 0;
  std::vector<unsigned char> rgb_, packed_;
};

}  // namespace starburst::terminal
