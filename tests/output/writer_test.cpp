// The GIF writer, read back with giflib's decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/hardware/surface.h"
#include "output/gif_writer.h"
#include "tests/output/gif_decode.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

// Takes the base page by value, so the dots go onto a copy and the caller's page stays as it was;
// without a base they go onto a fresh Page.
Page WithDots(std::initializer_list<std::pair<PixelPoint, std::uint8_t>> dots, Page page = {}) {
  for (const auto& [p, colour] : dots) page.Set(p, colour);
  return page;
}

// The defaulted comparison checks all four members, so one EXPECT_EQ covers both the place and the
// size of a frame. Units are the GIF's own pixels, after any enlarging.
struct Rect {
  int left, top, width, height;
  bool operator==(const Rect&) const = default;
};

Rect RectOf(const DecodedFrame& f) { return {f.left, f.top, f.width, f.height}; }

TEST(GifWriter, WritesOnlyWhatChangedAndLoopsForEver) {
  TempDir dir;
  const Page black;
  // Each page is built on the one before, so two neighbours differ in just the dots named here and
  // the expected rectangles can be worked out by hand.
  const Page two = WithDots({{{10, 20}, 9}, {{300, 150}, 12}});
  const Page three = WithDots({{{5, 199}, 15}}, two);
  const Page back = WithDots({{{300, 150}, 0}}, three);
  struct Step {
    const Page* page;
    int delay;
    Rect rect;
  };
  // A rectangle is the smallest that holds every changed dot, both edges included: from (10, 20)
  // to (300, 150) it is 300 - 10 + 1 = 291 wide and 150 - 20 + 1 = 131 high.
  const Step steps[] = {
      {&black, 2, {0, 0, 320, 200}},      // the first frame covers the screen
      {&two, 3, {10, 20, 291, 131}},      // both new dots
      {&three, 4, {5, 199, 1, 1}},        // one dot in the corner
      {&three, 5, {0, 0, 1, 1}},          // nothing changed: one pixel carries the delay
      {&back, 6, {300, 150, 1, 1}},       // a dot put back to the background
  };
  GifWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir.File("a.gif"), PixelScale{}, &error)) << error;
  for (const Step& s : steps) ASSERT_TRUE(writer.AddFrame(*s.page, StandardPalette(), s.delay));
  ASSERT_TRUE(writer.Finish(&error)) << error;
  // Nothing else may be left beside the finished file.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.gif"});

  std::optional<DecodedGif> gif = DecodeGif(dir.File("a.gif"));
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->version, "GIF89a");
  // A loop count of 0 means repeat without end.
  EXPECT_EQ(gif->loops, 0);
  EXPECT_EQ(gif->width, 320);
  EXPECT_EQ(gif->height, 200);
  EXPECT_EQ(gif->globalColours, 16);
  EXPECT_TRUE(SamePalette(gif->palette, StandardPalette()));
  // Must stop the test on a mismatch, since the loop below indexes the decoded frames by step.
  ASSERT_EQ(gif->frames.size(), std::size(steps));
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    const DecodedFrame& f = gif->frames[i];
    EXPECT_EQ(RectOf(f), steps[i].rect);
    EXPECT_EQ(f.delayCs, steps[i].delay);
    EXPECT_EQ(f.disposal, 1);  // left in place under the next frame
    EXPECT_FALSE(f.localPalette);
    // Compares the whole screen as built up so far, so a small frame also proves that the dots
    // outside it survived.
    EXPECT_EQ(gif->PageAfter(i), *steps[i].page);
  }
}

