// The pictures the processor enlarged, kept as textures: the playback only
// ever shows six pages, so each is scaled once for as long as the window
// keeps its size. The drawing shows the six pages in turn, each a few dots
// on from when it was last shown, so a new frame updates the kept picture
// that differs from it least, and only where the page changed.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "frontends/layout/layout.h"
#include "frontends/window/scaler.h"
#include "machine/hardware/frontend.h"

namespace starburst {

// A frame as colour numbers with its colours.
struct WindowFrame {
  std::array<std::uint8_t, kPixelsPerPage> page{};
  std::array<std::uint32_t, 16> colours{};  // 0xAARRGGBB
  bool operator==(const WindowFrame&) const = default;
};

// The page is compared and redrawn in blocks of this many columns and rows.
inline constexpr int kPageBlockColumns = 16, kPageBlockRows = 8;
inline constexpr int kPageBlocks =
    (kScreenColumns / kPageBlockColumns) * (kScreenRows / kPageBlockRows);

// The blocks in which two pages differ, or nothing once there are more than
// `most`.
std::optional<std::vector<int>> ChangedBlocks(const std::uint8_t* from, const std::uint8_t* to,
                                              std::size_t most);
// The output pixels that block `block` of the page reaches.
PictureScaler::Area BlockOutput(const PictureScaler& scaler, int block);

// The rectangles of the page in which two pages differ, row by row: runs of
// differing pixels, with gaps of a pixel or two taken in.
std::vector<PictureScaler::Area> ChangedRuns(const std::uint8_t* from, const std::uint8_t* to);

// The picture drawn straight into a surface that keeps its pixels from one
// frame to the next (the software renderer's), only where the frame differs
// from the one the surface holds. The drawing shows a different page every
// frame, each differing from the one before in about a tenth of the
// picture's blocks but in few of its pixels, so what a frame costs follows
// the pixels that change and not the window's size, and nothing is kept but
// the surface itself.
class SurfacePicture {
 public:
  // Whether it can write into `surface`: 32-bit pixels, 0xAARRGGBB or the
  // same bits with the top byte unused.
  static bool Takes(const SDL_Surface* surface);

  // Draws `frame` into `surface` as the renderer would put `capped.kept`
  // at `capped.shown`, with black around it. `held` is the frame the
  // surface holds at that layout, with the same colours, or null where it
  // holds nothing of use; `restore` an area of the surface to draw anew (the
  // host's lines were over it). The rectangles written go to `written`.
  void Draw(SDL_Surface* surface, const CappedPicture& capped, const WindowFrame& frame,
            const WindowFrame* held, const SDL_Rect& restore, std::vector<SDL_Rect>* written);

  // How many picture pixels the last call wrote, for the tests.
  std::size_t LastWritten() const { return written_; }

 private:
  PictureScaler scaler_;
  PictureLayout kept_{};
  int times_ = 0;
  std::size_t written_ = 0;
};

class PictureCache {
 public:
  PictureCache() = default;
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;

  // A texture of `renderer` with the picture of `frame` at the layout's
  // size, or null when none can be made. It stays valid until the next call
  // or Clear.
  SDL_Texture* PictureFor(SDL_Renderer* renderer, const PictureLayout& layout,
                          const WindowFrame& frame);
  // Destroys every texture; due before their renderer goes.
  void Clear();
  // The pixel format of the textures made from now on: ARGB8888, or
  // RGB888, whose pixels are the same bits with the top byte unused.
  void UseFormat(Uint32 format) { format_ = format; }

  // The areas of the picture (at the layout of the last PictureFor) in
  // which the pictures of two frames with the same colours differ, or
  // nothing when that is most of it.
  std::optional<std::vector<SDL_Rect>> ChangedAreas(const WindowFrame& from,
                                                    const WindowFrame& to) const;

  // How many output pixels the last call wrote, for the tests.
  std::size_t LastWritten() const { return written_; }

 private:
  struct Entry {
    WindowFrame frame;
    SDL_Texture* picture = nullptr;
    std::uint64_t used = 0;
  };
  PictureScaler scaler_;
  PictureLayout layout_{};
  std::vector<Entry> entries_;
  std::uint64_t uses_ = 0;
  std::size_t written_ = 0;
  Uint32 format_ = SDL_PIXELFORMAT_ARGB8888;
};

}  // namespace starburst
