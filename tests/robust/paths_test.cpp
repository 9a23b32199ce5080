// Outputs whose targets are no files, lead elsewhere, or lie in folders
// still to be made: refused at the start with nothing made, or written
// where they lead, and never through a link another user planted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "output/atomic_file.h"
#include "output/screenshot.h"
#include "posix/descriptors.h"
#include "tests/output/gif_decode.h"
#include "tests/png_read.h"
#include "tests/process.h"
#include "tests/robust/pages.h"
#include "tests/robust/temporaries.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

namespace fs = std::filesystem;

// Runs `command` as nobody, as another user on the machine would; false
// when that cannot be done here (not root, or no setpriv).
bool AsNobody(const std::string& command) {
  if (geteuid() != 0) return false;
  const std::string run = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command +
                          "' 2>/dev/null";
  return std::system(run.c_str()) == 0;
}

// A file of root's that a planted link points at.
std::string MakeVictim(const TempDir& d) {
  const std::string path = d.File("victim");
  std::ofstream(path) << "secret";
  chmod(path.c_str(), 0600);
  return path;
}

// Still the file it was: its bytes, and its mode, which a replacement by
// rename would have changed.
void ExpectUntouched(const TempDir& d) {
  struct stat now {};
  ASSERT_EQ(stat(d.File("victim").c_str(), &now), 0);
  EXPECT_EQ(now.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadFile(d.File("victim")), "secret");
}

// The scratch folder as another user sees it, with `sticky` in it open to
// all and sticky, like /tmp.
std::string StickyFolder(const TempDir& d) {
  chmod(d.Path().c_str(), 0755);
  const std::string sticky = d.File("sticky");
  fs::create_directory(sticky);
  chmod(sticky.c_str(), 01777);
  return sticky;
}

// A link to the victim that nobody plants at `name` in the sticky folder,
// making the folder in `name` first, if it has one, as nobody's own; empty
// when this machine cannot do that.
std::string PlantedByNobody(const TempDir& d, const std::string& name) {
  const std::string sticky = StickyFolder(d);
  const std::string victim = MakeVictim(d);
  const std::string link = sticky + "/" + name;
  const std::string folder = fs::path(link).parent_path().string();
  const std::string mkdir = folder == sticky ? "" : "mkdir " + folder + " && ";
  return AsNobody(mkdir + "ln -s " + victim + " " + link) ? link : "";
}

// A folder of root's that only root may enter, and a link to it that
// nobody plants in the sticky folder as `sticky/pl`; empty when this
// machine cannot do that.
std::string PlantedToARootFolder(const TempDir& d) {
  const std::string sticky = StickyFolder(d);
  fs::create_directory(d.File("rootonly"));
  chmod(d.File("rootonly").c_str(), 0700);
  return AsNobody("ln -s " + d.File("rootonly") + " " + sticky + "/pl") ? sticky + "/pl" : "";
}

void ExpectRootFolderEmpty(const TempDir& d) { EXPECT_TRUE(fs::is_empty(d.File("rootonly"))); }

// The scratch folder holds only what the fixture put there.
void ExpectNothingMade(const TempDir& d, std::vector<std::string> fixture) {
  std::vector<std::string> names = d.Names();
  std::sort(names.begin(), names.end());
  std::sort(fixture.begin(), fixture.end());
  EXPECT_EQ(names, fixture);
}

