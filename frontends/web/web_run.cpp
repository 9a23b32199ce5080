// The page's runner: one run of the program at a time, kept after its end so
// the page can still show and hand out its pages, and the functions the
// page's script calls.
#include <emscripten/emscripten.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontends/layout/layout.h"
#include "frontends/web/web_frontend.h"
#include "machine/animation/machine.h"
#include "output/nibble_rows.h"
#include "output/pixel_scale.h"

namespace starburst {
namespace {

// A key script that remembers whether it came to its end.
class ScriptInput final : public ByteInput {
 public:
  explicit ScriptInput(std::string bytes) : bytes_(std::move(bytes)) {}
  Result Next(std::uint8_t& byte) override {
    Result r = bytes_.Next(byte);
    if (r == Result::kEnd) ended_ = true;
    return r;
  }
  bool Ended() const { return ended_; }

 private:
  ByteScript bytes_;
  bool ended_ = false;
};

// How a run ended, as the page words it.
enum class Ending { kRunning = 0, kEnter, kEsc, kScriptEnd, kFailure, kOther, kQuit };

struct Run {
  Run(bool paced, bool calm, std::optional<std::string> script)
      : frontEnd(paced, calm, script.has_value()), input(Input(script)) {}
  Run(const Run&) = delete;
  static std::optional<ScriptInput> Input(std::optional<std::string>& script) {
    if (!script) return std::nullopt;
    return ScriptInput(std::move(*script));
  }
  MachineConfig Config() {
    MachineConfig config;
    config.input = input ? &*input : nullptr;
    config.dotTrace = &trace;
    return config;
  }

  WebFrontEnd frontEnd;
  std::optional<ScriptInput> input;
  // Every dot's coordinates, hashed: the tests compare it with the native
  // program's.
  DotTrace trace;
  Machine machine{frontEnd, Config()};
  // The page took its turn at a poll, answered when the page goes on.
  bool turn = false;
  Ending ending = Ending::kRunning;
  std::string failure;
};

std::unique_ptr<Run> current;
std::string script;
std::array<std::uint8_t, kPixelsPerPage * 4> picture;
bool calmWanted = false;
bool touchWanted = false;
// The screenshot's 4:3 picture: 960 x 720, as the program's --scale 3.
constexpr int kScreenshotScale = 3;
std::vector<std::uint8_t> screenshotRows;

// The program ends on the poll that read Enter or Esc, at the script's end,
// or on the host's quit.
Ending EndingOf(const Run& run) {
  if (run.frontEnd.QuitTaken()) return Ending::kQuit;
  if (run.input && run.input->Ended()) return Ending::kScriptEnd;
  if (run.machine.Keys().LastKey() == kEnterText) return Ending::kEnter;
  if (run.machine.Keys().LastKey() == kEscText) return Ending::kEsc;
  return Ending::kOther;
}

}  // namespace
}  // namespace starburst

using namespace starburst;

