// The calm mode as a user runs it: the window puts one frame in six on screen
// while drawing, and the pages come out as without it.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/golden_runner/golden_checks.h"
#include "tests/png_read.h"
#include "tests/process.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

// The key polls of a short drawing: a few seconds at the machine's pace.
constexpr int kPolls = 180;

// The number of frames the window's frame log says were put on screen (its
// redraws of a frame already shown are not counted).
int FramesShown(const std::string& log) {
  std::ifstream in(log);
  int frames = 0;
  for (std::string line; std::getline(in, line);) frames += line.rfind("frame ", 0) == 0;
  return frames;
}

struct WindowRun {
  int status, frames;
  std::string err;
};

WindowRun RunWindow(const std::string& dir, const std::vector<std::string>& extra,
                    const std::string& keys) {
  ProcessOptions o;
  o.args = {"--window", "--quiet-screen", "--pages", dir + "/pages"};
  o.args.insert(o.args.end(), extra.begin(), extra.end());
  o.input = keys;
  o.setEnv = {{"SDL_VIDEODRIVER", "dummy"}, {"STARBURST_FRAME_LOG", dir + "/frames"}};
  o.setEnv.push_back(WithoutLeakCheck());
  ProcessResult r = RunStarburst(o);
  return {r.status, FramesShown(dir + "/frames"), r.err};
}

void ExpectSamePages(const std::string& want, const std::string& got) {
  for (int p = 0; p < 8; ++p) {
    const std::string name = "/page" + std::to_string(p) + ".png";
    std::optional<IndexedImage> a = ReadIndexedPng(want + name), b = ReadIndexedPng(got + name);
    ASSERT_TRUE(a && b) << name;
    EXPECT_TRUE(a->indices == b->indices) << got << name;
  }
}

// Every frame of the drawing is put on screen without --calm; with it the
// first and then every sixth, so the window holds one page of the six, and
// the machine under it draws the same pages.
TEST(CalmRun, ShowsOneFrameInSixWhileDrawingAndTheSamePages) {
  TempDir plainDir, calmDir;
  const std::string keys(kPolls, 'x');
  WindowRun plain = RunWindow(plainDir.Path(), {}, keys);
  WindowRun calm = RunWindow(calmDir.Path(), {"--calm"}, keys);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(calm.status, 0) << calm.err;
  ASSERT_GE(plain.frames, kPolls) << "the frame log missed frames";
  EXPECT_EQ(calm.frames, (plain.frames + 5) / 6);
  ExpectSamePages(plainDir.Path() + "/pages", calmDir.Path() + "/pages");
}

// The golden cases run with --calm (headless, so at once) write the golden
// pages.
TEST(CalmRun, GoldenCasesWriteTheGoldenPages) {
  const std::string golden = std::string(STARBURST_SOURCE_DIR) + "/tests/golden";
  std::string error;
  std::vector<golden::PageRow> table = golden::ReadPageTable(golden + "/cases.tsv", &error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(table.empty());
  TempDir dir;
  for (const auto& [name, input] : golden::CasesOf(table)) {
    const std::string pages = dir.Path() + "/" + name;
    ProcessResult r =
        RunStarburst(Headless({"--calm", "--pages", pages}, golden::InputBytes(input)));
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    for (const golden::PageRow& row : table) {
      if (row.caseName != name) continue;
      const std::string page = pages + "/page" + std::to_string(row.page) + ".png";
      std::optional<IndexedImage> want = ReadIndexedPng(golden + "/images/" + row.hash + ".png"),
                                  got = ReadIndexedPng(page);
      ASSERT_TRUE(want && got) << name << " page " << row.page;
      EXPECT_TRUE(want->indices == got->indices) << name << " page " << row.page;
    }
  }
}

}  // namespace
}  // namespace starburst::testing
