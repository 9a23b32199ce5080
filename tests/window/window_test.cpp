// The window front end under SDL's dummy video driver: keys, full screen,
// closing, waiting, and where the picture goes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/hardware/surface.h"
#include "frontends/layout/layout.h"
#include "frontends/window/keymap.h"
#include "frontends/window/sdl_frontend.h"
#include "tests/process.h"

namespace starburst {
namespace {

using namespace std::chrono_literals;

class DummyWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    window.Open();
    ASSERT_NE(window.Window(), nullptr);
  }

  static SDL_Event KeyDown(SDL_Scancode code, Uint16 mod = KMOD_NONE, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    e.key.keysym.mod = mod;
    return e;
  }

  static void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }

  static SDL_Event CloseRequest() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    return e;
  }

  // The texts of the keystrokes that a Sync delivered.
  std::vector<KeyText> Delivered() {
    KeyBuffer keys;
    window.Sync(Poll{0, Phase::kDrawing}, keys);
    std::vector<KeyText> texts;
    while (std::optional<Keystroke> k = keys.Take()) texts.push_back(KeyTextOf(*k).value_or("-"));
    return texts;
  }

  SdlFrontEnd window{WindowSettings{}};
};

// The key's text under the layout SDL has (US in the tests), or under one
// whose keysym for the key is `sym`.
std::optional<KeyText> TextOf(SDL_Scancode code, Uint16 mod, SDL_Keycode sym = 0) {
  SDL_Keysym key{};
  key.scancode = code;
  key.sym = sym != 0 ? sym : SDL_GetKeyFromScancode(code);
  key.mod = mod;
  std::optional<Keystroke> k = KeystrokeOf(key);
  if (!k) return std::nullopt;
  return KeyTextOf(*k);
}

struct KeyCase {
  SDL_Scancode code;
  Uint16 mod;
  std::optional<KeyText> text;  // nothing: the key gives no keystroke
  SDL_Keycode sym = 0;          // another layout's keysym for the key
};

TEST_F(DummyWindow, KeysGiveThePcKeyTexts) {
  const KeyText left{'\0', 'K'}, right{'\0', 'M'};
  const KeyCase cases[] = {
      {SDL_SCANCODE_RETURN, KMOD_NONE, "\r"},
      {SDL_SCANCODE_KP_ENTER, KMOD_NONE, "\r"},
      {SDL_SCANCODE_ESCAPE, KMOD_NONE, "\x1b"},
      {SDL_SCANCODE_LEFT, KMOD_NONE, left},
      {SDL_SCANCODE_RIGHT, KMOD_NONE, right},
      {SDL_SCANCODE_KP_4, KMOD_NONE, left},
      {SDL_SCANCODE_KP_6, KMOD_NONE, right},
      {SDL_SCANCODE_KP_4, KMOD_NUM, "4"},
      {SDL_SCANCODE_KP_6, KMOD_NUM, "6"},
      {SDL_SCANCODE_K, KMOD_NONE, "k"},
      {SDL_SCANCODE_K, KMOD_LSHIFT, "K"},
      {SDL_SCANCODE_M, KMOD_CAPS, "M"},
      {SDL_SCANCODE_C, KMOD_LCTRL, "\x03"},
      {SDL_SCANCODE_1, KMOD_RSHIFT, "!"},
      {SDL_SCANCODE_SPACE, KMOD_NONE, " "},
      {SDL_SCANCODE_K, KMOD_LALT, KeyText{'\0', '\x25'}},
      {SDL_SCANCODE_F1, KMOD_NONE, KeyText{'\0', '\x3b'}},
      {SDL_SCANCODE_UP, KMOD_NONE, KeyText{'\0', '\x48'}},
      {SDL_SCANCODE_TAB, KMOD_LSHIFT, KeyText{'\0', '\x0f'}},
      {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, std::nullopt},
      // Under a Cyrillic layout the letter keys are known by their place, so
      // Ctrl+Q quits on the Q key (U+0439 there); a Latin-1 letter of
      // another layout keeps its own code (the German layout's ä).
      {SDL_SCANCODE_Q, KMOD_LCTRL, "\x11", 0x0439},
      {SDL_SCANCODE_Q, KMOD_NONE, "q", 0x0439},
      {SDL_SCANCODE_Q, KMOD_LSHIFT, "Q", 0x0419},
      {SDL_SCANCODE_APOSTROPHE, KMOD_NONE, "\xe4", 0xE4},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(TextOf(c.code, c.mod, c.sym), c.text)
        << SDL_GetScancodeName(c.code) << " mod " << c.mod << " sym " << c.sym;
  }
}

