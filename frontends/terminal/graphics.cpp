#include "frontends/terminal/graphics.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace starburst::terminal {

GraphicsKind GraphicsFrom(const GraphicsEnvironment& env) {
  const std::string_view term = env.term != nullptr ? env.term : "";
  const std::string_view program = env.termProgram != nullptr ? env.termProgram : "";
  if ((env.kittyWindowId != nullptr && *env.kittyWindowId != '\0') || term == "xterm-kitty" ||
      program == "WezTerm" || program == "ghostty") {
    return GraphicsKind::kKitty;
  }
  if (term == "foot" || term == "foot-extra" || term == "mlterm" ||
      term.find("sixel") != std::string_view::npos || program == "mintty") {
    return GraphicsKind::kSixel;
  }
  return GraphicsKind::kNone;
}

bool RepliesSixel(const std::string& text, std::size_t* begin, std::size_t* end) {
  *begin = *end = 0;
  const std::size_t at = text.find("\x1b[?");
  if (at == std::string::npos) return false;
  std::size_t i = at + 3;
  bool sixel = false;
  int value = -1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10 % 100000) + (c - '0');
    } else if (c == ';' || c == 'c') {
      sixel = sixel || value == 4;
      value = -1;
      if (c == 'c') break;
    } else {
      return false;  // not a reply to this query
    }
  }
  if (i >= text.size()) return false;
  *begin = at;
  *end = i + 1;
  return sixel;
}

int WholeScale(int pixelsWide, int pixelsHigh) {
  return std::max(0, std::min(pixelsWide / kScreenColumns, pixelsHigh / kScreenRows));
}

void AppendSixel(const Page& page, const Palette& palette, int scale, std::string& out) {
  const int width = kScreenColumns * scale, height = kScreenRows * scale;
  char text[64];
  // P2 = 1: pixels that no colour sets keep what is behind them; every pixel
  // is set here anyway.
  std::snprintf(text, sizeof text, "\x1bP0;1;0q\"1;1;%d;%d", width, height);
  out += text;
  for (int i = 0; i < 16; ++i) {
    const Rgb c = palette[static_cast<std::size_t>(i)];
    std::snprintf(text, sizeof text, "#%d;2;%d;%d;%d", i, (c.r * 100 + 127) / 255,
                  (c.g * 100 + 127) / 255, (c.b * 100 + 127) / 255);
    out += text;
  }
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(width));
  for (int band = 0; band < height; band += 6) {
    // The colours present in this band of six rows.
    bool present[16] = {};
    for (int y = band; y < std::min(band + 6, height); ++y) {
      const std::uint8_t* line = page.Data() + (y / scale) * kScreenColumns;
      for (int x = 0; x < kScreenColumns; ++x) present[line[x] & 15] = true;
    }
    bool first = true;
    for (int colour = 0; colour < 16; ++colour) {
      if (!present[colour]) continue;
      std::fill(bits.begin(), bits.end(), 0);
      for (int y = band; y < std::min(band + 6, height); ++y) {
        const std::uint8_t* line = page.Data() + (y / scale) * kScreenColumns;
        for (int x = 0; x < width; ++x) {
          if ((line[x / scale] & 15) == colour) bits[static_cast<std::size_t>(x)] |= 1 << (y - band);
        }
      }
      if (!first) out += '$';
      first = false;
      std::snprintf(text, sizeof text, "#%d", colour);
      out += text;
      // Runs of one sixel are written as a count and the sixel.
      for (int x = 0; x < width;) {
        int run = 1;
        while (x + run < width && bits[static_cast<std::size_t>(x + run)] == bits[static_cast<std::size_t>(x)]) ++run;
        const char sixel = static_cast<char>(63 + bits[static_cast<std::size_t>(x)]);
        if (run > 3) {
          std::snprintf(text, sizeof text, "!%d%c", run, sixel);
          out += text;
        } else {
          out.append(static_cast<std::size_t>(run), sixel);
        }
        x += run;
      }
    }
    out += '-';
  }
  out += "\x1b\\";
}

namespace {

void AppendBase64(std::string& out, const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < size; i += 3) {
    unsigned v = static_cast<unsigned>(data[i]) << 16;
    if (i + 1 < size) v |= static_cast<unsigned>(data[i + 1]) << 8;
    if (i + 2 < size) v |= data[i + 2];
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[v & 63] : '=';
  }
}

}  // namespace

void AppendKitty(const Page& page, const Palette& palette, int scale, std::string& out) {
  const int width = kScreenColumns * scale, height = kScreenRows * scale;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  unsigned char* p = rgb.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = page.Data() + (y / scale) * kScreenColumns;
    for (int x = 0; x < width; ++x) {
      const Rgb c = palette[line[x / scale] & 15];
      *p++ = c.r;
      *p++ = c.g;
      *p++ = c.b;
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, rgb.data(), static_cast<uLong>(rgb.size()), 1) !=
      Z_OK) {
    return;
  }
  std::string data;
  AppendBase64(data, packed.data(), packedSize);
  // The image is sent in chunks of at most 4096 bytes; the same image and
  // placement number replace the picture shown before.
  constexpr std::size_t kChunk = 4096;
  char head[128];
  for (std::size_t at = 0; at < data.size() || at == 0; at += kChunk) {
    const bool more = at + kChunk < data.size();
    if (at == 0) {
      std::snprintf(head, sizeof head, "\x1b_Ga=T,f=24,o=z,s=%d,v=%d,i=1,p=1,q=2,C=1,m=%d;",
                    width, height, more ? 1 : 0);
    } else {
      std::snprintf(head, sizeof head, "\x1b_Gm=%d;", more ? 1 : 0);
    }
    out += head;
    out.append(data, at, std::min(kChunk, data.size() - at));
    out += "\x1b\\";
    if (data.empty()) break;
  }
}

}  // namespace starburst::terminal
