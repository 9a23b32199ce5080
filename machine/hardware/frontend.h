// The whole contract between the program and whatever presents it: a window,
// a terminal, nothing at all (headless), or a recorder wrapped around one of
// those. The surface and the scene know nothing beyond this header.
//
// All calls come from the program's one thread. A front end that wants to end
// the program (its window was closed) throws ProgramEnd from Sync or
// AwaitReadable; one that cannot present the graphics mode throws
// DisplayUnavailable from Open. Every wait also ends as soon as the stop
// notice's descriptor becomes readable: a terminating signal has arrived, and
// the program ends at once, cleanly, through Close.
#pragma once

#include <stdexcept>

#include "machine/hardware/keystroke.h"
#include "machine/hardware/pacing.h"
#include "machine/hardware/page.h"

namespace starburst {

// What the screen shows: the visible page, its palette, and the machine time
// at which it appears.
struct ScreenView {
  const PageSource& source;
  const Palette& palette;
  MachineTime at;
  const Page& Pixels() const { return source.VisiblePixels(); }
};

// What the machine is doing when it polls the keyboard.
enum class Phase { kDrawing, kPlayback };

// One key poll: the machine time reached so far, and the phase. During the
// drawing every poll follows one frame advance.
struct Poll {
  MachineTime now;
  Phase phase;
};

// Thrown by Open when the display cannot offer the graphics mode.
struct DisplayUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ends the program with an exit status; unwinds to the runner, which restores
// the front end on the way out.
struct ProgramEnd {
  int status;
  // The program came to its own end (Esc, or Enter in the playback), which a
  // run that starts again on its end may follow with a new run.
  bool byProgram = false;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Given once, before any other call: what ends the run from outside. A
  // front end that wraps another passes it on.
  virtual void Attach(const StopNotice& stop) { stop_ = stop; }

  // A new machine starts on the screen that is open (the program starts
  // again on its end): whatever the front end counts within a run (the
  // phase, the cycles, the drawing's progress, captions, a pause) starts
  // again. A front end that wraps another passes it on.
  virtual void NewRun() {}

  // The text screen is cleared (before the graphics mode is entered).
  virtual void ClearText() {}

  // The graphics mode is entered: take the screen.
  virtual void Open() = 0;

  // The visible page changed. Called once for every frame the screen shows.
  virtual void Show(const ScreenView& screen) = 0;

  // Called before every key poll. A paced front end sleeps until the poll's
  // machine time is due on the wall clock, staying responsive; any front end
  // delivers the keystrokes that arrived into `keys`. Headless returns at
  // once.
  virtual void Sync(const Poll& poll, KeyBuffer& keys) = 0;

  // Blocks until `fd` (redirected input) is readable, or a stop arrives,
  // keeping the presentation alive meanwhile.
  virtual void AwaitReadable(int fd) = 0;

  // Gives the screen back as it was before Open. Safe to call more than once
  // and without Open.
  virtual void Close() = 0;

 protected:
  // The descriptor that becomes readable when a stop arrives; -1 before
  // Attach.
  int WakeFd() const { return stop_.wakeFd; }

 private:
  StopNotice stop_;
};

}  // namespace starburst
