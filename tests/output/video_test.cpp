// The videos, read back by ffprobe and ffmpeg: H.264 in High profile or VP9,
// in 4:2:0 colour, as long as the run, and ending on the final screen, whose
// every pixel's middle comes back as its own colour.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "machine/hardware/surface.h"
#include "output/pixel_scale.h"
#include "tests/png_read.h"
#include "tests/process.h"
#include "tests/rig.h"
#include "tests/screenshot.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

// Enter during the second ray, then one playback cycle.
const std::string kShortRun = std::string(999, 'x') + "\r" + std::string(11, 'x') + "\r";

struct VideoCase {
  const char* name;
  const char* file;
  const char* codec;    // as ffprobe names it
  const char* profile;  // one that every browser and phone plays
  std::vector<std::string> args;
  double seconds;  // the run's length; 0: as the key script's run in process
  int scale;
  int farthest;  // how far a pixel's middle may come back from its colour
};

void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

// "key=value" lines of ffprobe's output.
std::string Field(const std::string& probe, const std::string& key) {
  std::istringstream lines(probe);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

class Video : public ::testing::TestWithParam<VideoCase> {};

TEST_P(Video, PlaysTheRunInFourTwoZeroAndEndsOnTheFinalScreen) {
  const VideoCase& c = GetParam();
#if !STARBURST_VIDEO
  GTEST_SKIP() << "this build records no video";
#endif
  if (!OnPath("ffmpeg") || !OnPath("ffprobe")) GTEST_SKIP() << "ffmpeg is needed";
  TempDir dir;
  const std::string video = dir.File(c.file);
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--record", video, "--pages", dir.Path()});
  ProcessOptions o = Headless(args, c.seconds > 0 ? "" : kShortRun);
  o.timeoutSeconds = 600;  // the whole run's encoding, under the sanitizers too
  if (c.seconds > 0) {
    // No key script: --cycles ends the run.
    o.inChild = [] {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
    };
  }
  ProcessResult r = RunStarburst(o);
  ASSERT_EQ(r.status, 0) << r.err;

  std::optional<std::string> probe = Output(
      "ffprobe -v error -select_streams v -show_entries "
      "stream=codec_name,profile,pix_fmt,width,height:format=duration -of default=nw=1 '" +
      video + "'");
  ASSERT_TRUE(probe);
  EXPECT_EQ(Field(*probe, "codec_name"), c.codec);
  EXPECT_EQ(Field(*probe, "profile"), c.profile);
  EXPECT_EQ(Field(*probe, "pix_fmt"), "yuv420p");
  const int width = ImageWidth(c.scale), height = ImageHeight(c.scale);
  EXPECT_EQ(Field(*probe, "width"), std::to_string(width));
  EXPECT_EQ(Field(*probe, "height"), std::to_string(height));
  double seconds = c.seconds;
  if (seconds == 0) {
    Rig rig(kShortRun);
    rig.frontEnd.keepPages = true;
    ASSERT_EQ(rig.Run(), 0);
    seconds = double(rig.clock.Now() - rig.frontEnd.shownAt.front()) / kTicksPerSecond;
  }
  EXPECT_NEAR(std::atof(Field(*probe, "duration").c_str()), seconds, 0.002);

  // The last picture: the middle of each pixel's block is nearer to its own
  // colour than to any other, and close to it.
  const std::size_t frameBytes = std::size_t(width) * height * 3;
  std::optional<std::string> rgb = Output("ffmpeg -v error -nostdin -sseof -1 -i '" + video +
                                          "' -f rawvideo -pix_fmt rgb24 -");
  ASSERT_TRUE(rgb);
  ASSERT_GE(rgb->size(), frameBytes);
  ASSERT_EQ(rgb->size() % frameBytes, 0u);
  const auto* last = reinterpret_cast<const std::uint8_t*>(rgb->data()) + rgb->size() - frameBytes;
  std::optional<IndexedImage> screen = ReadIndexedPng(dir.File("page0.png"));
  ASSERT_TRUE(screen);
  const Palette& palette = StandardPalette();
  int wrong = 0, farthest = 0;
  for (int y = 0; y < kScreenRows; ++y) {
    const int cy = (FirstImageRow(y, c.scale) + FirstImageRow(y + 1, c.scale) - 1) / 2;
    for (int x = 0; x < kScreenColumns; ++x) {
      const int cx = x * c.scale + (c.scale - 1) / 2;
      const std::uint8_t* p = last + (std::size_t(cy) * width + cx) * 3;
      auto distance = [&](const Rgb& q) {
        return std::max({std::abs(p[0] - q.r), std::abs(p[1] - q.g), std::abs(p[2] - q.b)});
      };
      int nearest = 0;
      for (int i = 1; i < 16; ++i) {
        if (distance(palette[i]) < distance(palette[nearest])) nearest = i;
      }
      // The pages are pixel-exact, or enlarged as the video is.
      const std::uint8_t want = screen->width == kScreenColumns
                                    ? screen->indices[std::size_t(y) * kScreenColumns + x]
                                    : screen->indices[std::size_t(cy) * width + cx];
      if (nearest != want) ++wrong;
      farthest = std::max(farthest, distance(palette[want]));
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels that come back as another colour";
  EXPECT_LE(farthest, c.farthest);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Video,
    ::testing::Values(
        // The whole drawing and one playback cycle: 51.17 s.
        VideoCase{"mp4", "run.mp4", "h264", "High", {"--cycles", "1"}, 51.17, 4, 32},
        VideoCase{"mp4_at_scale_3", "run.MP4", "h264", "High", {"--scale", "3"}, 0, 3, 32},
        // VP9 at the quality it is written in strays further.
        VideoCase{"webm", "run.webm", "vp9", "Profile 0", {}, 0, 4, 64}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace starburst::testing