extern "C" {

// Room for a key script of `size` bytes, to be filled before the run.
EMSCRIPTEN_KEEPALIVE char* starburst_script_buffer(int size) {
  script.assign(static_cast<std::size_t>(size), '\0');
  return script.data();
}

// A new run of the program; starburst_advance runs it. With `useScript` the
// key script replaces the keyboard, one byte a poll.
EMSCRIPTEN_KEEPALIVE void starburst_start(int useScript, int paced) {
  std::optional<std::string> keys;
  if (useScript) keys = script;
  current = std::make_unique<Run>(paced != 0, calmWanted, std::move(keys));
  current->frontEnd.Keys().SetTouch(touchWanted);
}

// Runs the program on from where it stopped, at `nowMs` on the browser's
// clock and taking what is due by `dueByMs` (a display frame's middle),
// until a poll waits: returns the time on that clock it waits for,
// -4 for a message first (the browser's turn), -3 for an event (a key, or a
// host key that lets the machine go on); -2 once the run is over
// (starburst_ending says how).
EMSCRIPTEN_KEEPALIVE double starburst_advance(double nowMs, double dueByMs) {
  if (!current || current->ending != Ending::kRunning) return -2;
  Run& run = *current;
  std::exception_ptr threw;
  for (;;) {
    if (run.turn) {
      double waits = WebFrontEnd::kAnswered;
      try {
        waits = run.frontEnd.Answer(nowMs, dueByMs);
      } catch (...) {
        threw = std::current_exception();
      }
      if (!threw && waits != WebFrontEnd::kAnswered) return waits;
      run.turn = false;
    }
    // The page's key script is in memory: no poll waits for input.
    const Wait wait = run.machine.Advance(std::move(threw));
    threw = nullptr;
    if (wait.kind == Wait::Kind::kEnd) break;
    if (wait.kind == Wait::Kind::kPoll) {
      run.turn = run.frontEnd.Polled(wait.poll, run.machine.Keys().Buffer());
    }
  }
  const RunEnding& end = run.machine.Ending();
  if (end.failure) {
    run.failure = FailureLine(*end.failure);
    run.ending = Ending::kFailure;
  } else if (end.outOfMemory) {
    run.failure = "out of memory";
    run.ending = Ending::kFailure;
  } else {
    run.ending = EndingOf(run);
  }
  return -2;
}

// How the run ended (see Ending); 0 while it runs.
EMSCRIPTEN_KEEPALIVE int starburst_ending() {
  return current ? static_cast<int>(current->ending) : 0;
}

// Calm mode for this run and the next ones.
EMSCRIPTEN_KEEPALIVE void starburst_set_calm(int on) {
  calmWanted = on != 0;
  if (current) current->frontEnd.SetCalm(calmWanted);
}

// The visitor taps a touch screen rather than typing: the caption names the
// buttons.
EMSCRIPTEN_KEEPALIVE void starburst_set_touch(int on) {
  touchWanted = on != 0;
  if (current) current->frontEnd.Keys().SetTouch(touchWanted);
}

// 0 before a run, 1 drawing, 2 playback, 3 ended.
EMSCRIPTEN_KEEPALIVE int starburst_phase() {
  if (!current) return 0;
  if (current->ending != Ending::kRunning) return 3;
  return current->frontEnd.InPlayback() ? 2 : 1;
}

EMSCRIPTEN_KEEPALIVE const char* starburst_failure() {
  return current ? current->failure.c_str() : "";
}

// The dot trace so far, as 16 hex digits; empty before a run.
EMSCRIPTEN_KEEPALIVE const char* starburst_dot_trace() {
  static char text[17];
  if (!current) return "";
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(current->trace.hash));
  return text;
}

EMSCRIPTEN_KEEPALIVE int starburst_visible_page() {
  return current ? current->machine.Screen().VisiblePage() : -1;
}

// Page `n`'s colour numbers, row by row; null before a run.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* starburst_page(int n) {
  if (!current || n < 0 || n >= kPageCount) return nullptr;
  return current->machine.Screen().PageAt(n).Data();
}

// What the canvas shows (the screen, or calm mode's sample) as colour
// numbers; null before the graphics mode.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* starburst_shown_page() {
  const Page* page = current ? current->frontEnd.Shown() : nullptr;
  return page != nullptr ? page->Data() : nullptr;
}

// The same as RGBA bytes.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* starburst_picture() {
  const Page* page = current ? current->frontEnd.Shown() : nullptr;
  if (page == nullptr) return nullptr;
  const Palette& colours = *current->frontEnd.Colours();
  std::uint8_t* out = picture.data();
  for (int i = 0; i < kPixelsPerPage; ++i, out += 4) {
    const Rgb& c = colours[page->Data()[i] & 15];
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = 255;
  }
  return picture.data();
}

// The screenshot's width and height in pixels, and the bytes of its rows
// (starburst_screenshot_rows).
EMSCRIPTEN_KEEPALIVE const int* starburst_screenshot_size() {
  static int out[3] = {ImageWidth(kScreenshotScale), ImageHeight(kScreenshotScale),
                       ImageHeight(kScreenshotScale) * (1 + ImageWidth(kScreenshotScale) / 2)};
  return out;
}

