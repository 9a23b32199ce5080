// One whole machine: its clock, surface, keyboard and scene record, put
// together around a front end, and the run of the program from its start-up
// line to its end. The program, the page and the tests all run it this way.
//
// The machine is resumable: Advance runs it until it must wait and says for
// what (a key poll at a machine time, redirected input, the end), and the
// host answers before it calls Advance again. Run is that loop for a host
// whose front end waits in Sync.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "machine/animation/animation.h"
#include "machine/hardware/frontend.h"
#include "machine/hardware/keyboard.h"
#include "machine/hardware/resumable.h"
#include "machine/hardware/stop.h"
#include "machine/hardware/surface.h"
#include "machine/scene/scene.h"

namespace starburst {

// How a run ended.
struct RunEnding {
  int status = 0;
  // The program came to its own end (see ProgramEnd).
  bool byProgram = false;
  // The screen mode could not be shown (status 1).
  std::optional<SurfaceFailure> failure;
  // The machine ran out of memory (status 1).
  bool outOfMemory = false;
};

// Everything a machine is given when it is put together.
struct MachineConfig {
  using TextOut = std::function<void(std::string_view)>;
  // What ends the run from outside; null when nothing can.
  const StopRequest* stop = nullptr;
  // When given, replaces the keyboard, one byte a poll.
  ByteInput* input = nullptr;
  // Takes the start-up text.
  TextOut writeText = [](std::string_view) {};
  // See KeyboardSettings::keepEveryPress.
  bool keepEveryPress = false;
  // Takes every dot's coordinates; null when nothing does.
  DotTrace* dotTrace = nullptr;
};

class Machine {
 public:
  using TextOut = MachineConfig::TextOut;

  Machine(FrontEnd& frontEnd, MachineConfig config);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs the program from where it stopped until it must wait, and says for
  // what. `answerThrew` is what the host's answer to the last wait threw (its
  // window was closed: ProgramEnd), which the machine takes as thrown there.
  // At kEnd the front end is closed and Ending says how the run ended.
  Wait Advance(std::exception_ptr answerThrew = nullptr);
  const RunEnding& Ending() const { return ending_; }

  // Runs the program to its end, however it ends, then closes the front end:
  // the front end's Sync answers each poll, `awaitInput` each wait for
  // redirected input (none is needed for input that never waits).
  RunEnding Run(const std::function<void()>& awaitInput = {});

  // Runs one step of the program on this machine to its end, each wait
  // answered as in Run: for tests of a single figure or poll.
  template <typename T>
  T Complete(Task<T> step) {
    return keyboard_.Waits().Complete(std::move(step), [this](const Wait& w) { Answer(w, {}); });
  }

  MachineClock& Clock() { return clock_; }
  Surface& Screen() { return surface_; }
  const Surface& Screen() const { return surface_; }
  Keyboard& Keys() { return keyboard_; }
  const Keyboard& Keys() const { return keyboard_; }
  Scene& Record() { return scene_; }
  Program& Script() { return program_; }

 private:
  Task<> Main();
  void Answer(const Wait& wait, const std::function<void()>& awaitInput);

  FrontEnd& frontEnd_;
  MachineClock clock_;
  Surface surface_;
  Keyboard keyboard_;
  Scene scene_;
  Program program_;
  Task<> main_;
  RunEnding ending_;
};

}  // namespace starburst
