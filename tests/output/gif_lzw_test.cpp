// The GIF pixel compressor against giflib: its images decode to the pixels
// given, and with the table cleared as soon as it is full its codes are the
// ones giflib makes.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "output/gif_lzw.h"

namespace starburst::testing {
namespace {

void Put16(std::string& out, int v) {
  out += static_cast<char>(v);
  out += static_cast<char>(v >> 8);
}

// A still GIF of 16 grey levels around one image's compressed pixels.
std::string StillGif(int width, int height, const std::string& pixels) {
  std::string gif = "GIF89a";
  Put16(gif, width);
  Put16(gif, height);
  gif += '\xB3';  // a global map of 16 colours, as giflib marks it
  gif.append(2, '\0');
  for (int i = 0; i < 16; ++i) gif.append(3, static_cast<char>(i * 17));
  gif += ',';
  Put16(gif, 0);
  Put16(gif, 0);
  Put16(gif, width);
  Put16(gif, height);
  gif += '\0';
  gif += pixels;
  gif += ';';
  return gif;
}

struct Reader {
  const std::string* bytes;
  std::size_t at = 0;
};

int Read(GifFileType* gif, GifByteType* into, int length) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length),
                                               reader->bytes->size() - reader->at);
  std::memcpy(into, reader->bytes->data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

// The one image's pixels as giflib decodes them; empty when it cannot.
std::vector<std::uint8_t> Decode(const std::string& gif) {
  Reader reader{&gif};
  int error = 0;
  GifFileType* file = DGifOpen(&reader, Read, &error);
  if (file == nullptr) return {};
  std::vector<std::uint8_t> pixels;
  if (DGifSlurp(file) == GIF_OK && file->ImageCount == 1) {
    const SavedImage& image = file->SavedImages[0];
    pixels.assign(image.RasterBits,
                  image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
  }
  DGifCloseFile(file, &error);
  return pixels;
}

int Collect(GifFileType* gif, const GifByteType* bytes, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
  return length;
}

// The same image as giflib writes it.
std::string GiflibGif(int width, int height, const std::vector<std::uint8_t>& picture) {
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Collect, &error);
  EGifSetGifVersion(gif, true);
  GifColorType colours[16];
  for (int i = 0; i < 16; ++i) {
    const auto grey = static_cast<GifByteType>(i * 17);
    colours[i] = {grey, grey, grey};
  }
  ColorMapObject* map = GifMakeMapObject(16, colours);
  EGifPutScreenDesc(gif, width, height, 4, 0, map);
  EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
  std::vector<GifByteType> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    std::copy_n(picture.begin() + y * width, width, row.begin());
    EGifPutLine(gif, row.data(), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

enum class Kind { kNoise, kFlat, kStripes, kFewColours, kStripesThenNoise };

struct Case {
  const char* name;
  Kind kind;
  int count;   // pixels a row before they are repeated
  int across;  // each repeated this often
  int rows;    // distinct rows
  int copies;  // each shown this often
};

std::uint8_t PixelOf(Kind kind, int x, int y, std::mt19937& random) {
  switch (kind) {
    case Kind::kNoise: return static_cast<std::uint8_t>(random() % 16);
    case Kind::kFlat: return 5;
    case Kind::kStripes: return static_cast<std::uint8_t>((x / 7 + y / 3) % 16);
    case Kind::kFewColours: return static_cast<std::uint8_t>(random() % 100 < 95 ? 0 : 1 + random() % 3);
    case Kind::kStripesThenNoise:
      return y < 100 ? PixelOf(Kind::kStripes, x, y, random) : PixelOf(Kind::kNoise, x, y, random);
  }
  return 0;
}

class GifLzwCase : public ::testing::TestWithParam<Case> {};

// Both ways of clearing a full table decode to the pixels given; clearing
// it at once sends exactly giflib's codes.
TEST_P(GifLzwCase, DecodesToItsPixels) {
  const Case& c = GetParam();
  const int width = c.count * c.across, height = c.rows * c.copies;
  for (GifLzw::Clear clear : {GifLzw::Clear::kAtOnce, GifLzw::Clear::kDeferred}) {
    SCOPED_TRACE(clear == GifLzw::Clear::kAtOnce ? "cleared at once" : "cleared when worse");
    std::mt19937 random(7);
    std::vector<std::uint8_t> picture;
    GifLzw lzw(clear);
    // Twice, so that what the first image leaves behind cannot matter.
    std::string pixels;
    for (int image = 0; image < 2; ++image) {
      picture.clear();
      pixels.clear();
      lzw.Start();
      std::vector<std::uint8_t> row(static_cast<std::size_t>(c.count));
      for (int y = 0; y < c.rows; ++y) {
        for (int x = 0; x < c.count; ++x) row[x] = PixelOf(c.kind, x, y, random);
        lzw.Row(row.data(), c.count, c.across, c.copies);
        for (int copy = 0; copy < c.copies; ++copy) {
          for (int x = 0; x < width; ++x) picture.push_back(row[x / c.across]);
        }
      }
      lzw.Finish(pixels);
    }
    const std::string gif = StillGif(width, height, pixels);
    EXPECT_EQ(Decode(gif), picture);
    if (clear == GifLzw::Clear::kAtOnce) {
      EXPECT_EQ(gif, GiflibGif(width, height, picture));
    }
  }
}

// Noise fills the table of codes within a row, so that it fills in the
// middle of a run and of a repeated row; repeated stripes keep a full table
// to the end, and noise after stripes has it cleared again.
INSTANTIATE_TEST_SUITE_P(
    Images, GifLzwCase,
    ::testing::Values(Case{"OnePixel", Kind::kFlat, 1, 1, 1, 1},
                      Case{"OnePixelRepeated", Kind::kNoise, 1, 3, 1, 4},
                      Case{"Noise", Kind::kNoise, 320, 1, 200, 1},
                      Case{"NoiseAcross", Kind::kNoise, 320, 3, 60, 1},
                      Case{"NoiseRepeated", Kind::kNoise, 320, 3, 60, 4},
                      Case{"NoiseWideRepeated", Kind::kNoise, 320, 6, 20, 7},
                      Case{"NoiseNarrowRepeated", Kind::kNoise, 3, 1, 400, 3},
                      Case{"NoiseTwice", Kind::kNoise, 1001, 1, 50, 2},
                      Case{"NoiseThrice", Kind::kNoise, 1001, 1, 50, 3},
                      Case{"StripesTwice", Kind::kStripes, 320, 1, 200, 2},
                      Case{"Flat", Kind::kFlat, 320, 1, 200, 1},
                      Case{"FlatRepeated", Kind::kFlat, 320, 5, 200, 6},
                      Case{"Stripes", Kind::kStripes, 319, 1, 200, 1},
                      Case{"StripesAcross", Kind::kStripes, 319, 4, 50, 1},
                      Case{"StripesRepeated", Kind::kStripes, 319, 3, 200, 4},
                      Case{"FewColoursRepeated", Kind::kFewColours, 320, 3, 200, 3},
                      Case{"FewColoursAcross", Kind::kFewColours, 320, 2, 200, 1},
                      Case{"StripesThenNoise", Kind::kStripesThenNoise, 320, 2, 200, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace starburst::testing
