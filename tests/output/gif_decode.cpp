/*
 * Loads a GIF through giflib and copies what tests need into plain structs, so nothing giflib owns
 * outlives the call. DecodeGif paints the images in file order onto one canvas and stores a full
 * copy with each frame. PageAfter then reads such a copy and undoes the enlargement, so it can be
 * asked about any frame in any order.
 */
#include "tests/output/gif_decode.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace starburst::testing {

int DecodedGif::TotalCs() const {
  int total = 0;
  for (const DecodedFrame& f : frames) total += f.delayCs;
  return total;
}

std::optional<Page> DecodedGif::PageAfter(std::size_t i, int sx, int sy) const {
  // A wrong overall size is refused first, which also keeps every `p` below within the page.
  if (width != kScreenColumns * sx || height != kScreenRows * sy) return std::nullopt;
  const std::vector<std::uint8_t>& c = frames.at(i).canvas;
  Page page;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t v = c[static_cast<std::size_t>(y) * width + x];
      PixelPoint p{x / sx, y / sy};
      // Rows run downwards and pixels rightwards, so a block's top left pixel sets the page before
      // the rest are compared with it. At 5 by 6, canvas pixel (7, 8) is checked against page
      // point (1, 1), set from (5, 6).
      if (x % sx == 0 && y % sy == 0) {
        page.Set(p, v);
      } else if (page.At(p) != v) {
        return std::nullopt;
      }
    }
  }
  return page;
}

std::optional<DecodedGif> DecodeGif(const std::string& path) {
  DecodedGif out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char version[7] = {};
    if (std::fread(version, 1, 6, f) == 6) out.version = version;
    std::fclose(f);
  }
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) {
    ADD_FAILURE() << path << ": " << GifErrorString(code);
    return std::nullopt;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    // The error is read before the close, which frees `gif`.
    ADD_FAILURE() << path << ": " << GifErrorString(gif->Error);
    DGifCloseFile(gif, &code);
    return std::nullopt;
  }
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  if (gif->SColorMap != nullptr) {
    out.globalColours = gif->SColorMap->ColorCount;
    for (int i = 0; i < 16 && i < out.globalColours; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      out.palette[i] = {c.Red, c.Green, c.Blue};
    }
  }
  // The looping extension is saved with the first image.
  if (gif->ImageCount > 0) {
    const SavedImage& first = gif->SavedImages[0];
    for (int e = 0; e + 1 < first.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = first.ExtensionBlocks[e];
      const ExtensionBlock& data = first.ExtensionBlocks[e + 1];
      if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount == 3 &&
          data.Bytes[0] == 1) {
        // The count is stored low byte first: 44 then 1 gives 44 + 256 = 300.
        out.loops = data.Bytes[1] | (data.Bytes[2] << 8);
      }
    }
  }
  std::vector<std::uint8_t> canvas(static_cast<std::size_t>(out.width) * out.height,
                                   static_cast<std::uint8_t>(gif->SBackGroundColor));
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    DecodedFrame frame;
    frame.left = image.ImageDesc.Left;
    frame.top = image.ImageDesc.Top;
    frame.width = image.ImageDesc.Width;
    frame.height = image.ImageDesc.Height;
    frame.localPalette = image.ImageDesc.ColorMap != nullptr;
    GraphicsControlBlock control{};
    // Without a control block the delay and disposal stay 0.
    if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
      frame.delayCs = control.DelayTime;
      frame.disposal = control.DisposalMode;
    }
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        canvas[static_cast<std::size_t>(frame.top + y) * out.width + frame.left + x] =
            image.RasterBits[static_cast<std::size_t>(y) * frame.width + x];
      }
    }
    // Copied, not moved, because the next image is drawn over this one.
    frame.canvas = canvas;
    out.frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &code);
  return out;
}

}  // namespace starburst::testing
