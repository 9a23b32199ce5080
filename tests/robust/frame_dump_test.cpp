// A folder of frames never mixes two runs, and its list names exactly the
// frames on disk, whatever stops the dump.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/png_read.h"
#include "tests/process.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

namespace fs = std::filesystem;

// The frames the list names, each once.
std::set<std::string> Listed(const std::string& dir) {
  std::istringstream list(ReadFile(dir + "/frames.ffconcat"));
  std::set<std::string> names;
  for (std::string line; std::getline(list, line);) {
    if (line.rfind("file ", 0) == 0) names.insert(line.substr(5));
  }
  return names;
}

// The frames in the folder.
std::set<std::string> OnDisk(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("frame0", 0) == 0) names.insert(name);
  }
  return names;
}

// An earlier, shorter dump at the pixel-exact size.
void EarlierDump(const std::string& dump) {
  // Past the first dot, so that well over 100 frames differ.
  ProcessResult r = RunStarburst(Headless({"--frames", dump}, std::string(420, 'x')));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GT(Listed(dump).size(), 100u);
}

// Another run holds the folder: this one is refused before it draws, and
// the earlier dump stays whole.
TEST(FrameDump, OnAFolderAnotherRunHoldsIsRefused) {
  TempDir dir;
  const std::string dump = dir.File("dump");
  EarlierDump(dump);
  const std::string list = ReadFile(dump + "/frames.ffconcat");
  const int lock = open(dump.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  ProcessResult r = RunStarburst(Headless(
      {"--frames", dump, "--scale", "2", "--pages", dir.File("pages")}, std::string(3056, 'x')));
  close(lock);
  EXPECT_FALSE(fs::exists(dir.File("pages"))) << "a refused run made the pages' folder";
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("cannot write the frames: " + dump + ": another run is writing there"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(dump + "/frames.ffconcat"), list);
  EXPECT_EQ(OnDisk(dump), Listed(dump));
}

// A disk too full even for the list: frames go from the end until it
// fits, so the list names exactly the frames left, all of this run (at its
// own size), and none of the earlier dump's.
TEST(FrameDump, OverAnEarlierOneOnAFullDiskNamesExactlyTheFramesOnDisk) {
  TempDir dir;
  const std::string dump = dir.File("dump");
  EarlierDump(dump);
  ProcessOptions o = Headless({"--frames", dump, "--scale", "1"}, std::string(3056, 'x'));
  o.inChild = [] {
    // The whole list of the drawing takes some 200 KB, a frame a few.
    rlimit most{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &most);
  };
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("; the dump keeps its first "), std::string::npos) << r.err;
  const std::set<std::string> listed = Listed(dump);
  EXPECT_GT(listed.size(), 100u);
  EXPECT_EQ(OnDisk(dump), listed);
  for (const std::string& name : listed) {
    std::optional<IndexedImage> frame = ReadIndexedPng(dump + "/" + name);
    ASSERT_TRUE(frame) << name;
    EXPECT_EQ(frame->height, 240) << name;
  }
}

}  // namespace
}  // namespace starburst::testing
