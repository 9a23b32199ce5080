// Enlarged outputs and the frame dump, checked against the same run made in
// process: an enlarged picture is a block of one colour for each pixel, and
// the block centres give the page back; the frame dump, made into a lossless
// video by ffmpeg, plays the frames the screen showed at their times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "output/pixel_scale.h"
#include "tests/output/gif_decode.h"
#include "tests/png_read.h"
#include "tests/process.h"
#include "tests/rig.h"
#include "tests/screenshot.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

std::string FramePathIn(const std::string& dir, std::size_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "/frame%06zu.png", n);
  return dir + name;
}

// Enter in the first ray, then one playback cycle.
const std::string kShortRun = std::string(150, 'x') + "\r" + std::string(11, 'x') + "\r";

// The page an enlarged picture shows, or the first fault found: a size that
// is not the 4:3 picture at `scale`, or a block of more than one colour.
::testing::AssertionResult PageFromBlocks(const std::vector<std::uint8_t>& indices, int width,
                                          int height, int scale, Page& page) {
  if (width != ImageWidth(scale) || height != ImageHeight(scale)) {
    return ::testing::AssertionFailure() << width << " x " << height;
  }
  for (int y = 0; y < kScreenRows; ++y) {
    const int top = FirstImageRow(y, scale), bottom = FirstImageRow(y + 1, scale);
    for (int x = 0; x < kScreenColumns; ++x) {
      const std::uint8_t centre =
          indices[std::size_t((top + bottom - 1) / 2) * width + x * scale + (scale - 1) / 2];
      for (int by = top; by < bottom; ++by) {
        for (int bx = x * scale; bx < (x + 1) * scale; ++bx) {
          if (indices[std::size_t(by) * width + bx] != centre) {
            return ::testing::AssertionFailure() << "block " << x << "," << y << " at " << bx
                                                 << "," << by;
          }
        }
      }
      page.Set({x, y}, centre);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Scaled, PagesAndGifFramesAreBlocksOfThePages) {
  TempDir dir;
  ProcessResult r = RunStarburst(Headless(
      {"--scale", "3", "--gif", dir.File("big.gif"), "--pages", dir.Path()}, kShortRun));
  ASSERT_EQ(r.status, 0) << r.err;
  Rig rig(kShortRun);
  rig.frontEnd.keepPages = true;
  ASSERT_EQ(rig.Run(), 0);

  for (int i = 0; i < kPageCount; ++i) {
    std::optional<IndexedImage> png = ReadIndexedPng(dir.File("page" + std::to_string(i) + ".png"));
    ASSERT_TRUE(png) << i;
    Page page;
    ASSERT_TRUE(PageFromBlocks(png->indices, png->width, png->height, 3, page)) << "page " << i;
    EXPECT_TRUE(page == rig.surface.PageAt(i)) << "page " << i;
  }
  std::optional<DecodedGif> gif = DecodeGif(dir.File("big.gif"));
  ASSERT_TRUE(gif);
  std::size_t next = 0;  // frames are pages shown, in the order shown
  for (std::size_t i = 0; i < gif->frames.size(); ++i) {
    Page page;
    ASSERT_TRUE(PageFromBlocks(gif->frames[i].canvas, gif->width, gif->height, 3, page))
        << "frame " << i;
    while (next < rig.frontEnd.shownPages.size() && !(rig.frontEnd.shownPages[next] == page)) ++next;
    ASSERT_LT(next, rig.frontEnd.shownPages.size()) << "frame " << i << " is no page shown";
  }
  Page last;
  ASSERT_TRUE(PageFromBlocks(gif->frames.back().canvas, gif->width, gif->height, 3, last));
  EXPECT_TRUE(last == rig.frontEnd.shownPages.back()) << "the last frame is the last page shown";
}

TEST(FrameDump, MadeIntoALosslessVideoPlaysTheFramesShownAtTheirTimes) {
  if (!OnPath("ffmpeg") || !OnPath("ffprobe")) GTEST_SKIP() << "ffmpeg is needed";
  TempDir dir;
  ProcessResult r = RunStarburst(Headless({"--frames", dir.File("dump")}, kShortRun));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string video = dir.File("run.mkv");
  ASSERT_TRUE(Output("ffmpeg -v error -nostdin -f concat -safe 0 -i '" + dir.File("dump") +
                     "/frames.ffconcat' -fps_mode passthrough -c:v ffv1 '" + video + "'"));
  std::optional<std::string> times = Output(
      "ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 '" + video + "'");
  std::optional<std::string> rgb =
      Output("ffmpeg -v error -nostdin -i '" + video + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
  ASSERT_TRUE(times && rgb);

  Rig rig(kShortRun);
  rig.frontEnd.keepPages = true;
  ASSERT_EQ(rig.Run(), 0);
  // The frames that were on the screen for any time, a picture that repeats
  // the one before being part of its frame, then the end.
  std::vector<std::size_t> shown;
  const auto& at = rig.frontEnd.shownAt;
  const auto& pages = rig.frontEnd.shownPages;
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (i + 1 < at.size() && at[i + 1] == at[i]) continue;
    if (!shown.empty() && pages[shown.back()] == pages[i]) continue;
    shown.push_back(i);
  }
  std::vector<double> pts;
  std::istringstream lines(*times);
  for (double t; lines >> t;) pts.push_back(t);
  const std::size_t frameBytes = std::size_t(kPixelsPerPage) * 3;
  ASSERT_EQ(pts.size(), shown.size() + 1) << "every frame, then the last again at the end";
  ASSERT_EQ(rgb->size(), pts.size() * frameBytes);
  const double t0 = double(at[shown[0]]) / kTicksPerSecond;
  for (std::size_t k = 0; k <= shown.size(); ++k) {
    const std::size_t i = shown[std::min(k, shown.size() - 1)];
    const double want = (k < shown.size() ? double(at[i]) : double(rig.clock.Now())) / kTicksPerSecond;
    EXPECT_NEAR(pts[k], want - t0, 0.001) << "frame " << k;
    const auto* p = reinterpret_cast<const std::uint8_t*>(rgb->data()) + k * frameBytes;
    const Page& page = rig.frontEnd.shownPages[i];
    for (int j = 0; j < kPixelsPerPage; ++j) {
      const Rgb c = StandardPalette()[page.Data()[j]];
      if (p[3 * j] != c.r || p[3 * j + 1] != c.g || p[3 * j + 2] != c.b) {
        ADD_FAILURE() << "frame " << k << " differs at pixel " << j;
        break;
      }
    }
  }
}

// ffmpeg reads the animated PNG frame for frame as the frame dump has them,
// and a decoder of plain PNG (libpng) its own image: the final page.
TEST(AnimatedPng, FfmpegDecodesEveryFrameAsTheDumpHasIt) {
  if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
  TempDir dir;
  // Into the first ray, where the dots change all over the screen, then a cycle.
  const std::string keys = std::string(600, 'x') + "\r" + std::string(11, 'x') + "\r";
  ProcessResult r = RunStarburst(
      Headless({"--record", dir.File("run.png"), "--frames", dir.File("dump")}, keys));
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<std::string> rgb = Output("ffmpeg -v error -nostdin -i '" + dir.File("run.png") +
                                          "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
  ASSERT_TRUE(rgb);
  const std::size_t frameBytes = std::size_t(kPixelsPerPage) * 3;
  ASSERT_EQ(rgb->size() % frameBytes, 0u);
  std::size_t frames = 0;
  for (; ; ++frames) {
    std::optional<IndexedImage> png = ReadIndexedPng(FramePathIn(dir.File("dump"), frames + 1));
    if (!png) break;
    ASSERT_LT(frames, rgb->size() / frameBytes) << "ffmpeg gives fewer frames";
    const auto* p = reinterpret_cast<const std::uint8_t*>(rgb->data()) + frames * frameBytes;
    for (int j = 0; j < kPixelsPerPage; ++j) {
      const Rgb c = png->palette[png->indices[j]];
      if (p[3 * j] != c.r || p[3 * j + 1] != c.g || p[3 * j + 2] != c.b) {
        ADD_FAILURE() << "frame " << frames + 1 << " differs at pixel " << j;
        break;
      }
    }
  }
  EXPECT_GT(frames, 100u);
  EXPECT_EQ(frames, rgb->size() / frameBytes) << "one decoded frame for each of the dump";
  std::optional<IndexedImage> image = ReadIndexedPng(dir.File("run.png"));
  std::optional<IndexedImage> last = ReadIndexedPng(FramePathIn(dir.File("dump"), frames));
  ASSERT_TRUE(image && last);
  EXPECT_TRUE(image->indices == last->indices) << "the image is the final page";
}

}  // namespace
}  // namespace starburst::testing
