// A picture's buffer in memory shared with a Wayland compositor (wl_shm):
// the window's frames on Wayland without a graphics card, and the
// wallpaper's and the Wayland screensaver's pictures.
#pragma once

#include <wayland-client.h>

#include <cstddef>

namespace starburst {

struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  void* memory = nullptr;  // width x height pixels, XRGB8888, rows of width * 4 bytes
  std::size_t bytes = 0;
  int width = 0, height = 0;
  bool busy = false;  // the compositor may still read it: between attach and release
};

// Makes `b` a buffer of `width` x `height` in memory of its own; false, with
// `b` untouched, where the memory cannot be had.
bool MakeShmBuffer(wl_shm* shm, int width, int height, ShmBuffer& b);
// Gives it back and leaves it empty.
void DestroyShmBuffer(ShmBuffer& b);

}  // namespace starburst
