// What the page's script offers the program (frontends/web/library.js).
#pragma once

extern "C" {
// The machine showed a frame; `onCanvas` when the canvas takes it (calm mode
// leaves most frames out).
void starburst_page_shown(int onCanvas);
// The oldest keystroke typed and not yet delivered, as character | scan << 8,
// or -1 when none waits.
int starburst_page_next_key();
// Saves what the canvas shows as a download, as the host's key asked.
void starburst_page_screenshot();
}
