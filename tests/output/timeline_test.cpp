// Which frames a GIF keeps and for how long, from the machine times at which
// the screen showed them. Times are in ticks: 600 make a centisecond, and a
// 60 Hz frame is 1000.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "output/gif_timeline.h"

namespace starburst::testing {
namespace {

struct Shown {
  int picture;
  MachineTime at;
};

struct TimelineCase {
  const char* name;
  int fps;
  std::vector<Shown> shown;
  MachineTime end;
  std::vector<std::pair<int, int>> expected;  // picture, delay in cs
};

std::vector<std::pair<int, int>> Emitted(const TimelineCase& c) {
  std::vector<std::pair<int, int>> out;
  GifTimeline<int> timeline(
      c.fps, [&](int&& picture, int delay) { out.emplace_back(picture, delay); },
      [](const int& a, const int& b) { return a == b; });
  for (const Shown& s : c.shown) timeline.Appear(s.picture, s.at);
  timeline.Finish(c.end);
  return out;
}

const TimelineCase kCases[] = {
    {"FramesLongEnoughKeepTheirLength", 0, {{1, 0}, {2, 6000}, {3, 12000}}, 18000,
     {{1, 10}, {2, 10}, {3, 10}}},
    // Boundaries at 0, 2.5, 5 and 7.5 cs round to 0, 3, 5 and 8: lengths
    // alternate and the total stays 10 cs.
    {"RemainderIsCarried", 0, {{1, 0}, {2, 1500}, {3, 3000}, {4, 4500}}, 6000,
     {{1, 3}, {2, 2}, {3, 3}, {4, 2}}},
    // 60 Hz frames: a frame that would get less than 2 cs gives way to the
    // next one, and the total is still 10 cs.
    {"ShortFramesMergeAndTheLaterWins", 0,
     {{0, 0}, {1, 1000}, {2, 2000}, {3, 3000}, {4, 4000}, {5, 5000}}, 6000,
     {{0, 2}, {2, 3}, {3, 2}, {5, 3}}},
    {"FrameShownAtTheSameTimeReplacesTheOneBefore", 0, {{1, 0}, {2, 0}, {3, 6000}}, 12000,
     {{2, 10}, {3, 10}}},
    {"RepeatedPictureIsOneFrame", 0, {{7, 0}, {7, 3000}, {8, 6000}}, 9000, {{7, 10}, {8, 5}}},
    {"ShortLastFrameJoinsTheOneBefore", 0, {{1, 0}, {2, 6000}}, 6600, {{2, 11}}},
    {"LoneFrameKeepsItsShortLength", 0, {{1, 0}}, 600, {{1, 1}}},
    {"RecordingStartsAtTheFirstFrame", 0, {{1, 3000}, {2, 9000}}, 12000, {{1, 10}, {2, 5}}},
    // 12 samples a second are every fifth 60 Hz frame, 8 1/3 cs apart.
    {"FrameRateKeepsEvenlySpacedFrames", 12,
     {{0, 0}, {1, 1000}, {2, 2000}, {3, 3000}, {4, 4000}, {5, 5000}, {6, 6000}, {7, 7000},
      {8, 8000}, {9, 9000}, {10, 10000}, {11, 11000}},
     12000, {{0, 8}, {5, 9}, {10, 3}}},
    // Playback frames of 39.67 ms sampled every 100 ms.
    {"FrameRateSamplesSlowerFrames", 10,
     {{0, 0}, {1, 2380}, {2, 4760}, {3, 7140}, {4, 9520}, {5, 11900}}, 14280,
     {{0, 10}, {2, 10}, {5, 4}}},
    {"FrameRateDropsLastFrameThatMissesEverySample", 10, {{1, 0}, {2, 6600}}, 9000, {{1, 15}}},
    {"FrameRateKeepsAFrameEvenWhenNoSampleHitsIt", 10, {{1, 100}}, 3000, {{1, 5}}},
};

void PrintTo(const TimelineCase& c, std::ostream* os) { *os << c.name; }

class TimelineTest : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(TimelineTest, EmitsFramesAndDelays) {
  const TimelineCase& c = GetParam();
  EXPECT_EQ(Emitted(c), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Gif, TimelineTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Over a long run the total stays within half a centisecond of the run,
// whatever the frame lengths.
TEST(GifTimeline, TotalFollowsTheRun) {
  for (int fps : {0, 7, 12, 50}) {
    long long total = 0;
    GifTimeline<int> timeline(
        fps, [&](int&&, int delay) { total += delay; }, [](const int&, const int&) {
          return false;
        });
    MachineTime t = 0;
    for (int i = 0; i < 5000; ++i) {
      timeline.Appear(i, t);
      t += 1000 + (i % 7) * 230;  // 60 Hz frames and playback frames of many lengths
    }
    timeline.Finish(t);
    EXPECT_LE(std::abs(total * kTicksPerCentisecond - t), kTicksPerCentisecond / 2) << fps;
  }
}

}  // namespace
}  // namespace starburst::testing
