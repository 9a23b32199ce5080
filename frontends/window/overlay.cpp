/*
 * Draws white lines of text on a translucent black box over the picture. Draw first has Ready open
 * a font sized to the picture, then renders the lines into one texture and reuses it until the
 * lines or the font size change. Opacity is applied when the texture is copied, so a fade needs no
 * new text. The texture belongs to the renderer passed to Draw, so Clear has to run before that
 * renderer is destroyed.
 */
#include "frontends/window/overlay.h"

#include <SDL_ttf.h>
#include <unistd.h>

#include <algorithm>

namespace starburst {
namespace {

// Debian's fonts-dejavu-core, which the package depends on.
constexpr const char* kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

}  // namespace

Overlay::~Overlay() {
  // The font is closed before TTF_Quit because closing it needs the library still running.
  Clear();
  if (font_ != nullptr) TTF_CloseFont(font_);
  if (tried_ && TTF_WasInit() != 0) TTF_Quit();
}

// With text_ null, the next Draw renders its lines anew even if they are unchanged.
void Overlay::Clear() {
  if (text_ != nullptr) SDL_DestroyTexture(text_);
  text_ = nullptr;
  lines_.clear();
}

bool Overlay::Ready(int pixels) {
  // A size already tried is not tried again: without a font, every frame
  // with a caption would look for the files anew.
  if (pixels == fontPixels_) return font_ != nullptr;
  // TTF_Init is called at most once per overlay; after a failure the check below turns later calls
  // away.
  if (!tried_) {
    tried_ = true;
    if (TTF_Init() != 0) return false;
  }
  if (TTF_WasInit() == 0) return false;
  if (font_ != nullptr) TTF_CloseFont(font_);
  font_ = nullptr;
  // The cached text was rendered at the old size, so it goes with the old font.
  Clear();
  for (const char* path : kFonts) {
    if (access(path, R_OK) != 0) continue;
    font_ = TTF_OpenFont(path, pixels);
    if (font_ != nullptr) break;
  }
  // Stored even when no font opened, which is what makes the early return above work for failures.
  fontPixels_ = pixels;
  return font_ != nullptr;
}

SDL_Rect Overlay::Draw(SDL_Renderer* renderer, const PictureLayout& layout,
                       const std::vector<std::string>& lines, double opacity) {
  if (lines.empty() || opacity <= 0.0) return {};
  // About 36 lines of text to the picture's height, never tiny.
  if (!Ready(std::max(10, layout.height / 36))) return {};
  // For a picture 720 high the font size is 20; for one 200 high, 200 / 36 gives 5, which is
  // raised to 10.
  if (text_ == nullptr || lines != lines_) {
    Clear();
    const int lineHeight = TTF_FontLineSkip(font_);
    int width = 0;
    for (const std::string& line : lines) {
      int w = 0, h = 0;
      if (TTF_SizeUTF8(font_, line.c_str(), &w, &h) == 0) width = std::max(width, w);
    }
    // The width is at least 1, since a list of only empty lines measures 0 and a texture can't
    // have zero width.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(
        0, std::max(1, width), lineHeight * int(lines.size()), 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return {};
    SDL_FillRect(surface, nullptr, 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // An empty line has nothing to render but keeps its row, because the position comes from the
      // index.
      if (lines[i].empty()) continue;
      SDL_Surface* line = TTF_RenderUTF8_Blended(font_, lines[i].c_str(), SDL_Color{255, 255, 255, 255});
      if (line == nullptr) continue;
      // Copies colour and alpha unchanged. Blending onto the transparent surface would multiply
      // the colour by alpha here and again on screen, darkening the edges of the letters.
      SDL_SetSurfaceBlendMode(line, SDL_BLENDMODE_NONE);
      SDL_Rect at{0, lineHeight * int(i), line->w, line->h};
      SDL_BlitSurface(line, nullptr, surface, &at);
      SDL_FreeSurface(line);
    }
    text_ = SDL_CreateTextureFromSurface(renderer, surface);
    textWidth_ = surface->w;
    textHeight_ = surface->h;
    SDL_FreeSurface(surface);
    if (text_ == nullptr) return {};
    SDL_SetTextureBlendMode(text_, SDL_BLENDMODE_BLEND);
    // Remembered only once the texture exists, so a failed attempt is repeated at the next Draw.
    lines_ = lines;
  }
  // Opacity 0.5 gives alpha 127 for the text and 95 for the box behind it.
  const Uint8 alpha = Uint8(std::clamp(opacity, 0.0, 1.0) * 255);
  const int margin = fontPixels_ / 2;
  SDL_Rect box{0, 0, textWidth_ + 2 * margin, textHeight_ + 2 * margin};
  // Text wider than the picture makes this offset negative, so the box, and the area returned, can
  // reach past the picture's sides.
  box.x = layout.x + (layout.width - box.w) / 2;
  // One line stands near the bottom, as a caption; a list in the middle.
  box.y = lines.size() == 1 ? layout.y + layout.height - box.h - 2 * margin
                            : layout.y + (layout.height - box.h) / 2;
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, Uint8(alpha * 3 / 4));
  SDL_RenderFillRect(renderer, &box);
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  SDL_SetTextureAlphaMod(text_, alpha);
  SDL_Rect text{box.x + margin, box.y + margin, textWidth_, textHeight_};
  SDL_RenderCopy(renderer, text_, nullptr, &text);
  return box;
}

}  // namespace starburst
