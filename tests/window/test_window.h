// A window the test makes on an X display, as a screensaver host would, kept
// apart from the tests so that Xlib's macros meet no other header.
#pragma once

#include <string>

namespace starburst::testing {

class TestWindow {
 public:
  // Opens `display` and maps a black window of that size at the top left.
  TestWindow(const std::string& display, int width, int height);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  bool Made() const { return window_ != 0; }
  // The window's id as the hosts write it (0x...).
  std::string Id() const;
  void Resize(int width, int height);
  void Destroy();
  // The size of the display's screen.
  int ScreenWidth() const;
  int ScreenHeight() const;

 private:
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace starburst::testing
