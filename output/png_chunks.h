// The pieces of a PNG file that the page images and the animated PNG share:
// the signature, big-endian numbers, chunks with their checksums, the
// header, the palette and the rows of image data.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "machine/hardware/changed_rect.h"
#include "machine/hardware/page.h"
#include "output/nibble_rows.h"
#include "output/pixel_scale.h"
#include "output/row_deflate.h"

namespace starburst {

inline constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";  // 8 bytes

inline void Put32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

inline void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// Appends the chunk of `type` (four letters) holding `data` to `out`.
inline void AppendChunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  out.append(type, 4);
  out += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  Put32(out, static_cast<std::uint32_t>(crc));
}

inline std::string ChunkBytes(const char* type, const std::string& data) {
  std::string out;
  AppendChunk(out, type, data);
  return out;
}

// The header of a 4-bit indexed-colour image of `width` by `height`.
inline std::string IndexedHeader(int width, int height) {
  std::string header;
  Put32(header, static_cast<std::uint32_t>(width));
  Put32(header, static_cast<std::uint32_t>(height));
  header += '\x04';  // bits a pixel
  header += '\x03';  // indexed colour
  header.append(3, '\0');  // deflate, the five filters, no interlace
  return header;
}

// The palette chunk of `palette`: each colour's red, green and blue.
inline std::string PaletteChunk(const Palette& palette) {
  std::string colours;
  for (const Rgb& c : palette) {
    colours += static_cast<char>(c.r);
    colours += static_cast<char>(c.g);
    colours += static_cast<char>(c.b);
  }
  return ChunkBytes("PLTE", colours);
}

// Codes `rect` of `page`, enlarged by `scale`, into `zipped` with `rows`:
// each row its filter byte (none), then its pixels. The pages are runs of one
// colour with sparse dots, which the row coder states as runs, and an
// enlarged page repeats whole rows, which it states as one copy of the row
// above without reading it again. `row` has room for a row after its filter
// byte, which is zero.
inline void ZipRows(const Page& page, PixelRect rect, PixelScale scale, std::uint8_t* row,
                    RowDeflate& rows, std::string* zipped) {
  const int across = scale.Across();
  const int width = (rect.x1 - rect.x0) * across;
  rows.Start(static_cast<std::size_t>(width + 1) / 2 + 1);
  for (int y = rect.y0; y < rect.y1; ++y) {
    PackNibbles(page.Data() + y * kScreenColumns + rect.x0, across, width, row + 1);
    rows.Row(row);
    for (int repeat = scale.RowsOf(y) - 1; repeat > 0; --repeat) rows.Repeat();
  }
  rows.Finish(zipped);
}

}  // namespace starburst
