/*
 * Turns frames into scaled pictures while redrawing as little as possible. PictureCache keeps
 * textures of recent frames: PictureFor returns an exact match, else updates the closest older one
 * by its changed blocks, else draws a whole picture into a new or the least recently used texture.
 * SurfacePicture keeps no pictures; it draws straight into a surface, guided by the frame the
 * caller says is already there. Both find changes by comparing pages and use a PictureScaler to
 * map them to output pixels, so the scaler has to be resized before any area is mapped.
 */
#include "frontends/window/picture_cache.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace starburst {

namespace {

constexpr int kBlockColumns = kPageBlockColumns, kBlockRows = kPageBlockRows;
constexpr int kBlocksAcross = kScreenColumns / kBlockColumns;
constexpr int kBlocks = kPageBlocks;

}  // namespace

// Returns the differing blocks in ascending order, numbered row by row, so kBlocksAcross + 2 is
// the third block of the second row. Exactly `most` blocks are still accepted; one more gives
// nullopt and ends the comparison early. Both pages must hold kScreenRows * kScreenColumns bytes.
std::optional<std::vector<int>> ChangedBlocks(const std::uint8_t* from, const std::uint8_t* to,
                                              std::size_t most) {
  std::vector<int> changed;
  for (int blockRow = 0; blockRow < kScreenRows / kBlockRows; ++blockRow) {
    const std::size_t first = std::size_t(blockRow) * kBlockRows * kScreenColumns;
    const std::size_t bytes = std::size_t(kBlockRows) * kScreenColumns;
    // One comparison settles a whole row of blocks, the usual case when little has changed.
    if (std::memcmp(from + first, to + first, bytes) == 0) continue;
    for (int across = 0; across < kBlocksAcross; ++across) {
      for (int r = 0; r < kBlockRows; ++r) {
        const std::size_t at = first + std::size_t(r) * kScreenColumns +
                               std::size_t(across) * kBlockColumns;
        if (std::memcmp(from + at, to + at, kBlockColumns) != 0) {
          changed.push_back(blockRow * kBlocksAcross + across);
          break;
        }
      }
      if (changed.size() > most) return std::nullopt;
    }
  }
  return changed;
}

// Undoes the numbering of ChangedBlocks, then maps the block's page rectangle to output pixels.
// The result can be empty, which callers check.
PictureScaler::Area BlockOutput(const PictureScaler& scaler, int block) {
  const int x = block % kBlocksAcross * kBlockColumns, y = block / kBlocksAcross * kBlockRows;
  return scaler.OutputOf({x, y, x + kBlockColumns, y + kBlockRows});
}

