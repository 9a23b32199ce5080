#include "frontends/window/x_connection.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "frontends/window/monitors.h"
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

// The monitors of the screen whose root is `root`, in its coordinates:
// RandR's monitors (version 1.5, which also knows monitors made of part of
// an output or of several), else Xinerama's screens; none where neither
// answers.
std::vector<SDL_Rect> ReadMonitors(Display* display, Window root) {
  std::vector<SDL_Rect> monitors;
  int event = 0, error = 0, major = 0, minor = 0;
  if (XRRQueryExtension(display, &event, &error) != 0 &&
      XRRQueryVersion(display, &major, &minor) != 0 && (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    if (XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count)) {
      for (int i = 0; i < count; ++i) {
        monitors.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
      }
      XRRFreeMonitors(info);
    }
    if (!monitors.empty()) return monitors;
  }
  if (XineramaQueryExtension(display, &event, &error) != 0 && XineramaIsActive(display) != 0) {
    int count = 0;
    if (XineramaScreenInfo* screens = XineramaQueryScreens(display, &count)) {
      for (int i = 0; i < count; ++i) {
        monitors.push_back({screens[i].x_org, screens[i].y_org, screens[i].width,
                            screens[i].height});
      }
      XFree(screens);
    }
  }
  return monitors;
}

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

unsigned long FindForeignWindow(unsigned long id, std::string* error) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    *error = "no X display answers";
    return 0;
  }
  if (id == 0) id = DefaultRootWindow(display);
  gWindow = id;
  gWindowGone = false;
  XSetErrorHandler(OnError);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, id, &attributes) == 0 || gWindowGone) {
    char named[64];
    std::snprintf(named, sizeof named, "there is no window 0x%lx", id);
    *error = named;
    id = 0;
  }
  XCloseDisplay(display);
  gWindowGone = false;
  return id;
}

void FollowForeignWindow() {
  XWindowAttributes attributes;
  if (gDisplay == nullptr || XGetWindowAttributes(gDisplay, gWindow, &attributes) == 0) return;
  // Adds to what SDL asked for on this connection; the owner's own mask, on
  // its connection, stays as it is.
  XSelectInput(gDisplay, gWindow,
               attributes.your_event_mask | StructureNotifyMask | ExposureMask);
}

bool XWindowAnswers() {
  XWindowAttributes attributes;
  return gDisplay != nullptr && !XWindowGone() &&
         XGetWindowAttributes(gDisplay, gWindow, &attributes) != 0;
}

void SetXWindowTitle(const std::string& utf8) {
  if (gDisplay == nullptr || XWindowGone()) return;
  static Atom name = XInternAtom(gDisplay, "_NET_WM_NAME", False);
  static Atom utf8String = XInternAtom(gDisplay, "UTF8_STRING", False);
  XChangeProperty(gDisplay, gWindow, name, utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
  std::string latin1;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      latin1 += char(c);
    } else if (c >= 0xC0) {
      // One character of two bytes or more: a dash becomes a hyphen, the
      // rest a question mark.
      latin1 += utf8.compare(i, 3, "\xE2\x80\x94") == 0 ? '-' : '?';
    }
  }
  XChangeProperty(gDisplay, gWindow, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
  XFlush(gDisplay);
}

std::vector<SDL_Rect> XWindowMonitorParts() {
  if (gDisplay == nullptr || XWindowGone()) return {};
  XWindowAttributes attributes;
  if (XGetWindowAttributes(gDisplay, gWindow, &attributes) == 0) return {};
  int x = 0, y = 0;
  Window child = 0;
  if (XTranslateCoordinates(gDisplay, gWindow, attributes.root, 0, 0, &x, &y, &child) == 0) {
    return {};
  }
  return MonitorParts({x, y, attributes.width, attributes.height}, gWindow == attributes.root,
                      ReadMonitors(gDisplay, attributes.root));
}

void ClearXRoot() {
  if (gDisplay == nullptr || XWindowGone()) return;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(gDisplay, gWindow, &attributes) == 0 || gWindow != attributes.root) {
    return;
  }
  GC gc = XCreateGC(gDisplay, gWindow, 0, nullptr);
  XSetForeground(gDisplay, gc, BlackPixelOfScreen(attributes.screen));
  XSetSubwindowMode(gDisplay, gc, ClipByChildren);
  XFillRectangle(gDisplay, gWindow, gc, 0, 0, unsigned(attributes.width),
                 unsigned(attributes.height));
  XFreeGC(gDisplay, gc);
  // With exposures, so that a desktop drawing on the root redraws too.
  XClearArea(gDisplay, gWindow, 0, 0, 0, 0, True);
  XSync(gDisplay, False);
}

void UnmapXWindow() {
  if (gDisplay == nullptr || XWindowGone()) return;
  XUnmapWindow(gDisplay, gWindow);
  XFlush(gDisplay);
}

bool XWindowGone() { return gLost || gWindowGone; }

}  // namespace starburst
