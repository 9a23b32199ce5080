/*
 * Decodes a palette PNG through libpng into palette entries and one index byte per pixel, giving
 * nothing when the file cannot be opened, libpng reports an error or the colour type is not
 * palette.
 */
#include "tests/png_read.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace starburst::testing {

std::optional<IndexedImage> ReadIndexedPng(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  IndexedImage image;
  // Declared before setjmp so that a longjmp leaves it in a defined state.
  std::vector<png_bytep> rows;
  // libpng reports errors by jumping back here, where setjmp then returns nonzero, so a damaged
  // file yields nothing instead of aborting the test.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  // Unpacks 1-, 2- and 4-bit indices into one byte each, leaving them indices.
  png_set_packing(png);
  // Must follow the packing request, so that libpng's row layout matches the one-byte-per-pixel
  // buffer below.
  png_read_update_info(png, info);
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  for (int i = 0; i < count; ++i) {
    image.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
  }
  image.indices.resize(static_cast<std::size_t>(image.width) * image.height);
  // libpng writes straight into the indices through these pointers, so the buffer must already
  // have its final size. At width 640, row 2 starts at byte 1280.
  for (int y = 0; y < image.height; ++y) {
    rows.push_back(image.indices.data() + static_cast<std::size_t>(y) * image.width);
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

}  // namespace starburst::testing
