// One whole machine: its clock, surface, keyboard and scene record, put
// together around a front end, and the run of the program from its start-up
// line to its end. The program, the page and the tests all run it this way.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "machine/animation/animation.h"
#include "machine/hardware/frontend.h"
#include "machine/hardware/keyboard.h"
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

class Machine {
 public:
  using TextOut = std::function<void(std::string_view)>;

  // `input`, when given, replaces the keyboard, one byte a poll. `writeText`
  // takes the start-up text.
  Machine(FrontEnd& frontEnd, StopNotice stop, ByteInput* input, TextOut writeText);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs the program to its end, however it ends, then closes the front end.
  RunEnding Run();

  MachineClock& Clock() { return clock_; }
  Surface& Screen() { return surface_; }
  const Surface& Screen() const { return surface_; }
  Keyboard& Keys() { return keyboard_; }
  const Keyboard& Keys() const { return keyboard_; }
  Scene& Record() { return scene_; }
  Program& Script() { return program_; }

 private:
  FrontEnd& frontEnd_;
  MachineClock clock_;
  Surface surface_;
  Keyboard keyboard_;
  Scene scene_;
  Program program_;
};

}  // namespace starburst
