// What the page's script offers the program (frontends/web/library.js).
#pragma once

extern "C" {
// A new picture stands on the visible page.
void starburst_page_shown();
// Gives the browser the thread. With `machineMs` >= 0, returns at the first
// display frame at which that machine time is due; with -1, soon, unpaced.
void starburst_page_wait(double machineMs);
// The oldest keystroke typed and not yet delivered, as character | scan << 8,
// or -1 when none waits.
int starburst_page_next_key();
}