struct PathCase {
  const char* name;
  // Prepares the directory and gives the arguments after --headless.
  std::function<std::vector<std::string>(const TempDir& dir)> prepare;
  int status;
  const char* errHas;
  // Checks what the directory holds afterwards.
  std::function<void(const TempDir& dir)> check;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

std::vector<std::string> PagesIn(const std::string& dir) { return {"--pages", dir}; }

class Paths : public ::testing::TestWithParam<PathCase> {};

TEST_P(Paths, RefusedAtStartOrWrittenWhereTheyLead) {
  const PathCase& c = GetParam();
  TempDir dir;
  ProcessOptions o;
  o.args = c.prepare(dir);
  if (o.args.empty()) GTEST_SKIP() << "this machine cannot make the fixture";
  o.args.insert(o.args.begin(), "--headless");
  o.input = std::string(20, 'x');
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  if (c.status == 2) {
    EXPECT_EQ(r.out, "") << "a refused output is refused before the drawing";
  }
  c.check(dir);
  EXPECT_TRUE(Temporaries(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Robust, Paths,
    ::testing::Values(
        PathCase{"gif_is_a_pipe",
                 [](const TempDir& d) {
                   mkfifo(d.File("x.gif").c_str(), 0600);
                   return std::vector<std::string>{"--gif", d.File("x.gif")};
                 },
                 2, "x.gif: not a regular file",
                 [](const TempDir& d) { EXPECT_TRUE(fs::is_fifo(d.File("x.gif"))); }},
        PathCase{"gif_is_a_device",
                 [](const TempDir& d) {
                   // The null device's numbers; only root may make it.
                   if (mknod(d.File("null").c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
                     return std::vector<std::string>{};
                   }
                   return std::vector<std::string>{"--gif", d.File("null")};
                 },
                 2, "null: not a regular file",
                 [](const TempDir& d) { EXPECT_TRUE(fs::is_character_file(d.File("null"))); }},
        PathCase{"page_is_a_directory",
                 [](const TempDir& d) {
                   fs::create_directories(d.File("p/page3.png"));
                   return PagesIn(d.File("p"));
                 },
                 2, "page3.png: Is a directory",
                 [](const TempDir& d) {
                   EXPECT_EQ(fs::directory_iterator(d.File("p"))->path().filename(), "page3.png");
                 }},
        PathCase{"pages_path_too_long",
                 [](const TempDir& d) {
                   std::string long_dir = d.Path();
                   while (long_dir.size() < 4090) long_dir += "/" + std::string(200, 'd');
                   long_dir.resize(4090);
                   return PagesIn(long_dir);
                 },
                 2, "File name too long", [](const TempDir& d) { ExpectNothingMade(d, {}); }},
        // A refused run makes nothing: every output and input is checked
        // before any folder is made.
        PathCase{"pages_with_a_missing_key_file",
                 [](const TempDir& d) {
                   return std::vector<std::string>{"--pages", d.File("newdir"), "--keys",
                                                   d.File("MISSING")};
                 },
                 2, "cannot read the keys: ", [](const TempDir& d) { ExpectNothingMade(d, {}); }},
        PathCase{"keys_is_a_directory",
                 [](const TempDir& d) {
                   fs::create_directory(d.File("keys"));
                   return std::vector<std::string>{"--pages", d.File("p"), "--keys",
                                                   d.File("keys")};
                 },
                 2, "/keys: Is a directory",
                 [](const TempDir& d) { ExpectNothingMade(d, {"keys"}); }},
        PathCase{"frames_with_a_recording_in_a_missing_folder",
                 [](const TempDir& d) {
                   return std::vector<std::string>{"--frames", d.File("D"), "--record",
                                                   d.File("nodir/x.gif")};
                 },
                 2, "nodir/x.gif: No such file or directory",
                 [](const TempDir& d) { ExpectNothingMade(d, {}); }},
        PathCase{"pages_with_a_recording_on_a_pipe",
                 [](const TempDir& d) {
                   mkfifo(d.File("FIFO.gif").c_str(), 0600);
                   return std::vector<std::string>{"--pages", d.File("np/c"), "--record",
                                                   d.File("FIFO.gif")};
                 },
                 2, "FIFO.gif: not a regular file",
                 [](const TempDir& d) { ExpectNothingMade(d, {"FIFO.gif"}); }},
        PathCase{"frames_and_a_recording_in_the_folder_they_make",
                 [](const TempDir& d) {
                   return std::vector<std::string>{"--frames", d.File("D/E"), "--record",
                                                   d.File("D/E/run.webp")};
                 },
                 0, "",
                 [](const TempDir& d) {
                   EXPECT_TRUE(fs::exists(d.File("D/E/frames.ffconcat")));
                   EXPECT_TRUE(fs::exists(d.File("D/E/run.webp")));
                 }},
        // The frame dump holds its folder's lock for the whole run; the
        // pages of the same run in that folder share it.
        PathCase{"pages_and_frames_in_one_folder",
                 [](const TempDir& d) {
                   return std::vector<std::string>{"--pages", d.File("D"), "--frames", d.File("D")};
                 },
                 0, "",
                 [](const TempDir& d) {
                   EXPECT_TRUE(PagesWritten(d.File("D")));
                   EXPECT_TRUE(fs::exists(d.File("D/frames.ffconcat")));
                 }},
        // Through a descriptor on a page, the recording would go into the
        // page's old file, which the renames then drop.
        PathCase{"gif_on_a_descriptor_onto_a_page",
                 [](const TempDir& d) {
                   fs::create_directory(d.File("p"));
                   std::ofstream(d.File("p/page3.png")) << "old";
                   const int fd = open(d.File("p/page3.png").c_str(), O_WRONLY | O_APPEND);
                   dup2(fd, 9);
                   close(fd);
                   return std::vector<std::string>{"--gif", "/dev/fd/9", "--pages", d.File("p")};
                 },
                 2, "the recording /dev/fd/9 would overwrite a page",
                 [](const TempDir& d) {
                   close(9);
                   EXPECT_EQ(ReadFile(d.File("p/page3.png")), "old");
                 }},
        PathCase{"name_with_a_newline_is_quoted",
                 [](const TempDir& d) {
                   mkfifo(d.File("a\nb.gif").c_str(), 0600);
                   return std::vector<std::string>{"--gif", d.File("a\nb.gif")};
                 },
                 2, "/a\\nb.gif': not a regular file",
                 [](const TempDir& d) { EXPECT_TRUE(fs::is_fifo(d.File("a\nb.gif"))); }},
        PathCase{"recording_keeps_the_mode_of_the_file_it_replaces",
                 [](const TempDir& d) {
                   std::ofstream(d.File("run.gif")) << "old";
                   chmod(d.File("run.gif").c_str(), 0640);
                   return std::vector<std::string>{"--gif", d.File("run.gif")};
                 },
                 0, "",
                 [](const TempDir& d) {
                   EXPECT_EQ(fs::status(d.File("run.gif")).permissions(),
                             fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read);
                   EXPECT_TRUE(DecodeGif(d.File("run.gif")));
                 }},
        // As root: a link nobody planted leads to a folder only root may
        // enter; no folder is made there, not even on the way.
        PathCase{"pages_through_a_link_planted_to_a_root_folder",
                 [](const TempDir& d) {
                   const std::string link = PlantedToARootFolder(d);
                   if (link.empty()) return std::vector<std::string>{};
                   return PagesIn(link + "/a/b");
                 },
                 2, "made by another user (uid 65534), is not followed", ExpectRootFolderEmpty},
        PathCase{"frames_through_a_link_planted_to_a_root_folder",
                 [](const TempDir& d) {
                   const std::string link = PlantedToARootFolder(d);
                   if (link.empty()) return std::vector<std::string>{};
                   return std::vector<std::string>{"--frames", link + "/frames"};
                 },
                 2, "made by another user (uid 65534), is not followed", ExpectRootFolderEmpty},
        PathCase{"gif_is_a_page",
                 [](const TempDir& d) {
                   return std::vector<std::string>{"--gif", d.File("p/page0.png"), "--pages",
                                                   d.File("p")};
                 },
                 2, "would overwrite a page",
                 [](const TempDir& d) { ExpectNothingMade(d, {}); }},
        PathCase{"gif_links_to_a_page",
                 [](const TempDir& d) {
                   fs::create_symlink("p/./page2.png", d.File("a.gif"));
                   return std::vector<std::string>{"--gif", d.File("a.gif"), "--pages",
                                                   d.File("p")};
                 },
                 2, "would overwrite a page", [](const TempDir&) {}},
        PathCase{"gif_through_a_link",
                 [](const TempDir& d) {
                   fs::create_directories(d.File("real"));
                   std::ofstream(d.File("real/run.gif")) << "old";
                   fs::create_symlink("real/run.gif", d.File("link.gif"));
                   return std::vector<std::string>{"--gif", d.File("link.gif")};
                 },
                 0, "",
                 [](const TempDir& d) {
                   EXPECT_TRUE(IsLink(d.File("link.gif")));
                   EXPECT_TRUE(DecodeGif(d.File("real/run.gif")));
                 }},
        PathCase{"gif_through_a_dangling_link",
                 [](const TempDir& d) {
                   fs::create_symlink("made.gif", d.File("link.gif"));
                   return std::vector<std::string>{"--gif", d.File("link.gif")};
                 },
                 0, "",
                 [](const TempDir& d) {
                   EXPECT_TRUE(IsLink(d.File("link.gif")));
                   EXPECT_TRUE(DecodeGif(d.File("made.gif")));
                 }},
        // As root: nobody plants a link to a file of root's in a folder
        // like /tmp, and the kernel's protected_symlinks rule would not
        // follow it.
        PathCase{"gif_through_a_link_planted_in_a_sticky_folder",
                 [](const TempDir& d) {
                   const std::string link = PlantedByNobody(d, "out.gif");
                   if (link.empty()) return std::vector<std::string>{};
                   return std::vector<std::string>{"--gif", link};
                 },
                 2, "made by another user (uid 65534), is not followed",
                 ExpectUntouched},
        // nobody's own folder: the kernel would follow nobody's link there,
        // but nobody decides where it leads.
        PathCase{"gif_through_a_link_in_a_folder_of_another_user",
                 [](const TempDir& d) {
                   const std::string link = PlantedByNobody(d, "x/out.gif");
                   if (link.empty()) return std::vector<std::string>{};
                   return std::vector<std::string>{"--gif", link};
                 },
                 2, "a link in a folder of another user (uid 65534)",
                 ExpectUntouched},
        PathCase{"pages_into_a_folder_of_another_user",
                 [](const TempDir& d) {
                   const std::string link = PlantedByNobody(d, "x/page3.png");
                   if (link.empty()) return std::vector<std::string>{};
                   return PagesIn(fs::path(link).parent_path().string());
                 },
                 2, "belongs to another user (uid 65534)",
                 ExpectUntouched},
        PathCase{"page_through_a_link",
                 [](const TempDir& d) {
                   fs::create_directories(d.File("p"));
                   fs::create_symlink("../elsewhere.png", d.File("p/page1.png"));
                   return PagesIn(d.File("p"));
                 },
                 0, "",
                 [](const TempDir& d) {
                   EXPECT_TRUE(IsLink(d.File("p/page1.png")));
                   EXPECT_TRUE(ReadIndexedPng(d.File("elsewhere.png")));
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder is made from the descriptor of the folder before it, after its
// links were checked by the rule: a link nobody planted is not followed.
TEST(Folders, AreMadeThroughNoLinkTheRuleRefuses) {
  TempDir d;
  const std::string link = PlantedToARootFolder(d);
  if (link.empty()) GTEST_SKIP() << "this machine cannot make the fixture";
  std::string why;
  EXPECT_FALSE(MakeFolder(link + "/a/b", &why));
  EXPECT_NE(why.find("sticky/pl: a link in a sticky folder that anyone may write"),
            std::string::npos)
      << why;
  ExpectRootFolderEmpty(d);
  // The user's own link there is followed, and the folders made where it leads.
  fs::create_symlink(d.File("rootonly"), d.File("sticky/mine"));
  EXPECT_TRUE(MakeFolder(d.File("sticky/mine/b/c"), &why)) << why;
  EXPECT_TRUE(fs::is_directory(d.File("rootonly/b/c")));
}

// A screenshot's folder, as user-dirs.dirs names it, is checked as every
// output is: a link nobody planted there is not followed.
TEST(Screenshot, GoesThroughNoLinkTheRuleRefuses) {
  TempDir d;
  const std::string link = PlantedToARootFolder(d);
  if (link.empty()) GTEST_SKIP() << "this machine cannot make the fixture";
  const Page page{};
  const Palette palette{};
  std::string why;
  EXPECT_FALSE(SaveScreenshot(page, palette, PixelScale{}, link, &why));
  EXPECT_NE(why.find("is not followed"), std::string::npos) << why;
  ExpectRootFolderEmpty(d);
  fs::create_symlink(d.File("rootonly"), d.File("sticky/mine"));
  const std::optional<std::string> saved =
      SaveScreenshot(page, palette, PixelScale{}, d.File("sticky/mine"), &why);
  ASSERT_TRUE(saved) << why;
  EXPECT_TRUE(ReadIndexedPng(*saved));
  EXPECT_EQ(fs::path(*saved).parent_path(), d.File("rootonly"));
}

// The pictures folder comes from user-dirs.dirs read as a regular file
// only: a pipe there gives the next choice at once instead of a wait. Without
// it the screenshot goes to ~/Pictures, else to the home folder, never to
// wherever the program was started; a person reads the path with ~.
TEST(Screenshot, FolderComesFromUserDirsThenPicturesThenHomeAndNoPipeHoldsItUp) {
  TempDir d;
  fs::create_directory(d.File("pics"));
  fs::create_directory(d.File("home"));
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const char* savedHome = std::getenv("HOME");
  const std::string beforeConfig = savedConfig != nullptr ? savedConfig : "";
  const std::string beforeHome = savedHome != nullptr ? savedHome : "";
  setenv("XDG_CONFIG_HOME", d.Path().c_str(), 1);
  setenv("HOME", d.File("home").c_str(), 1);
  std::ofstream(d.File("user-dirs.dirs")) << "XDG_PICTURES_DIR=\"" << d.File("pics") << "\"\n";
  EXPECT_EQ(ScreenshotFolder(), d.File("pics"));
  fs::remove(d.File("user-dirs.dirs"));
  mkfifo(d.File("user-dirs.dirs").c_str(), 0600);
  EXPECT_EQ(ScreenshotFolder(), d.File("home"));
  fs::create_directory(d.File("home/Pictures"));
  EXPECT_EQ(ScreenshotFolder(), d.File("home/Pictures"));
  EXPECT_EQ(ShownPath(d.File("home/Pictures/a.png")), "~/Pictures/a.png");
  EXPECT_EQ(ShownPath(d.File("pics/a.png")), d.File("pics/a.png"));
  if (savedConfig != nullptr) {
    setenv("XDG_CONFIG_HOME", beforeConfig.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  if (savedHome != nullptr) {
    setenv("HOME", beforeHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

// A file written in place as it grows (the window's frame log) is checked
// as every output is: no planted link is followed, and a pipe is refused at
// once rather than waited on.
TEST(OutputInPlace, FollowsNoPlantedLinkAndWaitsOnNoPipe) {
  TempDir d;
  std::string why;
  mkfifo(d.File("pipe").c_str(), 0600);
  EXPECT_EQ(OpenOutputInPlace(d.File("pipe"), &why), -1);
  EXPECT_NE(why.find("pipe: not a regular file"), std::string::npos) << why;
  std::ofstream(d.File("log")) << "old lines";
  const int fd = OpenOutputInPlace(d.File("log"), &why);
  ASSERT_GE(fd, 0) << why;
  EXPECT_TRUE(WriteAll(fd, "new\n"));
  close(fd);
  EXPECT_EQ(ReadFile(d.File("log")), "new\n");
  const std::string link = PlantedByNobody(d, "frames.log");
  if (link.empty()) GTEST_SKIP() << "this machine cannot make the fixture";
  EXPECT_EQ(OpenOutputInPlace(link, &why), -1);
  EXPECT_NE(why.find("is not followed"), std::string::npos) << why;
  ExpectUntouched(d);
}

}  // namespace
}  // namespace starburst::testing
