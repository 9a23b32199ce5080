#include "frontends/window/picture_cache.h"

#include <algorithm>

namespace starburst {

SDL_Texture* PictureCache::PictureFor(SDL_Renderer* renderer, const PictureLayout& layout,
                                      const WindowFrame& frame) {
  if (layout.width != layout_.width || layout.height != layout_.height ||
      layout.factorX != layout_.factorX || layout.factorY != layout_.factorY) {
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
  const std::size_t most = std::clamp<std::size_t>((48u << 20) / bytes, 1, 7);
  Entry* slot = nullptr;
  if (entries_.size() < most) {
    SDL_Texture* picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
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
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(slot->picture, nullptr, &pixels, &pitch) != 0) return nullptr;
  scaler_.Draw(frame.page.data(), frame.colours.data(), static_cast<std::uint32_t*>(pixels),
               pitch / 4);
  SDL_UnlockTexture(slot->picture);
  slot->frame = frame;
  slot->used = uses_;
  return slot->picture;
}

void PictureCache::Clear() {
  for (Entry& e : entries_) SDL_DestroyTexture(e.picture);
  entries_.clear();
  layout_ = PictureLayout{};
}

}  // namespace starburst