TEST_F(DummyWindow, NoOtherKeyReadsAsOneOfTheFourTheProgramActsOn) {
  const std::vector<KeyText> acted{"\r", "\x1b", KeyText{'\0', 'K'}, KeyText{'\0', 'M'}};
  const Uint16 mods[] = {KMOD_NONE, KMOD_LSHIFT, KMOD_LCTRL, KMOD_LALT, KMOD_NUM, KMOD_CAPS};
  for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
    auto sc = static_cast<SDL_Scancode>(code);
    bool named = sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_RETURN2 ||
                 sc == SDL_SCANCODE_KP_ENTER || sc == SDL_SCANCODE_ESCAPE ||
                 sc == SDL_SCANCODE_LEFT || sc == SDL_SCANCODE_RIGHT ||
                 sc == SDL_SCANCODE_KP_4 || sc == SDL_SCANCODE_KP_6;
    if (named) continue;
    for (Uint16 mod : mods) {
      std::optional<KeyText> text = TextOf(sc, mod);
      if (!text) continue;
      for (const KeyText& a : acted) {
        EXPECT_NE(*text, a) << SDL_GetScancodeName(sc) << " mod " << mod;
      }
    }
  }
}

TEST_F(DummyWindow, EveryRepeatIsAKeystrokeAndAFullBufferLosesTheRest) {
  Push(KeyDown(SDL_SCANCODE_RIGHT));
  for (int i = 0; i < 20; ++i) Push(KeyDown(SDL_SCANCODE_RIGHT, KMOD_NONE, true));
  std::vector<KeyText> texts = Delivered();
  EXPECT_EQ(texts.size(), KeyBuffer::kCapacity);
  EXPECT_EQ(texts.front(), (KeyText{'\0', 'M'}));
}

TEST_F(DummyWindow, F11AndAltEnterToggleFullScreenAndGiveNoKey) {
  struct Toggle {
    SDL_Scancode code;
    Uint16 mod;
  };
  const Toggle toggles[] = {{SDL_SCANCODE_F11, KMOD_NONE},
                            {SDL_SCANCODE_RETURN, KMOD_LALT},
                            {SDL_SCANCODE_KP_ENTER, KMOD_RALT}};
  bool full = window.FullScreen();
  for (const Toggle& t : toggles) {
    Push(KeyDown(t.code, t.mod));
    // A held key repeats, but toggles only once.
    Push(KeyDown(t.code, t.mod, true));
    EXPECT_TRUE(Delivered().empty()) << SDL_GetScancodeName(t.code);
    EXPECT_NE(window.FullScreen(), full) << SDL_GetScancodeName(t.code);
    full = window.FullScreen();
  }
  Push(KeyDown(SDL_SCANCODE_RETURN));
  EXPECT_EQ(Delivered(), std::vector<KeyText>{"\r"});
}

TEST(DummyWindowStart, FullScreenOptionStartsFullScreen) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  SdlFrontEnd window{WindowSettings{true}};
  window.Open();
  EXPECT_TRUE(window.FullScreen());
}

