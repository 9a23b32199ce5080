// A whole machine for tests: a front end that records what it is shown and
// types keys at chosen polls, a surface and a keyboard around it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/animation/animation.h"
#include "machine/scene/scene.h"
#include "machine/hardware/frontend.h"
#include "machine/hardware/surface.h"

namespace starburst::testing {

class ScriptedFrontEnd : public FrontEnd {
 public:
  // Keys typed just before the given poll (counted from 1).
  std::map<std::uint64_t, std::vector<Keystroke>> keysBeforePoll;
  // The program ends, as a closed window would end it, at this poll.
  std::optional<std::uint64_t> endAtPoll;
  bool failOpen = false;
  // Runs at every poll, after the keys for it were typed.
  std::function<void()> onSync;

  // Keep a copy of every page shown, beside its time.
  bool keepPages = false;

  std::uint64_t syncs = 0;
  std::vector<MachineTime> shownAt;
  std::vector<Page> shownPages;
  int opens = 0, closes = 0, textClears = 0;

  void ClearText() override { ++textClears; }
  void Open() override {
    ++opens;
    if (failOpen) throw DisplayUnavailable("test");
  }
  void Show(const ScreenView& screen) override {
    shownAt.push_back(screen.at);
    if (keepPages) shownPages.push_back(screen.Pixels());
  }
  void Sync(MachineTime, KeyBuffer& keys, int) override {
    ++syncs;
    auto it = keysBeforePoll.find(syncs);
    if (it != keysBeforePoll.end()) {
      for (Keystroke k : it->second) keys.Push(k);
    }
    if (onSync) onSync();
    if (endAtPoll && syncs >= *endAtPoll) throw ProgramEnd{0};
  }
  void AwaitReadable(int, int) override {}
  void Close() override { ++closes; }
};

// Polls made by a complete drawing: one per frame advance.
inline constexpr std::uint64_t kDrawingPolls = 3056;

struct Rig {
  // Reads the scripted keyboard.
  Rig() : keyboard{frontEnd, clock, StopNotice{}, nullptr} {}
  // `input` stands for redirected input, one byte a poll.
  explicit Rig(std::string input)
      : keys(std::move(input)), keyboard{frontEnd, clock, StopNotice{}, &*keys} {}

  ScriptedFrontEnd frontEnd;
  MachineClock clock;
  Surface surface{frontEnd, clock};
  std::optional<ByteScript> keys;
  Keyboard keyboard;
  Scene scene;
  std::string text;
  Program program{scene, surface, keyboard, [this](std::string_view t) { text += t; }};

  // Runs the script until the program ends; returns its exit status.
  int Run() {
    try {
      RunScript(program);
    } catch (const ProgramEnd& end) {
      return end.status;
    }
  }

  // Puts the surface and the scene where the script leaves them before the
  // first figure, for tests of a single figure.
  void SetUpScene();
};

// FNV-1a over a page's colour numbers.
std::uint64_t PageHash(const Page& page);
int LitPixels(const Page& page);

}  // namespace starburst::testing
