#include "frontends/window/x_connection.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>

#include "machine/hardware/frontend.h"

namespace starburst {
namespace {

Window gWindow = 0;
Uint32 gWakeEvent = 0;
bool gLost = false;
bool gWindowGone = false;

void Wake() {
  if (gWakeEvent == 0) return;
  SDL_Event event{};
  event.type = gWakeEvent;
  SDL_PushEvent(&event);
}

int OnError(Display*, XErrorEvent* error) {
  // A request about our window after someone else destroyed it.
  if (gWindow != 0 && error->resourceid == gWindow) {
    gWindowGone = true;
    Wake();
  }
  // Any other protocol error is not worth ending the run for: SDL asks for
  // things a display may refuse.
  return 0;
}

int OnIOError(Display*) {
  gLost = true;
  return 0;
}

// Called where Xlib would exit. Returning leaves the connection marked as
// broken, and every later call on it returns at once.
void OnIOErrorExit(Display*, void*) {
  gLost = true;
  Wake();
}

}  // namespace

void WatchXConnection(SDL_Window* window, Uint32 wakeEvent) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  gWindow = info.info.x11.window;
  gWakeEvent = wakeEvent;
  gLost = gWindowGone = false;
  XSetErrorHandler(OnError);
  XSetIOErrorHandler(OnIOError);
  XSetIOErrorExitHandler(info.info.x11.display, OnIOErrorExit, nullptr);
}

void UnwatchXConnection() {
  // The handlers stay while SDL closes the display: closing a lost
  // connection meets the loss again.
  gWindow = 0;
  gWakeEvent = 0;
}

void CheckXConnection() {
  if (gLost) {
    std::fputs("starburst: the display connection was lost\n", stderr);
    throw ProgramEnd{1};
  }
  if (gWindowGone) throw ProgramEnd{0};
}

bool XWindowGone() { return gLost || gWindowGone; }

}  // namespace starburst
