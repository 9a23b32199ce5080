// The modules as the real program loads them: a run maps only the libraries
// of the front end it uses, and of the recording module only to record a GIF
// or a WebP. A front-end module that is missing or broken is named with the
// loader's reason, after which the run goes on as it does without a display;
// a missing or broken recording module ends the run before it starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/process.h"
#include "tests/temp_dir.h"

namespace starburst::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kFailureLine[] = "Illegal function call in module surface";
// A display that nothing serves, so the window cannot open on it.
constexpr char kNoSuchDisplay[] = ":7913";

bool HasModules() { return STARBURST_MODULES; }

// The program copied into a scratch folder with the chosen modules beside it,
// so that each test can break a module without touching the build.
class ProgramCopy {
 public:
  ProgramCopy() {
    fs::copy_file(STARBURST_BINARY, Program());
    fs::permissions(Program(), fs::perms::owner_all);
  }
  std::string Program() const { return dir_.File("starburst"); }
  std::string Module(const char* name) const {
    return dir_.File(std::string("starburst-") + name + ".so");
  }
  // A copy of the module that the build made under `name`.
  void CopyModule(const char* built, const char* name) const {
    fs::copy_file(std::string(STARBURST_BUILD_DIR) + "/starburst-" + built + ".so", Module(name));
  }
  // A copy of any library under the module's name.
  void CopyAsModule(const std::string& library, const char* name) const {
    fs::copy_file(library, Module(name));
  }

 private:
  TempDir dir_;
};

struct LibraryCase {
  const char* name;
  std::vector<std::string> args;
  bool sdl, termkey;  // whether the run maps the library
  bool built = true;  // whether this build has the front end that maps it
  bool formats = false;  // whether it maps giflib and libwebp
  bool video = false;    // whether it maps FFmpeg's libraries
};

TEST(Modules, ARunMapsOnlyTheLibrariesOfItsFrontEnd) {
  if (!HasModules()) GTEST_SKIP() << "the front ends are linked in";
  TempDir pages;
  const LibraryCase cases[] = {
      {"headless", {"--headless", "--pages", pages.Path()}, false, false},
      {"version", {"--version"}, false, false},
      {"help", {"--help"}, false, false},
      // Only a GIF or a WebP recording loads their libraries.
      {"animated PNG", {"--headless", "--record", pages.File("r.png")}, false, false},
      {"GIF", {"--headless", "--record", pages.File("r.gif")}, false, false, true, true},
      {"WebP", {"--headless", "--record", pages.File("r.webp")}, false, false, true, true},
      // Only a video loads FFmpeg's, and only a video's module.
      {"MP4", {"--headless", "--record", pages.File("r.mp4")}, false, false, STARBURST_VIDEO, false,
       true},
      // The same check sees a library when the run does load it.
      {"window", {"--window"}, true, false, STARBURST_WINDOW},
      {"terminal", {"--terminal"}, false, true, STARBURST_TERMINAL},
  };
  for (const LibraryCase& c : cases) {
    if (!c.built) continue;
    SCOPED_TRACE(c.name);
    ProcessOptions options;
    options.args = c.args;
    options.input = "\r";
    // The loader lists every library it maps. A display is named, so only
    // the choice of front end keeps the window out.
    options.setEnv = {{"LD_DEBUG", "libs"}, {"DISPLAY", kNoSuchDisplay}, WithoutLeakCheck()};
    ProcessResult r = RunStarburst(options);
    ASSERT_NE(r.err.find("calling init:"), std::string::npos) << "the loader said nothing";
    EXPECT_EQ(r.err.find("libSDL2") != std::string::npos, c.sdl);
    EXPECT_EQ(r.err.find("libtermkey") != std::string::npos, c.termkey);
    EXPECT_EQ(r.err.find("libgif") != std::string::npos, c.formats);
    EXPECT_EQ(r.err.find("starburst-recording.so") != std::string::npos, c.formats);
    // FFmpeg's own WebP encoder brings libwebp too.
    if (!c.video) EXPECT_EQ(r.err.find("libwebp") != std::string::npos, c.formats);
    EXPECT_EQ(r.err.find("libavcodec") != std::string::npos, c.video);
    EXPECT_EQ(r.err.find("starburst-video.so") != std::string::npos, c.video);
#if STARBURST_STATIC_CXX_RUNTIME
    // The program carries its own C++ library: only a module brings the
    // shared one.
    EXPECT_EQ(r.err.find("libstdc++") != std::string::npos, c.sdl || c.termkey || c.formats || c.video);
#endif
  }
}

