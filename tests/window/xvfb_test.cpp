// The real program in a window on a virtual X server: keys typed into the
// window, a screenshot checked pixel by pixel against the pages the program
// writes, and the ways it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/process.h"
#include "tests/temp_dir.h"

namespace starburst {
namespace {

using namespace std::chrono_literals;

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs a shell command; its standard output, or nothing when it failed.
std::optional<std::string> Output(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return out;
}

// Waits for a child to end; kills it after the timeout. 128 + signal when a
// signal ended it.
int Reap(pid_t pid, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> At(int x, int y) const {
    const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

std::optional<Image> ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
  png.format = PNG_FORMAT_RGB;
  Image image{int(png.width), int(png.height), {}};
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) return std::nullopt;
  return image;
}

std::optional<Image> ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  Image image;
  in >> magic >> image.width >> image.height >> max;
  if (!in || magic != "P6" || max != 255) return std::nullopt;
  in.get();
  image.rgb.resize(std::size_t(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
  if (!in) return std::nullopt;
  return image;
}

struct Rect {
  int x, y, width, height;
};

// Whether the screenshot shows `page` in `picture`: each page pixel sampled at
// the centre of its scaled place, and black all around.
::testing::AssertionResult Shows(const Image& shot, const Rect& picture, const Image& page) {
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      bool inside = x >= picture.x && x < picture.x + picture.width && y >= picture.y &&
                    y < picture.y + picture.height;
      if (!inside && shot.At(x, y) != std::array<int, 3>{0, 0, 0}) {
        return ::testing::AssertionFailure() << "not black outside the picture at " << x << ","
                                             << y;
      }
    }
  }
  for (int row = 0; row < 200; ++row) {
    for (int column = 0; column < 320; ++column) {
      int x = picture.x + int((column + 0.5) * picture.width / 320);
      int y = picture.y + int((row + 0.5) * picture.height / 200);
      if (shot.At(x, y) != page.At(column, row)) {
        return ::testing::AssertionFailure() << "pixel " << column << "," << row << " at " << x
                                             << "," << y << " differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A virtual X server on a display number it picks itself.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class XvfbWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    server_.emplace();
    ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server_->Display().c_str(), 1);
  }

  void TearDown() override {
    if (pid_ > 0) Reap(pid_, 1s);
  }

  // Starts the program with a terminal as its standard input, so that its
  // keys come from the window. Returns the window's id.
  std::string Start(const std::vector<std::string>& args, const std::string& renderer = "") {
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
    std::string secondary = ptsname(terminal);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      int in = open(secondary.c_str(), O_RDWR);
      int devnull = open("/dev/null", O_RDWR);
      dup2(in, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("SDL_VIDEODRIVER");
      // Libraries behind SDL (D-Bus among them) keep memory to the end, which
      // a leak check would report; the program's own memory is checked by
      // the tests that run in process.
      const char* asan = std::getenv("ASAN_OPTIONS");
      std::string sanitizer = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
      setenv("ASAN_OPTIONS", sanitizer.c_str(), 1);
      if (renderer.empty()) {
        unsetenv("SDL_RENDER_DRIVER");
      } else {
        setenv("SDL_RENDER_DRIVER", renderer.c_str(), 1);
      }
      std::vector<std::string> all{STARBURST_BINARY};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      signal(SIGINT, SIG_DFL);
      execv(argv[0], argv.data());
      _exit(127);
    }
    terminal_ = terminal;
    std::optional<std::string> id =
        Output("timeout 20 xdotool search --sync --onlyvisible --name '^starburst$' 2>/dev/null");
    if (!id) return {};
    return id->substr(0, id->find('\n'));
  }

  static bool Keys(const std::string& window, const std::string& keys) {
    return Output("xdotool windowfocus --sync " + window + " key --delay 0 " + keys).has_value();
  }

  std::optional<Image> Screenshot(const std::string& window) {
    std::string path = dir_.Path() + "/shot.ppm";
    if (!Output("import -window " + window + " -depth 8 ppm:" + path)) return std::nullopt;
    return ReadPpm(path);
  }

  std::optional<XServer> server_;
  testing::TempDir dir_;
  pid_t pid_ = -1;
  int terminal_ = -1;
};

// The renderer SDL is told to use: the one the program picks (on a virtual X
// server, SDL's software renderer with the enlargement done by the program),
// and OpenGL, which enlarges through a render target.
class XvfbRenderer : public XvfbWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(XvfbRenderer, ShowsTheScreen4To3AtEverySizeAndEscEnds) {
  std::string pages = dir_.Path() + "/pages";
  std::string window = Start({"--pages", pages}, GetParam());
  ASSERT_FALSE(window.empty()) << "no window appeared";
  EXPECT_EQ(Output("xdotool getwindowname " + window), "starburst\n");