// The cache owns the returned texture, which a later call may redraw or destroy. The layout must
// have an area, since its byte count is a divisor below. Null means that no texture could be made
// or locked.
SDL_Texture* PictureCache::PictureFor(SDL_Renderer* renderer, const PictureLayout& layout,
                                      const WindowFrame& frame) {
  written_ = 0;
  // The layout's x and y are left out: textures hold only the picture, so moving it keeps them
  // usable.
  if (layout.width != layout_.width || layout.height != layout_.height ||
      layout.factorX != layout_.factorX || layout.factorY != layout_.factorY) {
    // Clear also resets layout_, so the new layout has to be stored after it.
    Clear();
    scaler_.Resize(layout);
    layout_ = layout;
  }
  ++uses_;
  for (Entry& e : entries_) {
    if (e.frame == frame) {
      e.used = uses_;
      return e.picture;
    }
  }
  // Six pages and a spare, within about 48 MB.
  const std::size_t bytes = std::size_t(layout.width) * std::size_t(layout.height) * 4;
  // A 1600 x 1200 picture takes 7,680,000 bytes, so 6 fit; at 2560 x 1920 only 2 do. One is
  // allowed even if it exceeds the budget by itself.
  const std::size_t room = std::clamp<std::size_t>((48u << 20) / bytes, 1, 7);
  // The kept picture nearest to the frame, when redrawing its changes costs
  // less than a quarter of a whole picture. The five shown last (as many as
  // there is room for) stay as they are: they are the other pages, soon
  // shown again.
  const std::uint64_t recent = std::min<std::uint64_t>(6, room);
  // With room for 7, a picture last used 5 calls ago is passed over and one from 6 calls ago may
  // be redrawn. With room for 1, the guard is 1 and the single picture is always open to reuse.
  Entry* nearest = nullptr;
  std::vector<int> changed;
  std::size_t most = kBlocks / 4;
  for (Entry& e : entries_) {
    if (e.frame.colours != frame.colours || uses_ - e.used < recent) continue;
    std::optional<std::vector<int>> blocks =
        ChangedBlocks(e.frame.page.data(), frame.page.data(), most);
    if (!blocks) continue;
    nearest = &e;
    changed = std::move(*blocks);
    // No picture can be nearer than one without changes, and the subtraction below would wrap
    // around at zero.
    if (changed.empty()) break;
    // A later candidate must now beat this one by at least a block, and its comparison stops as
    // soon as it can't.
    most = changed.size() - 1;
  }
  Entry* slot = nearest;
  // A failed creation is not fatal while older pictures exist: the least recently used one is
  // redrawn instead.
  if (slot == nullptr && entries_.size() < room) {
    SDL_Texture* picture = SDL_CreateTexture(renderer, format_,
                                             SDL_TEXTUREACCESS_STREAMING, layout.width,
                                             layout.height);
    if (picture != nullptr) {
      SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_NONE);
      SDL_SetTextureScaleMode(picture, SDL_ScaleModeNearest);
      slot = &entries_.emplace_back();
      slot->picture = picture;
    }
  }
  if (slot == nullptr) {
    if (entries_.empty()) return nullptr;
    slot = &*std::min_element(entries_.begin(), entries_.end(),
                              [](const Entry& a, const Entry& b) { return a.used < b.used; });
  }
  // The output areas to redraw: the whole picture, or those of the changed
  // blocks, within one locked rectangle (what a renderer on OpenGL uploads).
  std::vector<PictureScaler::Area> areas;
  if (slot == nearest) {
    for (int block : changed) {
      const PictureScaler::Area area = BlockOutput(scaler_, block);
      if (!area.Empty()) areas.push_back(area);
    }
  } else {
    areas.push_back({0, 0, layout.width, layout.height});
  }
  if (!areas.empty()) {
    // A lock takes one rectangle, so the bounds grow to enclose all areas. Areas {0, 0, 10, 10}
    // and {30, 20, 40, 30} lock 40 x 30 pixels, of which 200 are drawn.
    PictureScaler::Area bounds = areas.front();
    for (const PictureScaler::Area& a : areas) {
      bounds = {std::min(bounds.x0, a.x0), std::min(bounds.y0, a.y0), std::max(bounds.x1, a.x1),
                std::max(bounds.y1, a.y1)};
    }
    const SDL_Rect locked{bounds.x0, bounds.y0, bounds.x1 - bounds.x0, bounds.y1 - bounds.y0};
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(slot->picture, &locked, &pixels, &pitch) != 0) return nullptr;
    // `pixels` points at the corner of the locked rectangle, so that corner is passed as the
    // origin; the pitch is in bytes and is divided by 4 to count pixels.
    for (const PictureScaler::Area& a : areas) {
      scaler_.DrawArea(frame.page.data(), frame.colours.data(), static_cast<std::uint32_t*>(pixels),
                       pitch / 4, a, bounds.x0, bounds.y0);
      written_ += std::size_t(a.x1 - a.x0) * std::size_t(a.y1 - a.y0);
    }
    SDL_UnlockTexture(slot->picture);
  }
  slot->frame = frame;
  slot->used = uses_;
  return slot->picture;
}

// Uses the scaler as the last PictureFor sized it, and gives areas relative to the picture's
// corner, not the window's. Nullopt means redraw everything (other colours, or more than half the
// blocks changed); an empty list means no output differs.
std::optional<std::vector<SDL_Rect>> PictureCache::ChangedAreas(const WindowFrame& from,
                                                                const WindowFrame& to) const {
  if (from.colours != to.colours) return std::nullopt;
  std::optional<std::vector<int>> blocks =
      ChangedBlocks(from.page.data(), to.page.data(), kBlocks / 2);
  if (!blocks) return std::nullopt;
  std::vector<SDL_Rect> areas;
  for (int block : *blocks) {
    const PictureScaler::Area a = BlockOutput(scaler_, block);
    if (!a.Empty()) areas.push_back({a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0});
  }
  return areas;
}

// Finds the differences row by row as runs one pixel high, in page coordinates with exclusive
// ends. This is finer than the blocks above.
std::vector<PictureScaler::Area> ChangedRuns(const std::uint8_t* from, const std::uint8_t* to) {
  // Equal pixels up to this many between two differing ones stay in one run:
  // the output pixels between them would mostly be drawn twice anyway, as
  // the smoothing step mixes neighbours.
  constexpr int kGap = 2;
  std::vector<PictureScaler::Area> runs;
  for (int y = 0; y < kScreenRows; ++y) {
    const std::uint8_t* a = from + std::size_t(y) * kScreenColumns;
    const std::uint8_t* b = to + std::size_t(y) * kScreenColumns;
    if (std::memcmp(a, b, kScreenColumns) == 0) continue;
    int x = 0;
    while (true) {
      // Equal pixels eight at a time, then one by one.
      while (x + 8 <= kScreenColumns && std::memcmp(a + x, b + x, 8) == 0) x += 8;
      while (x < kScreenColumns && a[x] == b[x]) ++x;
      if (x >= kScreenColumns) break;
      int last = x;
      // Differences at columns 10 and 13 join into one run from 10 to 14, as two equal pixels lie
      // between. At 10 and 14 there are three, so the search stops and a second run begins.
      for (int at = x + 1; at < kScreenColumns && at - last <= kGap + 1; ++at) {
        if (a[at] != b[at]) last = at;
      }
      runs.push_back({x, y, last + 1, y + 1});
      x = last + 1;
    }
  }
  return runs;
}

