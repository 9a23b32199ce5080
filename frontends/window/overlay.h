// The host's lines drawn over the picture: the opening caption, a notice
// (the new speed), the pause, the keys' list. Drawn only into the window at
// each redraw, never into a frame: no page, recording or screenshot sees it.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "frontends/layout/layout.h"

typedef struct _TTF_Font TTF_Font;

namespace starburst {

class Overlay {
 public:
  Overlay() = default;
  ~Overlay();
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // Draws `lines` over the picture at `layout`, `opacity` from 0 to 1: a
  // caption of one line near the bottom, a longer list in the middle. Draws
  // nothing where no font can be had. Returns the area drawn over, empty
  // when nothing was drawn.
  SDL_Rect Draw(SDL_Renderer* renderer, const PictureLayout& layout,
            const std::vector<std::string>& lines, double opacity);
  // Drops what was made with the renderer; due before it goes.
  void Clear();

 private:
  bool Ready(int pixels);

  bool tried_ = false;
  TTF_Font* font_ = nullptr;
  int fontPixels_ = 0;
  // The last text drawn, kept as a texture while it stays the same.
  SDL_Texture* text_ = nullptr;
  std::vector<std::string> lines_;
  int textWidth_ = 0, textHeight_ = 0;
};

}  // namespace starburst
