/*
 * Keeps one X connection and one window on it, held as plain types so that the header needs no
 * Xlib. Changes end in XSync, so the server has handled them before the test goes on.
 */
#include "tests/window/test_window.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace starburst::testing {
namespace {

Display* Of(void* display) { return static_cast<Display*>(display); }

}  // namespace

TestWindow::TestWindow(const std::string& display, int width, int height) {
  Display* d = XOpenDisplay(display.c_str());
  // Leaves window_ at 0, so Made() is false; the other methods need an open display.
  if (d == nullptr) return;
  display_ = d;
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, unsigned(width),
                                unsigned(height), 0, 0, 0);
  XMapWindow(d, window_);
  XSync(d, False);
}

TestWindow::~TestWindow() {
  if (display_ != nullptr) XCloseDisplay(Of(display_));
}

std::string TestWindow::Id() const {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window_);
  return id;
}

void TestWindow::Resize(int width, int height) {
  XResizeWindow(Of(display_), window_, unsigned(width), unsigned(height));
  XSync(Of(display_), False);
}

// window_ keeps its value, so Id() still names the destroyed window.
void TestWindow::Destroy() {
  XDestroyWindow(Of(display_), window_);
  XSync(Of(display_), False);
}

int TestWindow::ScreenWidth() const { return WidthOfScreen(DefaultScreenOfDisplay(Of(display_))); }

int TestWindow::ScreenHeight() const {
  return HeightOfScreen(DefaultScreenOfDisplay(Of(display_)));
}

}  // namespace starburst::testing