// Draw writes 32-bit pixels directly, so only the two formats with red, green and blue in the same
// places are accepted.
bool SurfacePicture::Takes(const SDL_Surface* surface) {
  return surface != nullptr && surface->pixels != nullptr &&
         (surface->format->format == SDL_PIXELFORMAT_ARGB8888 ||
          surface->format->format == SDL_PIXELFORMAT_RGB888);
}

// `held` is the frame already on the surface, or null to draw everything; `restore` is a surface
// area to repaint even where the frame is unchanged. Rectangles are appended to `written`, in
// surface coordinates. The surface must satisfy Takes.
void SurfacePicture::Draw(SDL_Surface* surface, const CappedPicture& capped,
                          const WindowFrame& frame, const WindowFrame* held,
                          const SDL_Rect& restore, std::vector<SDL_Rect>* written) {
  written_ = 0;
  // What the surface holds was drawn at another scale, so it can't be updated in part. A change of
  // position alone is not noticed here; the caller has to pass a null `held` for it.
  if (capped.kept != kept_ || capped.times != times_) {
    scaler_.Resize(capped.kept, capped.times);
    kept_ = capped.kept;
    times_ = capped.times;
    held = nullptr;
  }
  const PictureLayout& shown = capped.shown;
  const SDL_Rect picture{shown.x, shown.y, scaler_.Width(), scaler_.Height()};
  const SDL_Rect whole{0, 0, surface->w, surface->h};
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  // The output areas to draw, in the picture's own pixels.
  std::vector<PictureScaler::Area> areas;
  // With the picture at (40, 0), the surface rectangle {50, 10, 20, 20} becomes the area from (10,
  // 10) to (30, 30).
  auto inPicture = [&](const SDL_Rect& r) {
    SDL_Rect in{};
    if (SDL_IntersectRect(&r, &picture, &in)) {
      areas.push_back({in.x - picture.x, in.y - picture.y, in.x - picture.x + in.w,
                       in.y - picture.y + in.h});
    }
  };
  if (held == nullptr) {
    // Black around the picture: only the bars, since the picture covers the
    // rest.
    const SDL_Rect bars[] = {
        {0, 0, surface->w, picture.y},
        {0, picture.y + picture.h, surface->w, surface->h - picture.y - picture.h},
        {0, picture.y, picture.x, picture.h},
        {picture.x + picture.w, picture.y, surface->w - picture.x - picture.w, picture.h}};
    // A picture larger than the surface gives bars of negative size; SDL_IntersectRect rejects
    // these as empty.
    for (const SDL_Rect& bar : bars) {
      SDL_Rect in{};
      if (SDL_IntersectRect(&bar, &whole, &in)) SDL_FillRect(surface, &in, black);
    }
    written->push_back(whole);
    inPicture(whole);
  } else {
    for (const PictureScaler::Area& run : ChangedRuns(held->page.data(), frame.page.data())) {
      const PictureScaler::Area a = scaler_.OutputOf(run);
      if (a.Empty()) continue;
      areas.push_back(a);
      written->push_back({picture.x + a.x0, picture.y + a.y0, a.x1 - a.x0, a.y1 - a.y0});
    }
    SDL_Rect under{};
    // An empty `restore` fails this test, so nothing extra is repainted. The black matters where
    // the area reaches beyond the picture into the bars.
    if (SDL_IntersectRect(&restore, &whole, &under)) {
      // Black first, then the picture's part over it.
      SDL_FillRect(surface, &under, black);
      written->push_back(under);
      inPicture(under);
    }
  }
  if (areas.empty()) return;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  // The surface's pixels from the picture's first column and row on; the
  // picture may start outside it (a window smaller than the least picture).
  auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
  const int pitch = surface->pitch / 4;
  // Clipping keeps the writes inside the surface. With picture.x at -10 and a surface 300 wide,
  // columns 0 to 320 become 10 to 310, which land on surface columns 0 to 300.
  for (PictureScaler::Area a : areas) {
    a = {std::max(a.x0, -picture.x), std::max(a.y0, -picture.y),
         std::min(a.x1, surface->w - picture.x), std::min(a.y1, surface->h - picture.y)};
    if (a.Empty()) continue;
    // The pointer is already at the area's own corner, so DrawArea gets that corner as its origin.
    std::uint32_t* at = pixels + std::ptrdiff_t(picture.y + a.y0) * pitch + (picture.x + a.x0);
    scaler_.DrawArea(frame.page.data(), frame.colours.data(), at, pitch, a, a.x0, a.y0);
    written_ += std::size_t(a.x1 - a.x0) * std::size_t(a.y1 - a.y0);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

// Textures returned earlier are invalid after this. Resetting layout_ makes the next PictureFor
// size the scaler again.
void PictureCache::Clear() {
  for (Entry& e : entries_) SDL_DestroyTexture(e.picture);
  entries_.clear();
  layout_ = PictureLayout{};
}

}  // namespace starburst