TEST_F(DummyWindow, CloseRequestEndsEvenALongPause) {
  std::thread closer([] {
    std::this_thread::sleep_for(50ms);
    SDL_Event e = CloseRequest();
    SDL_PushEvent(&e);
  });
  KeyBuffer keys;
  window.Sync(Poll{0, Phase::kDrawing}, keys);  // the pace starts here
  int status = -1;
  try {
    window.Sync(Poll{kTicksPerSecond * 3600, Phase::kDrawing}, keys);  // an hour's pause
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  closer.join();
  EXPECT_EQ(status, 0);
}

TEST_F(DummyWindow, CloseRequestEndsAWaitForInput) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  Push(CloseRequest());
  int status = -1;
  try {
    window.AwaitReadable(input[0]);
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  EXPECT_EQ(status, 0);
  close(input[0]);
  close(input[1]);
}

TEST_F(DummyWindow, WaitsEndWhenInputOrTheSignalPipeIsReadable) {
  int input[2], wake[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(wake), 0);
  ASSERT_EQ(write(input[1], "x", 1), 1);
  window.WatchStop(wake[0]);
  window.AwaitReadable(input[0]);  // returns: input is there
  char c;
  ASSERT_EQ(read(input[0], &c, 1), 1);
  ASSERT_EQ(write(wake[1], "x", 1), 1);
  window.AwaitReadable(input[0]);  // returns: a signal came
  KeyBuffer keys;
  window.Sync(Poll{0, Phase::kDrawing}, keys);
  window.Sync(Poll{kTicksPerSecond * 3600, Phase::kDrawing}, keys);  // so does an hour's pause
  for (int fd : {input[0], input[1], wake[0], wake[1]}) close(fd);
}

// The descriptors become readable while the window sleeps: the sleep ends
// then, not at its deadline an hour later.
TEST_F(DummyWindow, WaitsWakeWhenADescriptorBecomesReadableMeanwhile) {
  int input[2], wake[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(wake), 0);
  auto later = [](int fd) {
    return std::thread([fd] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(write(fd, "x", 1), 1);
    });
  };
  std::thread typist = later(input[1]);
  window.WatchStop(wake[0]);
  window.AwaitReadable(input[0]);
  typist.join();
  char c;
  ASSERT_EQ(read(input[0], &c, 1), 1);
  KeyBuffer keys;
  window.Sync(Poll{0, Phase::kDrawing}, keys);
  std::thread signaller = later(wake[1]);
  window.Sync(Poll{kTicksPerSecond * 3600, Phase::kDrawing}, keys);
  signaller.join();
  for (int fd : {input[0], input[1], wake[0], wake[1]}) close(fd);
}

// A page source that is all one colour.
struct FlatPage : PageSource {
  Page page;
  const Page& VisiblePixels() const override { return page; }
};

TEST_F(DummyWindow, AHiddenWindowDrawsNothingUntilShownAgain) {
  FlatPage flat;
  KeyBuffer keys;
  window.Show(ScreenView{flat, StandardPalette(), 0});
  window.Sync(Poll{0, Phase::kDrawing}, keys);
  EXPECT_EQ(window.Presents(), 1u);
  SDL_HideWindow(window.Window());
  std::uint64_t draws = window.Draws();
  window.Show(ScreenView{flat, StandardPalette(), 0});
  window.Sync(Poll{0, Phase::kDrawing}, keys);
  EXPECT_EQ(window.Draws(), draws);
  SDL_ShowWindow(window.Window());
  window.Sync(Poll{0, Phase::kDrawing}, keys);
  EXPECT_GT(window.Draws(), draws);
}

TEST(WindowLayout, PictureIsTheLargestCentred4To3WithFactorsRoundedUp) {
  struct Case {
    int width, height;
    PictureLayout expected;
  };
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720, 3, 4}},
      {1000, 720, {20, 0, 960, 720, 3, 4}},  // wider: black at the sides
      {960, 800, {0, 40, 960, 720, 3, 4}},   // taller: black above and below
      {1920, 1080, {240, 0, 1440, 1080, 5, 6}},
      {1600, 1200, {0, 0, 1600, 1200, 5, 6}},  // whole factors: no smoothing needed
      {2880, 1800, {240, 0, 2400, 1800, 8, 9}},
      {320, 240, {0, 0, 320, 240, 1, 2}},
      {100, 75, {0, 0, 100, 75, 1, 1}},
  };
  for (const Case& c : cases) {
    PictureLayout l = LayoutFor(c.width, c.height);
    const PictureLayout& e = c.expected;
    EXPECT_EQ((std::vector<int>{l.x, l.y, l.width, l.height, l.factorX, l.factorY}),
              (std::vector<int>{e.x, e.y, e.width, e.height, e.factorX, e.factorY}))
        << c.width << " x " << c.height;
  }
}

