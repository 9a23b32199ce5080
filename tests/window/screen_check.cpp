/*
 * Waits on a child process and on its frame log, and compares screenshots with pages read from PNG
 * files. Both waits poll against a deadline on the steady clock, so a change of the wall time
 * can't stretch or cut them. The list from PlaybackPages can serve as the candidates for
 * ShowsOneOf, which checks the screenshot's size and then tries the pages in turn until one fits.
 */
#include "tests/window/screen_check.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace starburst::testing {

// Gives the exit code, 128 plus the signal's number if a signal ended the child (SIGTERM, 15,
// gives 143), or -1 if it had to be killed at the deadline.
int Reap(pid_t pid, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Blocks until the killed child is collected, so that no zombie stays behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool AwaitFrames(const std::string& log, std::uint64_t frames, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::ifstream in(log);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // Each whole line is "frame|redraw <wall time> <frames presented so far>";
    // the last one may still be half written.
    const std::size_t end = text.rfind('\n');
    // The newline before the last whole line, or npos if there is just one. In "frame 5 1\nframe 6
    // 2\nfra" end is 19 and start 9, so parsing begins at 10 and reads 2 frames.
    const std::size_t start = end == std::string::npos ? std::string::npos : text.rfind('\n', end - 1);
    if (end != std::string::npos) {
      std::istringstream fields(text.substr(start == std::string::npos ? 0 : start + 1));
      std::string what, at;
      std::uint64_t presented = 0;
      if (fields >> what >> at >> presented && presented >= frames) return true;
    }
    // Tested after the read, so the log is looked at once even with a timeout of zero.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::vector<Image> PlaybackPages(const std::string& dir) {
  std::vector<Image> shown;
  for (int p = 1; p <= 6; ++p) {
    std::optional<Image> page = ReadPng(dir + "/page" + std::to_string(p) + ".png");
    EXPECT_TRUE(page && page->width == 320 && page->height == 200) << "page " << p;
    // EXPECT_TRUE doesn't leave the function, so an unreadable page must end it here, with an
    // empty list.
    if (!page) return {};
    shown.push_back(*page);
  }
  int lit = 0;
  for (std::size_t i = 0; i < shown[0].rgb.size(); i += 3) lit += shown[0].rgb[i + 2] != 0;
  EXPECT_GT(lit, 100) << "too little drawn to tell the pages apart";
  return shown;
}

namespace {

// The right and bottom edges are outside: x 10 and width 5 cover 10 to 14.
bool Within(const Rect& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

::testing::AssertionResult Shows(const Image& shot, const Rect& picture, const Image& page,
                                 const std::optional<Rect>& covered) {
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (covered && Within(*covered, x, y)) continue;
      if (!Within(picture, x, y) && shot.At(x, y) != std::array<int, 3>{0, 0, 0}) {
        return ::testing::AssertionFailure() << "not black outside the picture at " << x << ","
                                             << y;
      }
    }
  }
  for (int row = 0; row < 200; ++row) {
    for (int column = 0; column < 320; ++column) {
      // Samples the centre of the page pixel's place, away from edges where scaling may blend
      // colours. At width 960, column 0 reads offset 1 of 0 to 2.
      int x = picture.x + int((column + 0.5) * picture.width / 320);
      int y = picture.y + int((row + 0.5) * picture.height / 200);
      if (covered && Within(*covered, x, y)) continue;
      if (shot.At(x, y) != page.At(column, row)) {
        return ::testing::AssertionFailure() << "pixel " << column << "," << row << " at " << x
                                             << "," << y << " differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult ShowsOneOf(const Image& shot, const Rect& picture,
                                      const std::vector<Image>& pages,
                                      const std::optional<Rect>& covered) {
  // Holds only for equal margins on both sides: a picture 960 wide at x 20 needs a shot 1000 wide.
  if (shot.width != picture.width + 2 * picture.x ||
      shot.height != picture.height + 2 * picture.y) {
    return ::testing::AssertionFailure() << "a screenshot of " << shot.width << " x "
                                         << shot.height << " for a picture of " << picture.width
                                         << " x " << picture.height;
  }
  ::testing::AssertionResult match = ::testing::AssertionFailure() << "no page shown";
  for (const Image& page : pages) {
    match = Shows(shot, picture, page, covered);
    if (match) break;
  }
  // Without a match this carries the last page's failure, or "no page shown" if the list was
  // empty.
  return match;
}

}  // namespace starburst::testing
