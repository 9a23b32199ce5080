// A screensaver's window over several monitors: the same picture on each
// monitor's part of it, black around them, so that none falls on a seam.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "frontends/layout/layout.h"
#include "frontends/window/sdl_frontend.h"
#include "frontends/window/x_connection.h"

namespace starburst {
namespace {

bool SameRects(const std::vector<SDL_Rect>& a, const std::vector<SDL_Rect>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SDL_Rect& x, const SDL_Rect& y) {
    return SDL_RectEquals(&x, &y) == SDL_TRUE;
  });
}

bool SameSize(const PictureLayout& a, const PictureLayout& b) {
  return a.width == b.width && a.height == b.height && a.factorX == b.factorX &&
         a.factorY == b.factorY;
}

}  // namespace

void SdlFrontEnd::FollowMonitors() {
  if (!settings_.foreign) return;
  std::vector<SDL_Rect> parts = XWindowMonitorParts();
  if (SameRects(parts, monitorParts_)) return;
  monitorParts_ = std::move(parts);
  drawnValid_ = false;
  redraw_ = true;
}

void SdlFrontEnd::DropMonitorPicture(MonitorPicture& picture) {
  picture.pictures->Clear();
  if (picture.scaled != nullptr) SDL_DestroyTexture(picture.scaled);
  picture.scaled = nullptr;
}

void SdlFrontEnd::DropMonitorPictures() {
  for (MonitorPicture& picture : monitorPictures_) DropMonitorPicture(picture);
  monitorPictures_.clear();
}

SDL_Texture* SdlFrontEnd::MonitorSource(MonitorPicture& picture) {
  const PictureLayout& kept = picture.kept;
  if (onProcessor_) {
    picture.pictures->UseFormat(pictureFormat_);
    return picture.pictures->PictureFor(renderer_, kept, *shown_);
  }
  if (!canTarget_) return page_;
  if (picture.scaled == nullptr) {
    picture.scaled = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_TARGET, kScreenColumns * kept.factorX,
                                       kScreenRows * kept.factorY);
    if (picture.scaled == nullptr) {
      // As in one picture: the page scaled in one step, by nearest neighbour.
      canTarget_ = false;
      return page_;
    }
    SDL_SetTextureBlendMode(picture.scaled, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(picture.scaled, SDL_ScaleModeLinear);
  }
  SDL_SetRenderTarget(renderer_, picture.scaled);
  SDL_RenderCopy(renderer_, page_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, nullptr);
  return picture.scaled;
}

void SdlFrontEnd::RenderMonitors(int width, int height, bool fresh, bool wholeWindow) {
  // The parts are in the window's coordinates; the drawable may have more
  // pixels than that.
  int windowWidth = 0, windowHeight = 0;
  SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
  std::vector<SDL_Rect> parts = monitorParts_;
  if (windowWidth > 0 && windowHeight > 0 && (windowWidth != width || windowHeight != height)) {
    for (SDL_Rect& p : parts) {
      const int x1 = int(long(p.x + p.w) * width / windowWidth);
      const int y1 = int(long(p.y + p.h) * height / windowHeight);
      p.x = int(long(p.x) * width / windowWidth);
      p.y = int(long(p.y) * height / windowHeight);
      p.w = x1 - p.x;
      p.h = y1 - p.y;
    }
  }
  // Where the surface still holds the frame before at these parts, only
  // what changed is drawn, as for one picture.
  const bool held = keepsDrawing_ && drawnValid_ && SameRects(parts, drawnParts_);
  // The software renderer's surface takes the pictures straight.
  SDL_Surface* surface = nullptr;
  if (onProcessor_ && keepsDrawing_) {
    SDL_RenderFlush(renderer_);
    surface = SDL_GetWindowSurface(window_);
    if (!SurfacePicture::Takes(surface) || surface->w != width || surface->h != height) {
      surface = nullptr;
    }
  }
  std::vector<SDL_Rect> written;
  const bool changes = held && drawn_->colours == shown_->colours;
  if (surface != nullptr) {
    DrawMonitorsOnSurface(surface, parts, changes, &written);
  } else {
    DrawMonitorTextures(parts, held);
  }
  drawnValid_ = keepsDrawing_;
  if (drawnValid_) {
    *drawn_ = *shown_;
    drawnParts_ = parts;
    drawnLayout_ = PictureLayout{};
  }
  // As for one picture: a fresh frame over the one before puts on screen
  // only the areas it drew, so the X server copies what changed.
  if (surface != nullptr && changes && !wholeWindow && written.size() < kMostAreas) {
    PutAreas(written);
  } else {
    SDL_RenderPresent(renderer_);
  }
  ++draws_;
  LogFrame(fresh ? "frame" : "redraw");
}