  // Let the drawing grow for 600 frames or so, then start the playback with keypad Enter.
  // The interrupt signal and Ctrl+C in the window change nothing.
  std::this_thread::sleep_for(10s);
  kill(pid_, SIGINT);
  ASSERT_TRUE(Keys(window, "ctrl+c KP_Enter Right"));
  std::this_thread::sleep_for(500ms);
  std::optional<Image> start = Screenshot(window);
  ASSERT_TRUE(start) << "no screenshot";

  // Wider than 4:3 at first, then taller, both by a size that is no whole
  // multiple of the page.
  ASSERT_TRUE(Output("xdotool windowsize --sync " + window + " 1000 800"));
  std::this_thread::sleep_for(500ms);
  std::optional<Image> resized = Screenshot(window);
  ASSERT_TRUE(resized) << "no screenshot";

  // Two, so that one reaches the poll that acts on it.
  ASSERT_TRUE(Keys(window, "Escape Escape"));
  EXPECT_EQ(Reap(pid_, 20s), 0);
  pid_ = -1;

  // During the playback page 0 shows one of the pages 1 to 6.
  std::vector<Image> shown;
  for (int p = 1; p <= 6; ++p) {
    std::optional<Image> page = ReadPng(pages + "/page" + std::to_string(p) + ".png");
    ASSERT_TRUE(page && page->width == 320 && page->height == 200) << "page " << p;
    shown.push_back(*page);
  }
  int lit = 0;
  for (std::size_t i = 0; i < shown[0].rgb.size(); i += 3) lit += shown[0].rgb[i + 2] != 0;
  EXPECT_GT(lit, 100) << "too little drawn to tell the pages apart";

  struct Shot {
    const Image& image;
    Rect picture;
  };
  const Shot shots[] = {{*start, {0, 0, 960, 720}}, {*resized, {0, 25, 1000, 750}}};
  for (const Shot& s : shots) {
    ASSERT_EQ(s.image.width, s.picture.width + 2 * s.picture.x);
    ASSERT_EQ(s.image.height, s.picture.height + 2 * s.picture.y);
    ::testing::AssertionResult match = ::testing::AssertionFailure() << "no page shown";
    for (const Image& page : shown) {
      match = Shows(s.image, s.picture, page);
      if (match) break;
    }
    EXPECT_TRUE(match) << s.image.width << " x " << s.image.height << ": " << match.message();
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, XvfbRenderer, ::testing::Values("", "opengl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(*info.param ? info.param : "chosen");
                         });

TEST_F(XvfbWindow, TerminationSignalClosesTheWindow) {
  std::string window = Start({});
  ASSERT_FALSE(window.empty()) << "no window appeared";
  kill(pid_, SIGTERM);
  EXPECT_EQ(Reap(pid_, 20s), 128 + SIGTERM);
  pid_ = -1;
  EXPECT_FALSE(Output("xdotool search --onlyvisible --name '^starburst$'"));
}

}  // namespace
}  // namespace starburst
