#include "machine/animation/machine.h"

#include <new>

namespace starburst {

Machine::Machine(FrontEnd& frontEnd, StopNotice stop, ByteInput* input, TextOut writeText)
    : frontEnd_(frontEnd),
      surface_(frontEnd, clock_),
      keyboard_(frontEnd, clock_, stop, input),
      program_{scene_, surface_, keyboard_, std::move(writeText)} {
  frontEnd_.Attach(stop);
}

RunEnding Machine::Run() {
  RunEnding ending;
  try {
    RunScript(program_);
  } catch (const ProgramEnd& end) {
    ending.status = end.status;
    ending.byProgram = end.byProgram;
  } catch (const SurfaceFailure& f) {
    ending.failure = f;
    ending.status = 1;
  } catch (const std::bad_alloc&) {
    // An ending like any other: the caller still writes what it can.
    ending.outOfMemory = true;
    ending.status = 1;
  }
  frontEnd_.Close();
  return ending;
}

}  // namespace starburst
