/*
 * Runs the script as a coroutine that stops at each wait and turns its exceptions into an ending.
 * The host alternates Advance with an answer to the wait returned; Run does both until kEnd.
 */
#include "machine/animation/machine.h"

#include <new>

namespace starburst {

Machine::Machine(FrontEnd& frontEnd, MachineConfig config)
    : frontEnd_(frontEnd),
      surface_(frontEnd, clock_, config.dotTrace),
      keyboard_(clock_, KeyboardSettings{config.stop, config.input, config.keepEveryPress}),
      program_{scene_, surface_, keyboard_, std::move(config.writeText)},
      main_(Main()) {}

Task<> Machine::Main() {
  try {
    co_await RunScript(program_);
  } catch (const ProgramEnd& end) {
    ending_.status = end.status;
    ending_.byProgram = end.byProgram;
  } catch (const SurfaceFailure& f) {
    ending_.failure = f;
    ending_.status = 1;
  } catch (const std::bad_alloc&) {
    // An ending like any other: the caller still writes what it can.
    ending_.outOfMemory = true;
    ending_.status = 1;
  }
  // Reached after a normal return and each ending caught above; any other exception skips it and
  // leaves through Advance.
  frontEnd_.Close();
}

Wait Machine::Advance(std::exception_ptr answerThrew) {
  const Wait wait = keyboard_.Waits().Resume(main_, std::move(answerThrew));
  if (wait.kind == Wait::Kind::kEnd) main_.Result();  // what no ending catches
  return wait;
}

void Machine::Answer(const Wait& wait, const std::function<void()>& awaitInput) {
  if (wait.kind == Wait::Kind::kPoll) {
    frontEnd_.Sync(wait.poll, keyboard_.Buffer());
  } else if (wait.kind == Wait::Kind::kInput && awaitInput) {
    // Without a callback nothing is done here, and Run simply resumes the machine.
    awaitInput();
  }
}

RunEnding Machine::Run(const std::function<void()>& awaitInput) {
  for (Wait w = Advance(); w.kind != Wait::Kind::kEnd;) {
    std::exception_ptr threw;
    try {
      Answer(w, awaitInput);
    } catch (...) {
      // Kept for the next Advance, which throws it inside the script at its wait, so that Main can
      // record a ProgramEnd from Sync as the ending.
      threw = std::current_exception();
    }
    w = Advance(std::move(threw));
  }
  return ending_;
}

}  // namespace starburst
