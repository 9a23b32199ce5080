// A window whose X connection goes away, or that is destroyed from outside,
// still ends through the program's normal ending: pages written, recording
// finished, no temporary file, and one line instead of Xlib's report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "machine/hardware/surface.h"
#include "tests/output/gif_decode.h"
#include "tests/png_read.h"
#include "tests/process.h"
#include "tests/temp_dir.h"
#include "tests/screenshot.h"
#include "tests/xserver.h"

namespace starburst::testing {
namespace {


struct LossCase {
  const char* name;
  const char* xdotool;  // what xdotool does to the window; null: the server dies
  int status;
  const char* errIs;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class DisplayLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(DisplayLoss, EndsThroughTheNormalEnding) {
  const LossCase& c = GetParam();
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed";
  XServer server{"1024x768x24"};
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  TempDir dir;
  ProcessOptions o;
  o.args = {"--window", "--pages", dir.File("p"), "--gif", dir.File("g.gif")};
  // A window whose display is gone is left to the process's end, and with
  // it what SDL's libraries hold: no leak check.
  o.setEnv = {{"DISPLAY", server.Display()}, WithoutLeakCheck()};
  o.unsetEnv = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  o.closeInput = false;  // the keys would come from here: none do
  o.waitFor = "1\n";
  o.then = [&](pid_t) {
    const std::string find =
        "DISPLAY=" + server.Display() + " xdotool search --sync --name '^starburst'";
    ASSERT_EQ(std::system((find + " >/dev/null").c_str()), 0);
    if (c.xdotool == nullptr) {
      server.Kill();
    } else {
      const std::string act = find + " " + c.xdotool;
      EXPECT_EQ(std::system(act.c_str()), 0);
    }
  };
  o.timeoutSeconds = 30;
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.errIs);
  for (int p = 0; p < kPageCount; ++p) {
    EXPECT_TRUE(ReadIndexedPng(dir.File("p/page" + std::to_string(p) + ".png"))) << p;
  }
  EXPECT_TRUE(DecodeGif(dir.File("g.gif")));
  std::vector<std::string> names = dir.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"g.gif", "p"})) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Robust, DisplayLoss,
    ::testing::Values(
        LossCase{"server_dies", nullptr, 1, "starburst: the display connection was lost\n"},
        LossCase{"client_killed", "windowkill", 1,
                 "starburst: the display connection was lost\n"},
        // Destroyed from outside, the window counts as closed.
        LossCase{"window_destroyed", "windowclose", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Where no display can be reached, the drivers SDL tries warn about what they
// did not find (XDG_RUNTIME_DIR, say); the program's one line of reason and
// the failure line say all there is.
TEST(WindowWithoutDisplay, LeavesOutTheLibrariesWarnings) {
  ProcessOptions o;
  o.args = {"--window"};
  o.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"};
  ProcessResult r = RunStarburst(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("starburst: no window: ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.out.find("Illegal function call"), std::string::npos) << r.out;
}

// With too few descriptors free, SDL's X11 driver fails to connect and says
// only that it is not available: the reason names the descriptors, not the
// display, which answers, in the window and as a screensaver; the run then
// fails as without a display, its pages written.
TEST(WindowWithoutDescriptors, SaysSoAndNotThatTheDisplayFails) {
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is needed";
  XServer server{"640x480x24"};
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  for (const char* front : {"--window", "--root"}) {
    for (rlim_t limit : {7, 8}) {
      SCOPED_TRACE(::testing::Message() << front << ", ulimit -n " << limit);
      TempDir dir;
      ProcessOptions o;
      o.args = {front, "--pages", dir.File("p"), "--cycles", "1"};
      o.input = "\r";
      o.setEnv = {{"DISPLAY", server.Display()}, WithoutLeakCheck()};
      o.unsetEnv = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
      o.inChild = [limit] {
        // Only the standard three, as from a shell, not what the test's
        // runner leaves open.
        for (int fd = 3; fd < 1024; ++fd) {
          const int flags = fcntl(fd, F_GETFD);
          if (flags >= 0 && (flags & FD_CLOEXEC) == 0) close(fd);
        }
        rlimit most{limit, limit};
        setrlimit(RLIMIT_NOFILE, &most);
      };
      o.timeoutSeconds = 30;
      ProcessResult r = RunStarburst(o);
      // How many are free depends on what the build holds open.
      const std::string head = "starburst: no window: too few descriptors to reach the display at "
                               "DISPLAY=" + server.Display() + ": only ";
      const std::string tail = " free (ulimit -n " + std::to_string(limit) + ")\n";
      EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
      EXPECT_TRUE(r.err.ends_with(tail)) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      EXPECT_NE(r.out.find("Illegal function call"), std::string::npos) << r.out;
      EXPECT_EQ(r.status, 1);
      for (int p = 0; p < kPageCount; ++p) {
        EXPECT_TRUE(ReadIndexedPng(dir.File("p/page" + std::to_string(p) + ".png"))) << p;
      }
    }
  }
}

// With too little memory, SDL's X11 driver fails though the server answers,
// and SDL falls back to a driver that shows nothing without saying why. The
// reason must not then say that no display answers. Where memory runs out
// depends on the build, so the limits are walked from the lowest at which
// the window's libraries load, through the band where SDL's driver fails.
TEST(WindowWithoutMemory, NeverSaysTheDisplayDoesNotAnswer) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than any such limit";
#endif
  if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is needed";
  XServer server{"640x480x24"};
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  auto reasonAt = [&](long kib) {
    ProcessOptions o;
    o.args = {"--window"};
    o.input = "\r";
    o.setEnv = {{"DISPLAY", server.Display()}};
    o.unsetEnv = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    o.inChild = [kib] {
      rlimit space{rlim_t(kib) * 1024, rlim_t(kib) * 1024};
      setrlimit(RLIMIT_AS, &space);
    };
    o.timeoutSeconds = 20;
    return RunStarburst(o).err;
  };
  auto loaded = [](const std::string& err) {
    return err.find("cannot load the window module") == std::string::npos &&
           err.find("error while loading shared libraries") == std::string::npos;
  };
  long low = 1024, high = 1 << 20;
  ASSERT_TRUE(loaded(reasonAt(high)));
  while (high - low > 16) {
    const long middle = (low + high) / 2;
    (loaded(reasonAt(middle)) ? high : low) = middle;
  }
  bool driverFailed = false;
  for (long kib = high; kib < high + 4096; kib += 16) {
    const std::string err = reasonAt(kib);
    EXPECT_EQ(err.find("no display answers"), std::string::npos) << kib << " KiB: " << err;
    if (err.find("SDL's x11 driver did not start, though the display at DISPLAY=" +
                 server.Display() + " answers") != std::string::npos) {
      driverFailed = true;
    } else if (driverFailed || err.find("renderer") != std::string::npos) {
      break;  // past the band
    }
  }
  EXPECT_TRUE(driverFailed) << "no limit made SDL's X11 driver fail";
}

}  // namespace
}  // namespace starburst::testing
