// Recording the real program: every frame of the GIF is a page the screen
// showed, in the order shown, starting when it was shown; and the file is
// complete however the run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "output/gif_timeline.h"
#include "output/png_pages.h"
#include "tests/output/gif_decode.h"
#include "tests/png_read.h"
#include "tests/process.h"
#include "tests/rig.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

// Enter during the second ray, then one playback cycle ended by Enter.
std::string RayThenOneCycle() {
  return std::string(999, 'x') + "\r" + std::string(11, 'x') + "\r";
}

struct Shown {
  std::vector<Page> pages;
  std::vector<MachineTime> at;
  MachineTime end = 0;
};

// The same run in process, keeping every page the screen showed.
Shown ShownInProcess(const std::string& input) {
  Rig rig(input);
  rig.frontEnd.keepPages = true;
  EXPECT_EQ(rig.Run(), 0);
  return {rig.frontEnd.shownPages, rig.frontEnd.shownAt, rig.clock.Now()};
}

TEST(Recording, FramesArePagesShownInOrderAtTheirTimes) {
  TempDir dir;
  const std::string input = RayThenOneCycle();
  ProcessResult r = RunStarburst(Headless({"--gif", dir.File("run.gif")}, input));
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<DecodedGif> gif = DecodeGif(dir.File("run.gif"));
  ASSERT_TRUE(gif);
  const Shown shown = ShownInProcess(input);
  ASSERT_GT(gif->frames.size(), 6u);

  // A frame starts at the centisecond nearest to when its picture was shown;
  // a frame too short to stand alone gives way to the later picture, which
  // may then appear up to 2 cs after the frame starts.
  const MachineTime cs = kTicksPerCentisecond;
  std::size_t next = 0;  // the next shown page a frame may be
  long long start = 0;   // centiseconds
  for (std::size_t i = 0; i < gif->frames.size(); ++i) {
    const Page frame = *gif->PageAfter(i);
    while (next < shown.pages.size() &&
           !(shown.pages[next] == frame && shown.at[next] + cs / 2 >= start * cs)) {
      ++next;
    }
    ASSERT_LT(next, shown.pages.size()) << "frame " << i << " is no page shown after the one before";
    EXPECT_LE(shown.at[next], start * cs + 2 * cs + cs / 2) << "frame " << i;
    EXPECT_GE(gif->frames[i].delayCs, 2) << "frame " << i;
    start += gif->frames[i].delayCs;
  }
  EXPECT_EQ(next, shown.pages.size() - 1) << "the last frame is the last page shown";
  // The whole run, to within half a centisecond.
  EXPECT_LE(std::abs(start * cs - shown.end), cs / 2);
  // The playback cycle: pages 1 to 6 in turn, 23 countdown passes after each.
  // Both ends of a frame are rounded, so its length is within 1 cs.
  for (std::size_t k = 0; k < 6; ++k) {
    const std::size_t i = gif->frames.size() - 6 + k;
    EXPECT_EQ(*gif->PageAfter(i), shown.pages[shown.pages.size() - 6 + k]) << k;
    EXPECT_NEAR(gif->frames[i].delayCs, (kShownFrameTicks + 23 * kCountdownPassTicks) / double(cs),
                1.0)
        << k;
  }
}

TEST(Recording, AspectFramesAreFiveBySixAndMatchThePages) {
  TempDir dir;
  ProcessResult r = RunStarburst(Headless(
      {"--aspect", "--gif", dir.File("big.gif"), "--pages", dir.Path()}, RayThenOneCycle()));
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<DecodedGif> gif = DecodeGif(dir.File("big.gif"));
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 1600);
  EXPECT_EQ(gif->height, 1200);
  std::optional<IndexedImage> screen = ReadIndexedPng(dir.File("page0.png"));
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->width, 1600);
  EXPECT_EQ(screen->height, 1200);
  const DecodedFrame& last = gif->frames.back();
  EXPECT_TRUE(last.canvas == screen->indices) << "the last frame is the final screen";
}

TEST(Recording, EndedBySignalStillLeavesACompleteFile) {
  TempDir dir;
  ProcessOptions o = Headless({"--gif", dir.File("cut.gif")}, std::string(500, 'x'));
  o.closeInput = false;  // the program then waits for the 501st key
  o.waitFor = "1\n";
  // Once the 500 keys are used the run sleeps, waiting for the next.
  o.then = [](pid_t pid) { SignalOnceAsleep(pid, SIGTERM); };
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  std::optional<DecodedGif> gif = DecodeGif(dir.File("cut.gif"));
  ASSERT_TRUE(gif);
  EXPECT_GT(gif->frames.size(), 100u);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"cut.gif"}) << "no temporary file is left";
}

