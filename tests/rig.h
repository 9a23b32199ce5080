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
#include "machine/animation/machine.h"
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
  std::vector<Phase> phases;  // of every poll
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
  void Sync(const Poll& poll, KeyBuffer& keys) override {
    phases.push_back(poll.phase);
    ++syncs;
    auto it = keysBeforePoll.find(syncs);
    if (it != keysBeforePoll.end()) {
      for (Keystroke k : it->second) keys.Push(k);
    }
    if (onSync) onSync();
    if (endAtPoll && syncs >= *endAtPoll) throw ProgramEnd{0};
  }
  void Close() override { ++closes; }
};

// Polls made by a complete drawing: one per frame advance.
inline constexpr std::uint64_t kDrawingPolls = 3056;

struct Rig {
  // Reads the scripted keyboard. `config`'s input and text are the rig's.
  explicit Rig(MachineConfig config = {}) : machine(frontEnd, Config(std::move(config))) {}
  // `input` stands for redirected input, one byte a poll.
  explicit Rig(std::string input, MachineConfig config = {})
      : keys(std::move(input)), machine(frontEnd, Config(std::move(config))) {}

  ScriptedFrontEnd frontEnd;
  std::optional<ByteScript> keys;
  std::string text;
  Machine machine;
  MachineClock& clock = machine.Clock();
  Surface& surface = machine.Screen();
  Keyboard& keyboard = machine.Keys();
  Scene& scene = machine.Record();
  Program& program = machine.Script();

  // Runs the script until the program ends; returns its exit status.
  int Run() { return machine.Run().status; }
  // One poll of the keyboard, answered by the front end.
  KeyText Poll(PollSite site) { return machine.Complete(keyboard.PollKey(site)); }

  // Puts the surface and the scene where the script leaves them before the
  // first figure, for tests of a single figure.
  void SetUpScene();

 private:
  MachineConfig Config(MachineConfig config) {
    if (keys) config.input = &*keys;
    config.writeText = [this](std::string_view t) { text += t; };
    return config;
  }
};

// FNV-1a over a page's colour numbers.
std::uint64_t PageHash(const Page& page);
int LitPixels(const Page& page);

}  // namespace starburst::testing
