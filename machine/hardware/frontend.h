// The whole contract between the program and whatever presents it: a window,
// a terminal, nothing at all (headless), or a recorder wrapped around one of
// those. The surface and the scene know nothing beyond this header.
//
// All calls come from the program's one thread. A front end that wants to end
// the program (its window was closed) throws ProgramEnd from Sync; one that
// cannot present the graphics mode throws DisplayUnavailable from Open.
// Whatever else the host waits on is its own affair: the machine stops and
// says what it waits for (resumable.h).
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

  // The host's answer to every key poll, before the poll takes a key. A
  // paced front end returns once the poll's machine time is due on the wall
  // clock, staying responsive; any front end delivers the keystrokes that
  // arrived into `keys`. Headless returns at once.
  virtual void Sync(const Poll& poll, KeyBuffer& keys) = 0;

  // Gives the screen back as it was before Open. Safe to call more than once
  // and without Open.
  virtual void Close() = 0;
};

}  // namespace starburst
