#include "frontends/window/x_connection.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "frontends/window/window.h"
#include "machine/hardware/frontend.h"
#include "posix/descriptors.h"

namespace starburst {
namespace {

Display* gDisplay = nullptr;
Window gWindow = 0;
bool gLost = false;
bool gWindowGone = false;

int OnError(Display*, XErrorEvent* error) {
  // A request about our window after someone else destroyed it.
  if (gWindow != 0 && error->resourceid == gWindow) gWindowGone = true;
  // Any other protocol error is not worth ending the run for: SDL asks for
  // things a display may refuse.
  return 0;
}

int OnIOError(Display* display) {
  gLost = true;
  // Only the watched connection has an exit handler of ours; on any other
  // (one SDL opened while starting) Xlib exits as soon as this returns, and
  // only tidying at exit runs.
  if (display != gDisplay) std::fputs(kDisplayLostLine, stderr);
  return 0;
}

// Called where Xlib would exit. Returning leaves the connection marked as
// broken, and every later call on it returns at once. Nothing here may talk
// to SDL: pushing an event would wake a waiting SDL through its second
// connection to the same display, and Xlib exits on that one's loss.
void OnIOErrorExit(Display*, void*) { gLost = true; }

}  // namespace

bool XDisplayAnswers(const char* name) {
  // A local display (":N", "unix:N") is asked with a bare connection, which
  // needs next to no memory: the question is often asked when memory ran out.
  std::string_view text(name);
  if (text.rfind("unix:", 0) == 0) text.remove_prefix(4);
  if (!text.empty() && text[0] == ':') {
    const std::string number(text.substr(1, text.find('.') - 1));
    const std::string path = "/tmp/.X11-unix/X" + number;
    return SocketAnswers(path, true) || SocketAnswers(path, false);
  }
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

void PrepareXConnection() { XSetIOErrorHandler(OnIOError); }

void WatchXConnection(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  gDisplay = info.info.x11.display;
  gWindow = info.info.x11.window;
  gLost = gWindowGone = false;
  XSetErrorHandler(OnError);
  XSetIOErrorHandler(OnIOError);
  XSetIOErrorExitHandler(info.info.x11.display, OnIOErrorExit, nullptr);
}

void UnwatchXConnection() {
  // The handlers stay while SDL closes the display: closing a lost
  // connection meets the loss again.
  gDisplay = nullptr;
  gWindow = 0;
}

int XConnectionDescriptor() { return gDisplay == nullptr ? -1 : ConnectionNumber(gDisplay); }

bool XEventsWaiting() { return gDisplay != nullptr && XPending(gDisplay) > 0; }

void CheckXConnection() {
  if (gLost) {
    std::fputs(kDisplayLostLine, stderr);
    throw ProgramEnd{1};
  }
  if (gWindowGone) throw ProgramEnd{0};
}

bool XWindowGone() { return gLost || gWindowGone; }

}  // namespace starburst