// The frames an animated PNG announces.
int ApngFrames(const std::string& path) {
  const std::string png = ReadFile(path);
  const std::size_t at = png.find("acTL");
  if (at == std::string::npos || at + 8 > png.size()) return -1;
  int n = 0;
  for (std::size_t i = at + 4; i < at + 8; ++i) n = n * 256 + static_cast<unsigned char>(png[i]);
  return n;
}

// --calm and --fps sample what every recording keeps, as the calm screen
// and a frame rate show it: a calm recording changes picture at most a
// third as often as a plain one, and one at N frames a second at most N
// times a second.
TEST(Recording, CalmAndAFrameRateSampleEveryFormat) {
  TempDir dir;
  const std::string input = RayThenOneCycle();
  struct Run {
    const char* name;
    std::vector<std::string> args;
    int apng = 0, gif = 0;
  };
  Run runs[] = {{"plain", {}}, {"calm", {"--calm"}}, {"fps", {"--fps", "5"}}};
  for (Run& run : runs) {
    std::vector<std::string> args = run.args;
    const std::string apng = dir.File(std::string(run.name) + ".png");
    const std::string gif = dir.File(std::string(run.name) + ".gif");
    args.insert(args.end(), {"--record", apng, "--record", gif});
    ProcessResult r = RunStarburst(Headless(args, input));
    ASSERT_EQ(r.status, 0) << run.name << ": " << r.err;
    run.apng = ApngFrames(apng);
    std::optional<DecodedGif> decoded = DecodeGif(gif);
    ASSERT_TRUE(decoded) << run.name;
    run.gif = static_cast<int>(decoded->frames.size());
  }
  const Run &plain = runs[0], &calm = runs[1], &fps = runs[2];
  EXPECT_GT(calm.apng, 10);
  EXPECT_LE(calm.apng * 3, plain.apng);
  EXPECT_LE(calm.gif * 3, plain.gif);
  const Shown shown = ShownInProcess(input);
  const double seconds = double(shown.end) / kTicksPerSecond;
  EXPECT_GT(fps.apng, 10);
  EXPECT_LE(fps.apng, 5 * seconds + 1);
  EXPECT_LE(fps.gif, 5 * seconds + 1);
}

// --first-dot leaves out the black before the first dot: the GIF opens
// on a dot and lasts as long as the run from there.
TEST(Recording, FromTheFirstDotOpensOnADot) {
  TempDir dir;
  const std::string input = RayThenOneCycle();
  ProcessResult r = RunStarburst(Headless({"--first-dot", "--gif", dir.File("a.gif")}, input));
  ASSERT_EQ(r.status, 0) << r.err;
  std::optional<DecodedGif> gif = DecodeGif(dir.File("a.gif"));
  ASSERT_TRUE(gif);
  const auto& first = gif->frames.front().canvas;
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](std::uint8_t c) { return c != 0; }));
  const Shown shown = ShownInProcess(input);
  std::size_t dot = 0;
  auto lit = [](const Page& p) {
    return std::any_of(p.Data(), p.Data() + kPixelsPerPage, [](std::uint8_t c) { return c != 0; });
  };
  while (dot < shown.pages.size() && !lit(shown.pages[dot])) ++dot;
  ASSERT_LT(dot, shown.pages.size());
  EXPECT_GT(shown.at[dot], 4 * kTicksPerSecond) << "the opening black";
  long long cs = 0;
  for (const auto& frame : gif->frames) cs += frame.delayCs;
  EXPECT_LE(std::abs(cs * kTicksPerCentisecond - (shown.end - shown.at[dot])), kTicksPerCentisecond);
}

TEST(Recording, UnwritablePathIsRefusedBeforeDrawing) {
  TempDir dir;
  for (const std::string& path : {dir.File("missing/x.gif"), dir.Path()}) {
    ProcessResult r = RunStarburst(Headless({"--gif", path}, "x"));
    EXPECT_EQ(r.status, 2) << path;
    EXPECT_NE(r.err.find("cannot write the recording"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "nothing is drawn";
  }
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace starburst::testing
