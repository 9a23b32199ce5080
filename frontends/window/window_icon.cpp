#include "frontends/window/window_icon.h"

#include <png.h>

#include <cstdint>
#include <vector>

namespace starburst {
namespace {

// data/icons/starburst-64.png, as the build read it.
constexpr unsigned char kIconPng[] = {
#include "window_icon_png.inc"
};

}  // namespace

void SetProgramIcon(SDL_Window* window) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, kIconPng, sizeof kIconPng) == 0) return;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return;
  }
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32,
                                                         width * 4, SDL_PIXELFORMAT_RGBA32);
  if (icon == nullptr) return;
  // The window manager takes a copy; without one the window keeps the
  // manager's stand-in, which is all that is lost.
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace starburst