void SdlFrontEnd::DrawMonitorsOnSurface(SDL_Surface* surface, const std::vector<SDL_Rect>& parts,
                                        bool held, std::vector<SDL_Rect>* written) {
  if (!held) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  while (monitorSurfaces_.size() < parts.size()) {
    monitorSurfaces_.push_back(std::make_unique<SurfacePicture>());
  }
  monitorSurfaces_.resize(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const SDL_Rect& part = parts[i];
    // The monitor's part of the surface, as a surface of its own over the
    // same pixels.
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels) +
                   std::ptrdiff_t(part.y) * surface->pitch + std::ptrdiff_t(part.x) * 4;
    SDL_Surface* within = SDL_CreateRGBSurfaceWithFormatFrom(
        pixels, part.w, part.h, 32, surface->pitch, surface->format->format);
    if (within == nullptr) continue;
    const std::size_t before = written->size();
    monitorSurfaces_[i]->Draw(within, CapPicture(part.w, part.h), *shown_,
                              held ? drawn_.get() : nullptr, SDL_Rect{}, written);
    SDL_FreeSurface(within);
    // The areas are the part's own; the window's are further in.
    for (std::size_t k = before; k < written->size(); ++k) {
      (*written)[k].x += part.x;
      (*written)[k].y += part.y;
    }
  }
}

void SdlFrontEnd::DrawMonitorTextures(const std::vector<SDL_Rect>& parts, bool changes) {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (!changes) SDL_RenderClear(renderer_);
  // Each size of picture is made once a frame, and shown on every monitor
  // of that size.
  std::vector<SDL_Texture*> made(monitorPictures_.size(), nullptr);
  std::vector<bool> used(monitorPictures_.size(), false);
  for (const SDL_Rect& part : parts) {
    const CappedPicture capped = CapPicture(part.w, part.h);
    const PictureLayout& layout = capped.shown;
    if (layout.width <= 0 || layout.height <= 0) continue;
    std::size_t i = 0;
    while (i < monitorPictures_.size() && !SameSize(monitorPictures_[i].kept, capped.kept)) ++i;
    if (i == monitorPictures_.size()) {
      monitorPictures_.emplace_back().kept = capped.kept;
      made.push_back(nullptr);
      used.push_back(false);
    }
    MonitorPicture& picture = monitorPictures_[i];
    used[i] = true;
    if (made[i] == nullptr) made[i] = MonitorSource(picture);
    SDL_Texture* source = made[i];
    if (source == nullptr) continue;
    const int left = part.x + layout.x, top = part.y + layout.y;
    std::optional<std::vector<SDL_Rect>> changed;
    if (changes) changed = picture.pictures->ChangedAreas(*drawn_, *shown_);
    if (changed) {
      for (const SDL_Rect& area : *changed) {
        const int times = capped.times;
        const SDL_Rect at{left + area.x * times, top + area.y * times, area.w * times,
                          area.h * times};
        SDL_RenderCopy(renderer_, source, &area, &at);
      }
    } else {
      const SDL_Rect at{left, top, layout.width, layout.height};
      SDL_RenderCopy(renderer_, source, nullptr, &at);
    }
  }
  // A monitor's size that is gone takes its pictures with it.
  for (std::size_t i = monitorPictures_.size(); i-- > 0;) {
    if (used[i]) continue;
    DropMonitorPicture(monitorPictures_[i]);
    monitorPictures_.erase(monitorPictures_.begin() + std::ptrdiff_t(i));
  }
}

}  // namespace starburst
