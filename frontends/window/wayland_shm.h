// The picture handed to a Wayland compositor in shared memory (wl_shm), for
// a machine without a graphics card: SDL 2 offers no framebuffer on Wayland
// and would draw through OpenGL on the processor, which costs many times
// more. The program draws each frame into a surface in its own memory with
// SDL's software renderer; this copies it into a free shared buffer and
// commits that to the window's wl_surface.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "frontends/window/shm_buffer.h"
#include "frontends/window/wayland_queue.h"

struct wl_buffer;
struct wl_shm;

namespace starburst {

class WaylandShm {
 public:
  WaylandShm() = default;
  ~WaylandShm();
  WaylandShm(const WaylandShm&) = delete;
  WaylandShm& operator=(const WaylandShm&) = delete;

  // Binds the compositor's wl_shm for `window`; false where the window is no
  // Wayland one or the compositor offers no shared memory.
  bool Start(SDL_Window* window);
  // Shows `surface` (ARGB8888, the window's size in pixels, `scale` pixels
  // to a point) in the window. `changed` holds the areas of it that changed
  // since the last call, or is null where any may have: a buffer that held
  // a recent frame takes only what changed since. False when no buffer could
  // be had; the frame is then not shown.
  bool Present(const SDL_Surface* surface, int scale, const std::vector<SDL_Rect>* changed);
  // Gives everything back; due before the window and the display go.
  void Stop();

  // Called by the buffer's release event.
  void Released(wl_buffer* buffer);
  wl_shm*& Shm() { return shm_; }

 private:
  struct Buffer : ShmBuffer {
    std::uint64_t frame = 0;  // the call whose surface it holds; 0 for none
  };
  Buffer* FreeBuffer(int width, int height);

  WaylandQueue wl_;
  wl_shm* shm_ = nullptr;
  std::vector<Buffer> buffers_;
  // The areas that changed at each of the last calls, the latest last;
  // nothing for a call at which any may have.
  std::deque<std::optional<std::vector<SDL_Rect>>> changes_;
  std::uint64_t frames_ = 0;
};

}  // namespace starburst
