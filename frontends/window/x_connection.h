// The window's X connection, watched so that losing it ends the run through
// the program's normal ending. Xlib's own handlers would print several lines
// and exit on the spot, and nothing of the program's ending would run: no
// pages, no finished recording, temporary files left behind.
#pragma once

#include <SDL.h>

namespace starburst {

// Takes over Xlib's error handlers for the connection behind `window`, when
// SDL shows it through X11; does nothing otherwise. A lost connection pushes
// `wakeEvent` (when not 0), so that an event wait ends at once.
void WatchXConnection(SDL_Window* window, Uint32 wakeEvent);
// The window is about to go; errors about it no longer end the run.
void UnwatchXConnection();

// Throws ProgramEnd when the connection was lost (status 1, after one line
// on standard error) or the window was destroyed from outside (status 0, as
// if it was closed).
void CheckXConnection();

// The connection was lost or the window destroyed from outside: nothing of
// the window is to be closed, since the display would answer with errors
// that Xlib handles by exiting, or not at all.
bool XWindowGone();

}  // namespace starburst
