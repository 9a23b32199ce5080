// The modules as the real program loads them: a run maps only the libraries
// of the front end it uses, and of the recording module only to record a GIF
// or a WebP. A front-end module that is missing or broken is named with the
// loader's reason, after which the run goes on as it does without a display;
// a missing or broken recording module ends the run before it starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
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
  // In the scratch folder itself, or in a folder `below` it.
  explicit ProgramCopy(const char* below = nullptr)
      : folder_(below != nullptr ? dir_.File(below) : dir_.Path()) {
    fs::create_directories(folder_);
    fs::copy_file(STARBURST_BINARY, Program());
    fs::permissions(Program(), fs::perms::owner_all);
  }
  const std::string& Scratch() const { return dir_.Path(); }
  const std::string& Folder() const { return folder_; }
  std::string Program() const { return folder_ + "/starburst"; }
  std::string Module(const char* name) const {
    return folder_ + "/starburst-" + name + ".so";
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
  std::string folder_;
};

// The module the build made, cut short as a copy that ran out of room is.
void CopyCutShort(const ProgramCopy& p, const char* name) {
  p.CopyModule(name, name);
  fs::resize_file(p.Module(name), 20000);
}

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
    if (!c.video) {
      EXPECT_EQ(r.err.find("libwebp") != std::string::npos, c.formats);
    }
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
      // The loader would map its segments past the end and die of SIGBUS.
      {{"cut short", [](const ProgramCopy& p) { CopyCutShort(p, "recording"); },
        "cut short: a segment ends past the end of the file"},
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

#ifdef STARBURST_NULL_MODULE
// Runs `command` as nobody, as another user on the machine would.
bool AsNobody(const std::string& command) {
  const std::string run =
      "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command + "' 2>/dev/null";
  return std::system(run.c_str()) == 0;
}

// A module that someone other than root and the user could have put in place
// or changed is refused before the loader runs any of its code; one that only
// they could have is loaded. The module is one whose code marks a file as it
// loads.
TEST(Modules, AModuleAnotherUserCouldHavePlantedIsRefusedBeforeItsCodeRuns) {
  if (!HasModules()) GTEST_SKIP() << "the recordings are linked in";
  struct Case {
    const char* name;
    std::function<bool(const ProgramCopy&)> make;  // false when it cannot be made here
    // What follows the module's path, or "" when the module is loaded.
    std::function<std::string(const ProgramCopy&)> reason;
  };
  const bool root = geteuid() == 0;
  auto chmod = [](const std::string& path, mode_t mode) { return ::chmod(path.c_str(), mode) == 0; };
  auto chown = [root](const std::string& path, uid_t user, gid_t group) {
    return root && ::chown(path.c_str(), user, group) == 0;
  };
  auto module = [](const ProgramCopy& p) { return p.Module("recording"); };
  auto because = [](std::string why) {
    return [why](const ProgramCopy&) { return "not loaded, since " + why; };
  };
  auto folderIs = [](std::string what, bool scratch = false) {
    return [what, scratch](const ProgramCopy& p) {
      return "not loaded, since the folder " + (scratch ? p.Scratch() : p.Folder()) + " " + what;
    };
  };
  auto loaded = [](const ProgramCopy&) { return std::string(); };
  const Case cases[] = {
      {"a module anyone may write", [&](const ProgramCopy& p) { return chmod(module(p), 0666); },
       because("it is writable by everyone")},
      {"a module of another user",
       [&](const ProgramCopy& p) { return chown(module(p), 65534, 65534); },
       because("it belongs to another user (uid 65534)")},
      // Put there by that user for real, through a folder anyone may write.
      {"planted by another user",
       [&](const ProgramCopy& p) {
         const std::string planted = p.Folder() + "/planted";
         fs::rename(module(p), planted);
         return root && chmod(p.Scratch(), 0755) && chmod(p.Folder(), 0777) &&
                AsNobody("cp " + planted + " " + module(p)) && chmod(p.Folder(), 0755);
       },
       because("it belongs to another user (uid 65534)")},
      {"the program's folder anyone may write",
       [&](const ProgramCopy& p) { return chmod(p.Folder(), 0777); },
       folderIs("is writable by everyone")},
      // Anyone may put a module there that is not yet.
      {"the program's folder sticky and anyone may write",
       [&](const ProgramCopy& p) { return chmod(p.Folder(), 01777); },
       folderIs("is writable by everyone")},
      {"the program's folder of another user",
       [&](const ProgramCopy& p) { return chown(p.Folder(), 65534, 0); },
       folderIs("belongs to another user (uid 65534)")},
      {"the program's folder writable by another user's group",
       [&](const ProgramCopy& p) {
         return chown(p.Folder(), 0, 65534) && chmod(p.Folder(), 0775);
       },
       folderIs("is writable by the group")},
      {"a folder above anyone may write",
       [&](const ProgramCopy& p) { return chmod(p.Scratch(), 0777); },
       folderIs("is writable by everyone", true)},
      // The module's own link cannot be changed, but where it leads can.
      {"a link to a module in a folder anyone may write",
       [&](const ProgramCopy& p) {
         const std::string open = p.Scratch() + "/open";
         fs::create_directory(open);
         fs::rename(module(p), open + "/module.so");
         fs::create_symlink(open + "/module.so", module(p));
         return chmod(open, 0777);
       },
       [](const ProgramCopy& p) {
         return "not loaded, since the folder " + p.Scratch() + "/open is writable by everyone";
       }},
      // In a sticky folder only root may move a folder of root's.
      {"a sticky folder of root's above", [&](const ProgramCopy& p) {
         return root && chmod(p.Scratch(), 01777);
       }, loaded},
      // Only root is in root's group.
      {"the program's folder writable by root's group",
       [&](const ProgramCopy& p) { return root && chmod(p.Folder(), 0775); }, loaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCopy copy("program");
    copy.CopyAsModule(STARBURST_NULL_MODULE, "recording");
    if (!c.make(copy)) {
      std::cout << "not tried: " << c.name << " (needs root and setpriv)\n";
      continue;
    }
    TempDir out;
    const std::string mark = out.File("mark");
    ProcessOptions options;
    options.program = copy.Program();
    options.args = {"--headless", "--record", out.File("r.gif")};
    options.input = "\r";
    options.setEnv = {{"STARBURST_TEST_MARK", mark}};
    ProcessResult r = RunStarburst(options);
    std::string reason = c.reason(copy);
    const bool refused = !reason.empty();
    if (!refused) reason = "offers no recording";
    const std::string want =
        "starburst: cannot write the recording: " + copy.Module("recording") + ": " + reason;
    EXPECT_EQ(r.err.rfind(want, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(fs::exists(mark), !refused);
  }
}
#endif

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
    {"cut short", [](const ProgramCopy& p) { CopyCutShort(p, "window"); },
     "cut short: a segment ends past the end of the file"},
    {"a link to itself",
     [](const ProgramCopy& p) { fs::create_symlink("starburst-window.so", p.Module("window")); },
     "Too many levels of symbolic links"},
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