// A way to break a module, and what the loader then says.
struct BrokenModule {
  const char* name;
  std::function<void(const ProgramCopy&)> make;
  const char* reason;
};

// Without a working recording module a GIF or a WebP is refused before the
// run starts, with the loader's reason, and no file is made; the animated
// PNG needs none.
TEST(Modules, ARecordingModuleMissingOrBrokenIsNamedAndNothingIsMade) {
  if (!HasModules()) GTEST_SKIP() << "the recordings are linked in";
  struct Case {
    BrokenModule broken;
    bool named;  // whether the reason follows the module's path
  };
  std::vector<Case> cases = {
      {{"missing", [](const ProgramCopy&) {},
        "starburst-recording.so is not installed beside the program"},
       false},
      {{"another module under its name",
        [](const ProgramCopy& p) { p.CopyModule("window", "recording"); },
        "no starburst_recording_module"},
       true},
  };
#ifdef STARBURST_NULL_MODULE
  cases.push_back({{"the right version without its function",
                    [](const ProgramCopy& p) { p.CopyAsModule(STARBURST_NULL_MODULE, "recording"); },
                    "offers no recording"},
                   true});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.broken.name);
    ProgramCopy copy;
    c.broken.make(copy);
    const std::string want = "starburst: cannot write the recording: " +
                             (c.named ? copy.Module("recording") + ": " : std::string()) +
                             c.broken.reason;
    TempDir out;
    auto run = [&](const char* name) {
      ProcessOptions options;
      options.program = copy.Program();
      options.args = {"--headless", "--record", out.File(name)};
      options.input = "\r";
      return RunStarburst(options);
    };
    for (const char* name : {"r.gif", "r.webp"}) {
      SCOPED_TRACE(name);
      ProcessResult r = run(name);
      EXPECT_EQ(r.err.rfind(want, 0), 0u) << r.err;
      EXPECT_EQ(r.status, 2);
    }
    EXPECT_EQ(run("r.png").status, 0);
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(out.Path())) {
      made.push_back(entry.path().filename());
    }
    EXPECT_EQ(made, std::vector<std::string>{"r.png"});
  }
}

const BrokenModule kBrokenWindow[] = {
    {"missing", [](const ProgramCopy&) {}, "is not installed beside the program"},
    {"not a library",
     [](const ProgramCopy& p) {
       std::ofstream text(p.Module("window"));
       for (int i = 0; i < 100; ++i) text << "not a module\n";
     },
     "invalid ELF header"},
    {"a folder", [](const ProgramCopy& p) { fs::create_directory(p.Module("window")); },
     "Is a directory"},
    {"another module under its name",
     [](const ProgramCopy& p) { p.CopyModule("terminal", "window"); },
     "no starburst_window_module"},
    {"unreadable",
     [](const ProgramCopy& p) {
       p.CopyModule("window", "window");
       fs::permissions(p.Module("window"), fs::perms::none);
     },
     "Permission denied"},
    // The loader would wait for a writer for ever.
    {"a pipe", [](const ProgramCopy& p) { mkfifo(p.Module("window").c_str(), 0600); },
     "not a regular file"},
#ifdef STARBURST_NULL_MODULE
    {"the right version without functions",
     [](const ProgramCopy& p) { p.CopyAsModule(STARBURST_NULL_MODULE, "window"); },
     "offers no front end"},
#endif
};

