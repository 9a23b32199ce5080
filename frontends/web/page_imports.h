// What the page's script offers the program (frontends/web/library.js).
#pragma once

extern "C" {
// The machine showed a frame; `onCanvas` when the canvas takes it (calm mode
// leaves most frames out).
void starburst_page_shown(int onCanvas);
// Gives the browser the thread. With `machineTicks` >= 0, returns at the
// first display frame at which that machine time is due; with -1, soon,
// unpaced. While the host holds the machine, it returns only to go on, to step
// or to quit.
void starburst_page_wait(double machineTicks);
// The oldest keystroke typed and not yet delivered, as character | scan << 8,
// or -1 when none waits.
int starburst_page_next_key();
}