TEST(GifWriter, AspectEnlargesFramesFiveBySix) {
  TempDir dir;
  Page first;
  // Neighbours in a row differ by 7 modulo 16, so they never share a colour and a block shifted
  // sideways by a pixel shows up.
  for (int i = 0; i < kPixelsPerPage; ++i) first.Data()[i] = static_cast<std::uint8_t>(i * 7 % 16);
  const Page second = WithDots({{{319, 0}, 3}, {{318, 2}, 4}}, first);
  GifWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir.File("big.gif"), kAspectScale, &error)) << error;
  ASSERT_TRUE(writer.AddFrame(first, StandardPalette(), 10));
  ASSERT_TRUE(writer.AddFrame(second, StandardPalette(), 10));
  ASSERT_TRUE(writer.Finish(&error)) << error;

  std::optional<DecodedGif> gif = DecodeGif(dir.File("big.gif"));
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 1600);
  EXPECT_EQ(gif->height, 1200);
  ASSERT_EQ(gif->frames.size(), 2u);
  // The dots at (319, 0) and (318, 2) span columns 318 to 319 and rows 0 to 2, that is 2 x 3
  // pixels, or 10 x 18 once enlarged, starting at x = 1590.
  EXPECT_EQ(RectOf(gif->frames[1]), (Rect{318 * 5, 0, 2 * 5, 3 * 6}));
  EXPECT_EQ(gif->PageAfter(0, 5, 6), first);
  EXPECT_EQ(gif->PageAfter(1, 5, 6), second);
}

// A GIF stores a frame's delay in 16 bits, so a longer one has to be spread over several frames.
// Two longest delays and 7 more need three frames, and the total must lose nothing.
TEST(GifWriter, DelayBeyondTheLongestIsSplit) {
  TempDir dir;
  GifWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir.File("long.gif"), PixelScale{}, &error)) << error;
  ASSERT_TRUE(writer.AddFrame(Page{}, StandardPalette(), 2 * kLongestGifDelay + 7));
  ASSERT_TRUE(writer.Finish(&error)) << error;
  std::optional<DecodedGif> gif = DecodeGif(dir.File("long.gif"));
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->frames.size(), 3u);
  EXPECT_EQ(gif->frames[0].delayCs, kLongestGifDelay);
  EXPECT_EQ(gif->TotalCs(), 2 * kLongestGifDelay + 7);
}

// The page is the same in all three frames and only the palette changes, so comparing indices
// alone would find nothing to redraw. The third frame returns to the global palette: it needs no
// local one, but still has to cover the whole screen.
TEST(GifWriter, OtherPaletteRepaintsTheScreenWithItsOwnColours) {
  TempDir dir;
  Palette grey = StandardPalette();
  grey[9] = {128, 128, 128};
  const Page dots = WithDots({{{1, 1}, 9}});
  GifWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir.File("p.gif"), PixelScale{}, &error)) << error;
  ASSERT_TRUE(writer.AddFrame(dots, StandardPalette(), 5));
  ASSERT_TRUE(writer.AddFrame(dots, grey, 5));
  ASSERT_TRUE(writer.AddFrame(dots, StandardPalette(), 5));
  ASSERT_TRUE(writer.Finish(&error)) << error;
  std::optional<DecodedGif> gif = DecodeGif(dir.File("p.gif"));
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->frames.size(), 3u);
  EXPECT_TRUE(gif->frames[1].localPalette);
  EXPECT_FALSE(gif->frames[2].localPalette);
  for (const DecodedFrame& f : gif->frames) EXPECT_EQ(RectOf(f), (Rect{0, 0, 320, 200}));
}

TEST(GifWriter, NothingAppearsUnlessFinishedWithFrames) {
  TempDir dir;
  std::string error;
  {
    // The inner scope destroys this writer before the directory is checked, without a call to
    // Finish.
    GifWriter abandoned;
    ASSERT_TRUE(abandoned.Open(dir.File("a.gif"), PixelScale{}, &error)) << error;
    ASSERT_TRUE(abandoned.AddFrame(Page{}, StandardPalette(), 5));
  }
  GifWriter empty;
  ASSERT_TRUE(empty.Open(dir.File("b.gif"), PixelScale{}, &error)) << error;
  EXPECT_FALSE(empty.Finish(&error));
  EXPECT_NE(error.find("b.gif"), std::string::npos) << error;
  EXPECT_TRUE(dir.Names().empty());
}

// Open itself must fail, rather than a later AddFrame or Finish. One path lies in a directory that
// was never made, the other has an empty file name.
TEST(GifWriter, UnwritablePathIsRefusedAtOnce) {
  TempDir dir;
  for (const std::string& path : {dir.File("missing/x.gif"), dir.File("")}) {
    GifWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(path, PixelScale{}, &error)) << path;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace starburst::testing
