// Putting frames on screen, drawn at the window's size with the host's lines
// over them.
#include "frontends/window/sdl_frontend.h"

#include "frontends/window/frame_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "frontends/layout/layout.h"

namespace starburst {
namespace {

bool Hidden(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}

}  // namespace

void SdlFrontEnd::Present(const HostFrame& frame) {
  for (std::size_t i = 0; i < 16; ++i) {
    const Rgb& c = frame.palette[i];
    shown_->colours[i] = 0xFF000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
  }
  std::memcpy(shown_->page.data(), frame.page.Data(), kPixelsPerPage);
  if (!onProcessor_) UploadPage();
  ++presents_;
  Render(true);
}

void SdlFrontEnd::Render(bool fresh) {
  const bool wholeWindow = !fresh || redraw_;
  redraw_ = false;
  // A window nobody can see draws nothing; the next exposure redraws it.
  if (renderer_ == nullptr || Hidden(window_)) return;
  int width = 0, height = 0;
  if (canvas_ != nullptr) {
    // The canvas follows the window's size in pixels.
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    if (width != canvas_->w || height != canvas_->h) {
      if (!MakeCanvas() || !CreateTextures()) throw ProgramEnd{1};
    }
  }
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return;
  if (!monitorParts_.empty()) {
    RenderMonitors(width, height, fresh, wholeWindow);
    return;
  }
  // The drawable's real pixels, which a high-DPI screen makes more than the
  // window's size. Beyond the largest picture kept, the renderer enlarges it.
  const CappedPicture capped = CapPicture(width, height);
  const PictureLayout& layout = capped.shown;
  if (layout.width <= 0 || layout.height <= 0) return;
  // The software renderer's surface takes the picture straight, drawn only
  // where it changed.
  SDL_Surface* surface = nullptr;
  if (onProcessor_ && keepsDrawing_) {
    SDL_RenderFlush(renderer_);
    surface = canvas_ != nullptr ? canvas_ : SDL_GetWindowSurface(window_);
    if (!SurfacePicture::Takes(surface) || surface->w != width || surface->h != height) {
      surface = nullptr;
    }
  }
  if (surface != nullptr) {
    const bool held = drawnValid_ && layout == drawnLayout_ && drawn_->colours == shown_->colours;
    written_.clear();
    surfacePicture_.Draw(surface, capped, *shown_, held ? drawn_.get() : nullptr,
                         held ? overlaid_ : SDL_Rect{}, &written_);
  } else {
    // The host's lines drawn over the frame before are not in it.
    if (overlaid_.w > 0 && overlaid_.h > 0) drawnValid_ = false;
    DrawPicture(capped, width, height);
  }
  overlaid_ = {};
  if (Host() != nullptr) {
    // Over the picture on screen only: the frames stay as the machine made
    // them.
    const HostKeys::Clock::time_point now = HostKeys::Clock::now();
    const std::vector<std::string> lines = Lines(now);
    const double opacity = Opacity(now);
    overlaid_ = overlay_.Draw(renderer_, layout, lines, opacity);
    overlayChange_ = LinesChange(now);
  }
  // The surface holds the frame, but where the host's lines are over it;
  // other renderers hold nothing that counts.
  const bool overlaid = overlaid_.w > 0 && overlaid_.h > 0;
  drawnValid_ = keepsDrawing_ && (surface != nullptr || !overlaid);
  if (drawnValid_) {
    *drawn_ = *shown_;
    drawnLayout_ = layout;
  }
  // A fresh frame drawn into the window's surface puts only what it drew on
  // screen, so the X server copies what changed, not the whole window; one
  // drawn into the canvas has only that copied into a shared buffer that
  // holds a recent frame. A redraw, asked for by an exposure or a change of
  // the lines over the picture, puts all of it.
  if (surface != nullptr && overlaid) written_.push_back(overlaid_);
  const bool someAreas = surface != nullptr && !wholeWindow && written_.size() < kMostAreas;
  if (someAreas && canvas_ == nullptr) {
    PutAreas(written_);
  } else {
    SDL_RenderPresent(renderer_);
  }
  if (canvas_ != nullptr) {
    int points = 0, pointsHigh = 0;
    SDL_GetWindowSize(window_, &points, &pointsHigh);
    // With no buffer free the frame is left out; the next one shows.
    if (!shm_.Present(canvas_, points > 0 ? std::max(1, width / points) : 1,
                      someAreas ? &written_ : nullptr)) {
      return;
    }
  }
  ++draws_;
  LogFrame(fresh ? "frame" : "redraw");
}

void SdlFrontEnd::PutAreas(const std::vector<SDL_Rect>& areas) {
  SDL_RenderFlush(renderer_);
  if (!areas.empty() && SDL_UpdateWindowSurfaceRects(window_, areas.data(), int(areas.size())) != 0) {
    SDL_RenderPresent(renderer_);
  }
}

void SdlFrontEnd::DrawPicture(const CappedPicture& capped, int width, int height) {
  const PictureLayout& layout = capped.shown;
  SDL_Texture* source = page_;
  if (onProcessor_) {
    source = pictures_.PictureFor(renderer_, capped.kept, *shown_);
    if (source == nullptr) return;
  } else if (EnsureScaled(capped.kept.factorX, capped.kept.factorY)) {
    SDL_SetRenderTarget(renderer_, scaled_);
    SDL_RenderCopy(renderer_, page_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    source = scaled_;
  }
  // Where the drawing surface still holds the frame before, at this layout
  // and without an overlay, only the areas in which the pictures differ are
  // copied, each enlarged as the whole picture would be.
  std::optional<std::vector<SDL_Rect>> changed;
  if (keepsDrawing_ && drawnValid_ && layout == drawnLayout_) {
    changed = pictures_.ChangedAreas(*drawn_, *shown_);
  }
  // Black around the picture. On the processor every pixel costs: only the
  // bars are filled, since the picture covers the rest.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (changed) {
    // The bars are there already.
  } else if (onProcessor_) {
    const SDL_Rect bars[] = {{0, 0, width, layout.y},
                             {0, layout.y + layout.height, width, height - layout.y - layout.height},
                             {0, layout.y, layout.x, layout.height},
                             {layout.x + layout.width, layout.y, width - layout.x - layout.width,
                              layout.height}};
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_, &bar);
    }
  } else {
    SDL_RenderClear(renderer_);
  }
  SDL_Rect picture{layout.x, layout.y, layout.width, layout.height};
  if (changed) {
    for (const SDL_Rect& area : *changed) {
      const int times = capped.times;
      SDL_Rect at{layout.x + area.x * times, layout.y + area.y * times, area.w * times,
                  area.h * times};
      SDL_RenderCopy(renderer_, source, &area, &at);
    }
  } else {
    SDL_RenderCopy(renderer_, source, nullptr, &picture);
  }
}

void SdlFrontEnd::LogFrame(const char* what) { starburst::LogFrame(frameLog_, what, presents_); }

}  // namespace starburst
