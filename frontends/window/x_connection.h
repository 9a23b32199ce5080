// The window's X connection, watched so that losing it ends the run through
// the program's normal ending. Xlib's own handlers would print several lines
// and exit on the spot, and nothing of the program's ending would run: no
// pages, no finished recording, temporary files left behind.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace starburst {

// Takes over Xlib's report of a lost connection before SDL opens any: one
// line instead of Xlib's, though Xlib still exits until the window is
// watched.
void PrepareXConnection();
// Whether an X server answers at `name`, asked on a connection of its own.
bool XDisplayAnswers(const char* name);

// Takes over Xlib's error handlers for the connection behind `window`, when
// SDL shows it through X11; does nothing otherwise.
void WatchXConnection(SDL_Window* window);
// The window is about to go; errors about it no longer end the run.
void UnwatchXConnection();

// The watched connection's descriptor, or -1 when none is watched. A wait
// for events on X11 polls it directly: SDL's own wait is woken through a
// second connection, and Xlib ends the process when that one is lost.
int XConnectionDescriptor();
// Sends what is buffered and reads what has arrived; true when events are
// queued, which a poll of the descriptor would no longer see.
bool XEventsWaiting();

// Throws ProgramEnd when the connection was lost (status 1, after one line
// on standard error) or the window was destroyed from outside (status 0, as
// if it was closed).
void CheckXConnection();

// Finds the window `id`, or the root window when `id` is 0, on the display
// that DISPLAY names: its id, or 0 with the reason in `error`. Until the window
// is watched, errors about it only mark it gone, where Xlib would exit.
unsigned long FindForeignWindow(unsigned long id, std::string* error);
// Asks for the watched window's changes of size, which SDL does not ask for
// on a window another program made.
void FollowForeignWindow();
// Asks the X server about the watched window, so that one destroyed from
// outside is found gone; false when it is gone or none is watched.
bool XWindowAnswers();

// Sets the watched window's title, which SDL garbles on X11 when it is not
// ASCII and the program runs in the C locale: UTF-8 in _NET_WM_NAME, and the
// old WM_NAME in Latin-1 with a hyphen for each dash. Does nothing when no
// window is watched.
void SetXWindowTitle(const std::string& utf8);

// The parts of the watched window that each show a picture, one per
// monitor (MonitorParts), in its own coordinates; empty where the whole
// window is one picture. The monitors are RandR's (1.5), else Xinerama's.
std::vector<SDL_Rect> XWindowMonitorParts();

// When the watched window is the root window, paints it black and then
// asks for its own background, so that a run drawn straight on the desktop
// leaves no frame behind: a wallpaper set as the root's background comes
// back, and where there is none the root stays black.
void ClearXRoot();

// Takes the watched window off the screen without waiting for the server.
void UnmapXWindow();

// The connection was lost or the window destroyed from outside: nothing of
// the window is to be closed, since the display would answer with errors
// that Xlib handles by exiting, or not at all.
bool XWindowGone();

}  // namespace starburst