// Up to the largest picture kept it is the layout itself; beyond, the kept
// picture fits within it, and the renderer makes each of its pixels the same
// square, centred where the layout puts the picture.
TEST(WindowLayout, BeyondTheLargestPictureTheKeptOneIsEnlargedByAWholeFactor) {
  struct Case {
    int width, height, times;
  };
  const Case cases[] = {{2880, 2160, 1}, {3840, 2160, 1}, {2884, 2163, 2}, {5760, 4320, 2},
                        {8000, 6000, 3}, {32767, 32767, 12}, {100000, 3000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    const PictureLayout layout = LayoutFor(c.width, c.height);
    const CappedPicture p = CapPicture(c.width, c.height);
    EXPECT_EQ(p.times, c.times);
    EXPECT_LE(p.kept.width, kLargestPictureWidth);
    EXPECT_LE(p.kept.height, kLargestPictureHeight);
    PictureLayout kept = LayoutFor(layout.width / c.times, layout.height / c.times);
    if (c.times == 1) kept = layout;
    EXPECT_EQ(p.kept, kept);
    EXPECT_EQ(p.shown.width, p.kept.width * c.times);
    EXPECT_EQ(p.shown.height, p.kept.height * c.times);
    // Less than two kept pixels short of the layout (the kept 4:3 rounds
    // too), in its middle.
    EXPECT_LT(layout.width - p.shown.width, 2 * c.times);
    EXPECT_LT(layout.height - p.shown.height, 2 * c.times);
    EXPECT_EQ(p.shown.x, layout.x + (layout.width - p.shown.width) / 2);
    EXPECT_EQ(p.shown.y, layout.y + (layout.height - p.shown.height) / 2);
  }
}

TEST(WindowLayout, StartingSizeIsTheLargestWholeFactorWithinFourFifthsOfTheWorkArea) {
  struct Case {
    int boundsWidth, boundsHeight, width, height;
  };
  const Case cases[] = {
      {1920, 1080, 960, 720}, {1024, 600, 640, 480}, {640, 1000, 320, 240},
      {1366, 741, 640, 480},  {3840, 2160, 2240, 1680}, {2560, 1400, 1280, 960},
      // Too small for 320 x 240 with room around it: the largest 4:3 that fits.
      {300, 200, 264, 198},   {399, 800, 396, 297}};
  for (const Case& c : cases) {
    WindowSize s = StartingSize(c.boundsWidth, c.boundsHeight);
    EXPECT_EQ(s.width, c.width) << c.boundsWidth << " x " << c.boundsHeight;
    EXPECT_EQ(s.height, c.height) << c.boundsWidth << " x " << c.boundsHeight;
  }
}

// No display to reach: SDL's fallback drivers that show nothing do not
// count as a window, whether the window was asked for or chosen by default.
// Before the failure line, one line on standard error says why.
TEST(WindowProgram, AScreenThatCannotOpenSaysWhyOnOneLineAndFailsTheSurface) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string reason;  // how the line starts
  };
  const Case cases[] = {
      {"asked, no display", {"--window"}, {}, "starburst: no window: no display answers"},
      {"asked, X11 only", {"--window"}, {{"SDL_VIDEODRIVER", "x11"}},
       "starburst: no window: cannot reach the display: "},
      {"asked, a display that is gone", {"--window"}, {{"DISPLAY", ":97"}},
       "starburst: no window: no display answers at DISPLAY=:97"},
      {"asked, a Wayland display that is gone", {"--window"}, {{"WAYLAND_DISPLAY", "wayland-97"}},
       "starburst: no window: no display answers at WAYLAND_DISPLAY=wayland-97"},
      {"by default, a display that is gone", {}, {{"DISPLAY", ":97"}},
       "starburst: no window: no display answers at DISPLAY=:97"},
      {"by default, nothing to show on", {}, {}, "starburst: no display: "},
      {"the terminal asked, output not a terminal", {"--terminal"}, {},
       "starburst: no terminal: "},
  };
  for (const Case& c : cases) {
    testing::ProcessOptions options;
    options.args = c.args;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    options.setEnv = c.env;
    // D-Bus behind SDL keeps memory until exit; the leak check is for our
    // code, which the in-process tests cover.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.setEnv.emplace_back("ASAN_OPTIONS",
                                std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
    options.timeoutSeconds = 20;
    testing::ProcessResult result = testing::RunStarburst(options);
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_NE(result.out.find("\r\nIllegal function call in module surface "), std::string::npos)
        << c.name << ": " << result.out;
    // The libraries behind SDL may add lines of their own.
    std::vector<std::string> ours;
    std::size_t start = 0;
    for (std::size_t end; (end = result.err.find('\n', start)) != std::string::npos;
         start = end + 1) {
      std::string line = result.err.substr(start, end - start);
      if (line.starts_with("starburst: ")) ours.push_back(line);
    }
    ASSERT_EQ(ours.size(), 1u) << c.name << ": " << result.err;
    EXPECT_TRUE(ours[0].starts_with(c.reason)) << c.name << ": " << ours[0];
    EXPECT_GT(ours[0].size(), c.reason.size() + 3) << c.name << ": " << ours[0];
  }
}

}  // namespace
}  // namespace starburst
