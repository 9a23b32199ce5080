// The real program, end to end: its command line, its exit statuses and the
// pages it writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/png_read.h"
#include "tests/process.h"
#include "tests/temp_dir.h"
#include "tests/rig.h"

namespace starburst::testing {
namespace {

const std::string kFailureLine = "\r\nIllegal function call in module surface  at address ";

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* outHas;  // expected in standard output ("" for nothing)
  const char* errHas;  // expected in standard error ("" for nothing)
  std::vector<std::pair<std::string, std::string>> env = {};  // set for the run
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

ProcessOptions WithArgs(std::vector<std::string> args, std::string input = "") {
  ProcessOptions o;
  o.args = std::move(args);
  o.input = std::move(input);
  return o;
}

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, StatusAndOutput) {
  const CommandCase& c = GetParam();
  ProcessOptions o = WithArgs(c.args);
  o.setEnv = c.env;
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, c.status) << "out: " << r.out << "\nerr: " << r.err;
  EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
  if (c.status == 2) {
    // One line that names the problem, and where to find the usage.
    EXPECT_EQ(r.err, "starburst: " + r.err.substr(11, r.err.find('\n') - 11) +
                         "\nTry 'starburst --help' for more information.\n");
    EXPECT_EQ(r.out, "") << "a refused command line draws nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, CommandLine,
    ::testing::Values(
        CommandCase{"help", {"--help"}, 0, "Usage: starburst", ""},
        CommandCase{"short_help", {"-h"}, 0, "--pages DIR", ""},
        CommandCase{"version", {"--version"}, 0, "starburst ", ""},
        CommandCase{"unknown_option", {"--bogus"}, 2, "", "unknown option '--bogus'"},
        CommandCase{"stray_argument", {"pages"}, 2, "", "unknown option 'pages'"},
        CommandCase{"pages_without_dir", {"--headless", "--pages"}, 2, "", "needs a directory"},
        CommandCase{"pages_empty_dir", {"--pages="}, 2, "", "needs a directory"},
        // An option is no value: that would make a directory named --headless.
        CommandCase{"pages_before_option", {"--pages", "--headless"}, 2, "", "needs a directory"},
        CommandCase{"gif_before_option", {"--gif", "--headless"}, 2, "", "needs a file"},
        CommandCase{"gif_without_file", {"--headless", "--gif"}, 2, "", "needs a file"},
        CommandCase{"gif_fps_out_of_range", {"--gif", "a.gif", "--gif-fps", "51"}, 2, "",
                    "from 1 to 50"},
        CommandCase{"gif_fps_not_a_number", {"--gif", "a.gif", "--gif-fps=7x"}, 2, "",
                    "from 1 to 50"},
        // Digits only, as the value is written: no sign, no spaces.
        CommandCase{"gif_fps_leading_space", {"--gif", "a.gif", "--gif-fps", " 5"}, 2, "",
                    "from 1 to 50"},
        CommandCase{"gif_fps_plus_sign", {"--gif", "a.gif", "--gif-fps=+5"}, 2, "",
                    "from 1 to 50"},
        CommandCase{"gif_fps_trailing_space", {"--gif", "a.gif", "--gif-fps", "5 "}, 2, "",
                    "from 1 to 50"},
        CommandCase{"first_dot_without_recording", {"--first-dot"}, 2, "",
                    "option '--first-dot' needs a recording or '--frames'"},
        CommandCase{"fps_without_recording", {"--fps", "10"}, 2, "",
                    "option '--fps' needs a recording or '--frames'"},
        CommandCase{"gif_fps_without_recording", {"--gif-fps", "10"}, 2, "",
                    "needs a recording"},
        CommandCase{"fps_out_of_range", {"--record", "a.webp", "--fps=0"}, 2, "",
                    "option '--fps' needs a whole number from 1 to 50"},
        CommandCase{"record_unknown_kind", {"--record", "a.mkv"}, 2, "",
                    "ending in .gif, .png, .apng, .webp, .mp4 or .webm"},
        CommandCase{"video_below_scale_3", {"--record", "a.mp4", "--scale", "2"}, 2, "",
                    "a video needs '--scale' 3 or more"},
        CommandCase{"record_without_file", {"--headless", "--record"}, 2, "", "needs a file"},
        CommandCase{"frames_without_dir", {"--headless", "--frames"}, 2, "", "needs a directory"},
        CommandCase{"scale_out_of_range", {"--scale", "7"}, 2, "", "from 1 to 6"},
        CommandCase{"scale_zero", {"--scale=0"}, 2, "", "from 1 to 6"},
        CommandCase{"scale_and_aspect", {"--scale", "2", "--aspect"}, 2, "",
                    "one of '--scale' and '--aspect'"},
        CommandCase{"cycles_zero", {"--headless", "--cycles", "0"}, 2, "", "from 1 to"},
        CommandCase{"cycles_signed", {"--headless", "--cycles=+1"}, 2, "", "from 1 to"},
        CommandCase{"keys_without_file", {"--headless", "--keys"}, 2, "", "needs a file"},
        CommandCase{"window_and_headless", {"--window", "--headless"}, 2, "", "one front end"},
        // A second value would silently win over the first.
        CommandCase{"scale_twice", {"--scale", "2", "--scale=3"}, 2, "",
                    "option '--scale' is given twice"},
        CommandCase{"front_end_twice", {"--headless", "--headless"}, 2, "",
                    "option '--headless' is given twice"},
        CommandCase{"root_twice", {"--root", "-root"}, 2, "", "option '--root' is given twice"},
        CommandCase{"wallpaper_and_root", {"--wallpaper", "--root"}, 2, "", "one front end"},
        CommandCase{"output_without_wallpaper", {"--output", "DP-1"}, 2, "",
                    "option '--output' needs '--wallpaper'"},
        CommandCase{"output_with_window", {"--window", "--output=DP-1"}, 2, "",
                    "option '--output' needs '--wallpaper'"},
        CommandCase{"output_without_name", {"--wallpaper", "--output"}, 2, "",
                    "option '--output' needs an output's name"},
        CommandCase{"braille_and_blocks", {"--braille", "--blocks"}, 2, "",
                    "choose one of '--braille' and '--blocks'"},
        CommandCase{"headless_full_screen", {"--headless", "--fullscreen"}, 2, "",
                    "option '--fullscreen' needs the window, not '--headless'"},
        CommandCase{"saver_full_screen", {"--fullscreen", "--window-id", "0x200001"}, 2, "",
                    "option '--fullscreen' needs the window, not '--window-id'"},
        CommandCase{"window_braille", {"--window", "--braille"}, 2, "",
                    "option '--braille' needs the terminal, not '--window'"},
        CommandCase{"headless_blocks", {"--blocks", "--headless"}, 2, "",
                    "option '--blocks' needs the terminal, not '--headless'"},
        // Without a display the surface cannot offer its mode: the failure line,
        // with no prompt for a key since nobody sits at a terminal, and status 1.
        CommandCase{"no_display", {}, 1, "1\n\r\nIllegal function call in module surface  at address ",
                    ""},
        // A screensaver's variables are read only by a run.
        CommandCase{"help_with_a_bad_saver_window", {"--help"}, 0, "Usage: starburst", "",
                    {{"XSCREENSAVER_WINDOW", "garbage"}}},
        CommandCase{"version_with_a_bad_saver_window", {"--version"}, 0, "starburst ", "",
                    {{"XSCREENSAVER_WINDOW", "garbage"}}},
        CommandCase{"bad_saver_window", {}, 2, "", "XSCREENSAVER_WINDOW is not a window id",
                    {{"XSCREENSAVER_WINDOW", "garbage"}}},
        CommandCase{"bad_saver_cycles", {"--root"}, 2, "", "STARBURST_SAVER_CYCLES needs a whole",
                    {{"STARBURST_SAVER_CYCLES", "12x"}}},
        // The saver names the display it tried.
        CommandCase{"saver_without_a_display", {"--root"}, 1, "Illegal function call",
                    "no window: no X display is named (DISPLAY is not set)"},
        CommandCase{"saver_display_that_does_not_answer", {"--root"}, 1, "Illegal function call",
                    "no window: no X display answers at DISPLAY=:4999",
                    // SDL's D-Bus connection, made while it looks for the
                    // display, is never given back.
                    {{"DISPLAY", ":4999"}, WithoutLeakCheck()}}),
    [](const auto& info) { return std::string(info.param.name); });

// The help is made from the registries: it names every front end by its
// option, every front end's switch, and every ending a recording may have.
TEST(Program, HelpNamesWhatTheRegistriesHold) {
  const std::string help = RunStarburst(WithArgs({"--help"})).out;
  std::vector<std::string> named = {
#define STARBURST_FRONT_END(Name, name, BUILT) "\n  --" #name " ",
#include "frontends/front_ends.def"
#undef STARBURST_FRONT_END
#define STARBURST_FRONT_END_FLAG(Name, option, field, c_field) "\n  " option " ",
#include "frontends/front_end_flags.def"
#undef STARBURST_FRONT_END_FLAG
  };
  for (std::string endings : {
#define STARBURST_RECORDING_FORMAT(Name, endings, module, what) std::string(endings),
#include "output/recording_formats.def"
#undef STARBURST_RECORDING_FORMAT
       }) {
    for (std::size_t at = 0; at != std::string::npos;) {
      const std::size_t space = endings.find(' ', at);
      named.push_back("." + endings.substr(at, space - at));
      at = space == std::string::npos ? space : space + 1;
    }
  }
  for (const std::string& text : named) EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST(Program, FailureLineNamesTheFailingCall) {
  ProcessResult r = RunStarburst(WithArgs({}));
  ASSERT_EQ(r.status, 1);
  auto at = r.out.find(kFailureLine);
  ASSERT_NE(at, std::string::npos) << r.out;
  std::string rest = r.out.substr(at + kFailureLine.size());
  // Segment and offset in hex, then the end of the line; nothing else follows.
  EXPECT_TRUE(rest.size() == 11 && rest[4] == ':' && rest.substr(9) == "\r\n") << rest;
  EXPECT_EQ(r.out.find("Hit any key"), std::string::npos);
}

// The whole drawing, as the README's check runs it: the pages on disk are the
// pages of the same run made in process, in the 16-colour palette.
// A screensaver reads no keys: on a terminal its failure waits for none.
TEST(Program, ASaverThatCannotStartOnATerminalEndsAtOnce) {
  ProcessOptions o = WithArgs({"--root"});
  o.onTerminal = true;
  o.timeoutSeconds = 20;
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("no window: no X display is named"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Hit any key"), std::string::npos) << r.out;
}

TEST(Program, HeadlessRunWritesTheEightPages) {
  TempDir dir;
  std::string out = dir.Path() + "/out/pages";  // missing directories are made
  ProcessResult r = RunStarburst(WithArgs({"--headless", "--pages", out}, std::string(kDrawingPolls, 'x')));
  ASSERT_EQ(r.status, 0) << r.err;

  Rig rig(std::string(kDrawingPolls, 'x'));
  ASSERT_EQ(rig.Run(), 0);

  for (int p = 0; p < kPageCount; ++p) {
    std::string path = out + "/page" + std::to_string(p) + ".png";
    std::optional<IndexedImage> image = ReadIndexedPng(path);
    ASSERT_TRUE(image) << path;
    EXPECT_EQ(image->width, kScreenColumns);
    EXPECT_EQ(image->height, kScreenRows);
    ASSERT_EQ(image->palette.size(), 16u);
    for (int i = 0; i < 16; ++i) {
      const Rgb want = StandardPalette()[i], got = image->palette[i];
      EXPECT_TRUE(want.r == got.r && want.g == got.g && want.b == got.b) << "colour " << i;
    }
    const Page& page = rig.surface.PageAt(p);
    EXPECT_TRUE(std::equal(image->indices.begin(), image->indices.end(), page.Data()))
        << "page " << p;
  }
  // Nothing but the eight pages is left behind, no temporary file either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), kPageCount);
}

TEST(Program, UnwritablePagesDirectoryIsRefusedBeforeDrawing) {
  TempDir dir;
  std::string file = dir.Path() + "/plain-file";
  std::ofstream(file) << "not a directory";
  ProcessResult r = RunStarburst(WithArgs({"--headless", "--pages", file + "/pages"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot write the pages"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

// Where the keys come from. A pipe, a file named by --keys, or standard input
// by --keys - is a key script, one byte a poll; /dev/null (as launchers give
// it) is none, so the headless playback then runs until a signal ends it.
// --cycles ends the playback as an Enter would, and --again starts a new
// machine that reads on in the same script.
struct KeySourceCase {
  const char* name;
  std::vector<std::string> args;  // "KEYS" stands for the key file
  std::string piped;              // standard input, or /dev/null when empty
  std::string keyFile;
  bool terminate;                 // SIGTERM once the program sleeps
  int status;
  std::size_t samePagesAsScript;  // the in-process run with this many 'x'
};

void PrintTo(const KeySourceCase& c, std::ostream* os) { *os << c.name; }

class KeySources : public ::testing::TestWithParam<KeySourceCase> {};

TEST_P(KeySources, PagesAndStatus) {
  const KeySourceCase& c = GetParam();
  TempDir dir;
  const std::string keys = dir.File("keys"), pages = dir.File("pages");
  std::ofstream(keys) << c.keyFile;
  ProcessOptions o;
  for (const std::string& a : c.args) o.args.push_back(a == "KEYS" ? keys : a);
  o.args.insert(o.args.end(), {"--headless", "--pages", pages});
  o.input = c.piped;
  if (c.piped.empty()) {
    o.inChild = [] {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
    };
  }
  if (c.terminate) {
    o.waitFor = "1\n";
    o.then = [](pid_t pid) { SignalOnceAsleep(pid, SIGTERM); };
  }
  ProcessResult r = RunStarburst(o);
  ASSERT_EQ(r.status, c.status) << r.err;
  Rig rig(std::string(c.samePagesAsScript, 'x'));
  rig.Run();
  for (int p = 0; p < kPageCount; ++p) {
    std::optional<IndexedImage> image = ReadIndexedPng(pages + "/page" + std::to_string(p) + ".png");
    ASSERT_TRUE(image) << p;
    EXPECT_TRUE(std::equal(image->indices.begin(), image->indices.end(), rig.surface.PageAt(p).Data()))
        << "page " << p;
  }
}

const std::string kDrawing(kDrawingPolls, 'x');
// The drawing and one playback cycle: each playback frame is polled twice,
// and the last poll ends the run.
constexpr std::size_t kOneCycle = kDrawingPolls + 11;
constexpr std::size_t kTwoCycles = kOneCycle + 12;

INSTANTIATE_TEST_SUITE_P(
    Program, KeySources,
    ::testing::Values(
        KeySourceCase{"pipe", {}, kDrawing, "", false, 0, kDrawingPolls},
        KeySourceCase{"keys_file", {"--keys", "KEYS"}, "", kDrawing, false, 0, kDrawingPolls},
        KeySourceCase{"keys_dash", {"--keys", "-"}, kDrawing, "", false, 0, kDrawingPolls},
        KeySourceCase{"dev_null_runs_until_a_signal", {}, "", "", true, 143, kDrawingPolls},
        KeySourceCase{"cycles_end_as_enter_would", {"--cycles", "1"}, "", "", false, 0, kOneCycle},
        KeySourceCase{"again_starts_a_new_machine", {"--cycles", "1", "--again", "--keys", "KEYS"},
                      "", std::string(kOneCycle + 1000, 'x'), false, 0, 1000},
        // Every run counts its own cycles: the fourth machine reads the
        // last 1000 bytes only if each of the three before played two.
        KeySourceCase{"again_gives_every_run_its_cycles",
                      {"--cycles", "2", "--again", "--keys", "KEYS"}, "",
                      std::string(3 * kTwoCycles + 1000, 'x'), false, 0, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Program, AMissingKeyFileIsRefused) {
  ProcessResult r = RunStarburst(WithArgs({"--headless", "--keys", "/nonexistent/keys"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "starburst: cannot read the keys: /nonexistent/keys: No such file or directory\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace starburst::testing
