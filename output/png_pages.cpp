#include "output/png_pages.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

#include "output/atomic_file.h"

namespace starburst {
namespace {

// libpng reports errors by longjmp back into this frame, so no object with a
// destructor is created after the setjmp.
bool Encode(std::FILE* out, const Page& page, const Palette& palette, PixelScale scale,
            png_byte* row, std::size_t rowBytes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  const int width = kScreenColumns * scale.x;
  const int height = kScreenRows * scale.y;
  png_color colours[16];
  for (int i = 0; i < 16; ++i) {
    colours[i] = {palette[i].r, palette[i].g, palette[i].b};
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 16);
  // Sparse dots compress well at a low level: level 3 makes files 15% larger
  // than the default in less than half the time.
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* source = page.Data() + (y / scale.y) * kScreenColumns;
    std::fill(row, row + rowBytes, 0);
    for (int x = 0, from = 0, repeat = 0; x < width; ++x) {
      row[x / 2] |= (source[from] & 0x0F) << (x % 2 == 0 ? 4 : 0);
      if (++repeat == scale.x) {
        repeat = 0;
        ++from;
      }
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePagePng(const std::string& path, const Page& page, const Palette& palette,
                  PixelScale scale, std::string* error) {
  AtomicFile file;
  if (!file.Open(path, error)) return false;
  // Two pixels a byte: a colour number fits in four bits.
  std::vector<png_byte> row(static_cast<std::size_t>(kScreenColumns * scale.x + 1) / 2);
  if (!Encode(file.Stream(), page, palette, scale, row.data(), row.size())) {
    *error = path + ": cannot encode the image";
    return false;
  }
  return file.Commit(error);
}

bool WriteAllPages(const std::string& dir, const Surface& surface, PixelScale scale,
                   std::string* error) {
  if (!EnsureWritableDirectory(dir, error)) return false;
  for (int i = 0; i < kPageCount; ++i) {
    std::string path = dir + "/page" + std::to_string(i) + ".png";
    if (!WritePagePng(path, surface.PageAt(i), surface.CurrentPalette(), scale, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace starburst