TEST(Modules, ABrokenWindowModuleIsNamedAndTheRunFailsAsWithoutADisplay) {
  if (!HasModules() || !STARBURST_WINDOW) GTEST_SKIP() << "no window module in this build";
  for (const BrokenModule& broken : kBrokenWindow) {
    // The superuser reads any file.
    if (std::string_view(broken.name) == "unreadable" && geteuid() == 0) continue;
    // Asked for the window, and chosen by default because a display is named.
    for (bool asked : {true, false}) {
      SCOPED_TRACE(::testing::Message() << broken.name << (asked ? ", --window" : ", default"));
      ProgramCopy copy;
      broken.make(copy);
      ProcessOptions options;
      options.program = copy.Program();
      if (asked) options.args = {"--window"};
      options.setEnv = {{"DISPLAY", kNoSuchDisplay}};
      options.timeoutSeconds = 20;
      ProcessResult r = RunStarburst(options);
      // One line, naming the module, its file and the reason.
      const std::string head = "starburst: cannot load the window module: ";
      EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
      EXPECT_NE(r.err.find("starburst-window.so"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(broken.reason), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      // Standard output is no terminal, so the default choice moves on to
      // the failure without a display too.
      EXPECT_NE(r.out.find(kFailureLine), std::string::npos) << r.out;
      EXPECT_EQ(r.status, 1);
    }
  }
}

TEST(Modules, AMissingTerminalModuleIsNamed) {
  if (!HasModules() || !STARBURST_TERMINAL) GTEST_SKIP() << "no terminal module in this build";
  ProgramCopy copy;
  ProcessOptions options;
  options.program = copy.Program();
  options.args = {"--terminal"};
  ProcessResult r = RunStarburst(options);
  EXPECT_EQ(r.err.rfind("starburst: cannot load the terminal module: starburst-terminal.so is "
                        "not installed beside the program",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.out.find(kFailureLine), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
}

// Runs the copy on a terminal until it writes `waitFor`, then ends it with
// SIGTERM.
ProcessResult RunOnTerminal(const ProgramCopy& copy, std::vector<std::string> args,
                            const std::string& waitFor) {
  ProcessOptions options;
  options.program = copy.Program();
  options.args = std::move(args);
  options.onTerminal = true;
  options.setEnv = {{"DISPLAY", kNoSuchDisplay}, {"TERM", "xterm-256color"}};
  options.waitFor = waitFor;
  options.then = [](pid_t pid) { kill(pid, SIGTERM); };
  options.timeoutSeconds = 30;
  return RunStarburst(options);
}

TEST(Modules, TheDefaultChoiceMovesOnToTheTerminalWithoutTheWindowModule) {
  if (!HasModules() || !STARBURST_TERMINAL) GTEST_SKIP() << "no terminal module in this build";
  ProgramCopy copy;
  copy.CopyModule("terminal", "terminal");
  const std::string takeScreen = "\x1b[?1049h", giveBack = "\x1b[?1049l";
  ProcessResult run = RunOnTerminal(copy, {}, takeScreen);
  const std::size_t line = run.out.find("starburst: cannot load the window module: ");
  const std::size_t shown = run.out.find(takeScreen);
  ASSERT_NE(line, std::string::npos) << run.out;
  ASSERT_NE(shown, std::string::npos) << run.out;
  EXPECT_LT(line, shown);
  EXPECT_NE(run.out.find(giveBack, shown), std::string::npos);
  EXPECT_EQ(run.status, 128 + SIGTERM);
}

TEST(Modules, HeadlessOnATerminalGoesOnWithoutTheKeyDecoder) {
  if (!HasModules() || !STARBURST_TERMINAL) GTEST_SKIP() << "no terminal module in this build";
  ProgramCopy copy;
  const std::string line = "starburst: cannot load the terminal module: ";
  ProcessResult run = RunOnTerminal(copy, {"--headless"}, line);
  EXPECT_NE(run.out.find(line + "starburst-terminal.so"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 128 + SIGTERM);  // still running when the signal came
}

}  // namespace
}  // namespace starburst::testing
