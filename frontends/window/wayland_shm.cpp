#include "frontends/window/wayland_shm.h"

#include <wayland-client.h>

#include <cstring>

namespace starburst {
namespace {

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
  auto* self = static_cast<WaylandShm*>(data);
  if (std::strcmp(interface, wl_shm_interface.name) == 0 && self->Shm() == nullptr) {
    self->Shm() = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistry{OnGlobal, OnGlobalRemove};

void OnRelease(void* data, wl_buffer* buffer) { static_cast<WaylandShm*>(data)->Released(buffer); }

const wl_buffer_listener kBuffer{OnRelease};

// At most this many buffers: one shown, one the compositor may still read,
// one being filled.
constexpr std::size_t kMostBuffers = 3;

}  // namespace

WaylandShm::~WaylandShm() { Stop(); }

bool WaylandShm::Start(SDL_Window* window) {
  if (OpenWaylandQueue(window, &kRegistry, this, wl_) != QueueOpened::kOpen || shm_ == nullptr) {
    Stop();
    return false;
  }
  return true;
}

void WaylandShm::Released(wl_buffer* buffer) {
  for (Buffer& b : buffers_) {
    if (b.buffer == buffer) b.busy = false;
  }
}

WaylandShm::Buffer* WaylandShm::FreeBuffer(int width, int height) {
  // Releases that have arrived; SDL reads the connection for all queues.
  wl_display_dispatch_queue_pending(wl_.display, wl_.queue);
  for (Buffer& b : buffers_) {
    if (b.busy) continue;
    if (b.width == width && b.height == height) return &b;
    DestroyShmBuffer(b);  // of a size the window no longer has
  }
  std::erase_if(buffers_, [](const Buffer& b) { return b.buffer == nullptr; });
  if (buffers_.size() >= kMostBuffers) return nullptr;
  Buffer b;
  if (!MakeShmBuffer(shm_, width, height, b)) return nullptr;
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(b.buffer), wl_.queue);
  wl_buffer_add_listener(b.buffer, &kBuffer, this);
  buffers_.push_back(b);
  return &buffers_.back();
}

bool WaylandShm::Present(const SDL_Surface* surface, int scale,
                         const std::vector<SDL_Rect>* changed) {
  if (shm_ == nullptr) return false;
  // Recorded even when no buffer can be had: the surface changed anyway.
  ++frames_;
  changes_.push_back(changed != nullptr ? std::optional(*changed) : std::nullopt);
  if (changes_.size() > kMostBuffers + 1) changes_.pop_front();
  Buffer* b = FreeBuffer(surface->w, surface->h);
  if (b == nullptr) {
    // All are still the compositor's: a round trip brings the releases it
    // has sent.
    if (wl_display_roundtrip_queue(wl_.display, wl_.queue) < 0) return false;
    b = FreeBuffer(surface->w, surface->h);
  }
  if (b == nullptr) return false;
  auto copy = [&](const SDL_Rect& r) {
    const SDL_Rect whole{0, 0, surface->w, surface->h};
    SDL_Rect in{};
    if (!SDL_IntersectRect(&r, &whole, &in)) return;
    for (int y = in.y; y < in.y + in.h; ++y) {
      std::memcpy(static_cast<std::uint8_t*>(b->memory) + std::size_t(surface->w) * 4 * std::size_t(y) +
                      std::size_t(in.x) * 4,
                  static_cast<const std::uint8_t*>(surface->pixels) +
                      std::ptrdiff_t(y) * surface->pitch + std::ptrdiff_t(in.x) * 4,
                  std::size_t(in.w) * 4);
    }
  };
  // The buffer takes what changed since the frame it holds, where every
  // call since is known to have said.
  const std::uint64_t since = frames_ - b->frame;
  bool known = b->frame != 0 && since <= changes_.size();
  for (std::size_t i = changes_.size() - std::min<std::size_t>(since, changes_.size());
       known && i < changes_.size(); ++i) {
    known = changes_[i].has_value();
  }
  if (known) {
    for (std::size_t i = changes_.size() - since; i < changes_.size(); ++i) {
      for (const SDL_Rect& r : *changes_[i]) copy(r);
    }
  } else {
    copy({0, 0, surface->w, surface->h});
  }
  b->frame = frames_;
  b->busy = true;
  wl_surface_set_buffer_scale(wl_.surface, scale);
  wl_surface_attach(wl_.surface, b->buffer, 0, 0);
  wl_surface_damage(wl_.surface, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(wl_.surface);
  wl_display_flush(wl_.display);
  return true;
}

void WaylandShm::Stop() {
  for (Buffer& b : buffers_) DestroyShmBuffer(b);
  buffers_.clear();
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  shm_ = nullptr;
  CloseWaylandQueue(wl_);
}

}  // namespace starburst