// What the canvas shows as the screenshot's PNG image data before
// compression: each row of the 4:3 picture is filter type 0 (none) and then
// its colour numbers, two pixels a byte, the left one in the high nibble.
// Null before the graphics mode.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* starburst_screenshot_rows() {
  const Page* page = current ? current->frontEnd.Shown() : nullptr;
  if (page == nullptr) return nullptr;
  const int width = ImageWidth(kScreenshotScale);
  const int height = ImageHeight(kScreenshotScale);
  screenshotRows.resize(static_cast<std::size_t>(starburst_screenshot_size()[2]));
  std::uint8_t* out = screenshotRows.data();
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = page->Data() + PageRowOf(y, kScreenshotScale) * kScreenColumns;
    *out++ = 0;
    PackNibbles(line, kScreenshotScale, width, out);
    out += width / 2;
  }
  return screenshotRows.data();
}

// Drawing frames shown so far (3,056 for the whole drawing).
EMSCRIPTEN_KEEPALIVE double starburst_drawing_frames() {
  return current ? static_cast<double>(current->frontEnd.DrawingFrames()) : 0;
}

// Offers a keystroke to the host's keys before the machine's; 1 when it was
// the host's, and is not passed on. Pause is a key without a keystroke.
EMSCRIPTEN_KEEPALIVE int starburst_host_key(int character, int scan) {
  if (!current) return 0;
  const Keystroke k{static_cast<std::uint8_t>(character), static_cast<std::uint8_t>(scan)};
  return current->frontEnd.HostKey(k) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void starburst_host_pause() {
  if (current) current->frontEnd.HostPause();
}

// What the host's keys asked for: 1 quit, 2 paused, 4 holding the machine
// (paused with no single step under way), 8 the keys' list shown.
EMSCRIPTEN_KEEPALIVE int starburst_host_state() {
  if (!current) return 0;
  HostKeys& host = current->frontEnd.Keys();
  return (host.QuitRequested() ? 1 : 0) | (host.Paused() ? 2 : 0) | (host.Holding() ? 4 : 0) |
         (host.HelpShown() ? 8 : 0);
}

// The title that says the phase and the speed.
EMSCRIPTEN_KEEPALIVE const char* starburst_title() {
  static std::string title;
  title = current ? current->frontEnd.Keys().Title() : "starburst";
  return title.c_str();
}

// What the host says over the picture now (the first seconds' keys, a new
// speed, the pause), one line a line, and how opaque it is, 0 to 1.
EMSCRIPTEN_KEEPALIVE const char* starburst_host_overlay() {
  static std::string text;
  text.clear();
  if (!current || current->frontEnd.Keys().HelpShown()) return text.c_str();
  for (const std::string& line : current->frontEnd.Keys().Overlay(HostKeys::Clock::now())) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text.c_str();
}
EMSCRIPTEN_KEEPALIVE double starburst_host_opacity() {
  return current ? current->frontEnd.Keys().Opacity(HostKeys::Clock::now()) : 0;
}

// The largest 4:3 rectangle in a box of `width` x `height` device pixels and
// the whole factors of its first enlargement: x, y, width, height, factorX,
// factorY.
EMSCRIPTEN_KEEPALIVE const int* starburst_layout(int width, int height) {
  static int out[6];
  const PictureLayout l = LayoutFor(width, height);
  out[0] = l.x;
  out[1] = l.y;
  out[2] = l.width;
  out[3] = l.height;
  out[4] = l.factorX;
  out[5] = l.factorY;
  return out;
}

// The palette as 16 RGB triples.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* starburst_palette() {
  static std::array<std::uint8_t, 48> rgb = [] {
    std::array<std::uint8_t, 48> a{};
    for (int i = 0; i < 16; ++i) {
      a[i * 3] = StandardPalette()[i].r;
      a[i * 3 + 1] = StandardPalette()[i].g;
      a[i * 3 + 2] = StandardPalette()[i].b;
    }
    return a;
  }();
  return rgb.data();
}
}
