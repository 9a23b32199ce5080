#include "frontends/window/layer_screen.h"


#include <algorithm>
#include <climits>
#include <cstring>

namespace starburst {
namespace {

void OnConfigure(void* data, layer::Surface*, std::uint32_t serial, std::uint32_t width,
                 std::uint32_t height) {
  static_cast<LayerScreen*>(data)->Configured(serial, width, height);
}

void OnClosed(void* data, layer::Surface*) { static_cast<LayerScreen*>(data)->Closed(); }

const layer::SurfaceListener kSurface{OnConfigure, OnClosed};

void OnFrame(void* data, wl_callback*, std::uint32_t) {
  static_cast<LayerScreen*>(data)->FrameDone();
}

const wl_callback_listener kFrame{OnFrame};

void OnRelease(void* data, wl_buffer* buffer) {
  static_cast<LayerScreen*>(data)->Released(buffer);
}

const wl_buffer_listener kBuffer{OnRelease};

// Each buffer is a whole output's picture. The playback shows six pages, so
// seven buffers let each page stay drawn in one of them, with a spare the
// compositor may still be reading; a large output gets fewer, within 48 MB,
// but always two: one shown, one being drawn.
std::size_t MostBuffers(std::size_t bytes) {
  return std::clamp<std::size_t>((48u << 20) / std::max<std::size_t>(bytes, 1), 2, 7);
}

// Past this many damaged areas one rectangle around them all is cheaper to
// send.
constexpr std::size_t kMostDamage = 32;

}  // namespace

LayerScreen::LayerScreen(LayerPlace& place, std::uint32_t global, wl_output* output)
    : place_(place), global_(global), output_(output) {}

LayerScreen::~LayerScreen() {
  Unmap();
  if (naming_ != nullptr) layer::Destroy(naming_);
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(output_)) >= 3) {
    wl_output_release(output_);
  } else {
    wl_output_destroy(output_);
  }
}

void LayerScreen::Described() {
  described_ = true;
  if (pendingScale_ != scale_) {
    scale_ = pendingScale_;
    if (configured_) {
      committedValid_ = false;
      if (frame_ == nullptr) Draw();
    }
  }
}

void LayerScreen::Map() {
  if (surface_ != nullptr) return;
  surface_ = wl_compositor_create_surface(place_.compositor);
  if (surface_ == nullptr) return;
  // The namespace by which a compositor's rules can tell the two apart.
  const char* scope = place_.keyboard ? "starburst-screensaver" : "starburst-wallpaper";
  layerSurface_ = layer::GetSurface(place_.shell, surface_, output_, place_.layer, scope);
  if (layerSurface_ == nullptr) {
    Unmap();
    return;
  }
  layer::AddListener(layerSurface_, &kSurface, this);
  // The whole output, over (or under) any panel's reserved edge.
  layer::SetAnchor(layerSurface_, layer::kAnchorAll);
  layer::SetSize(layerSurface_, 0, 0);
  layer::SetExclusiveZone(layerSurface_, -1);
  layer::SetKeyboard(layerSurface_,
                     place_.keyboard ? layer::Keyboard::kExclusive : layer::Keyboard::kNone);
  if (!place_.keyboard) {
    // A wallpaper takes no input at all: the pointer and touches go to
    // whatever lies below, the desktop.
    wl_region* none = wl_compositor_create_region(place_.compositor);
    wl_surface_set_input_region(surface_, none);
    wl_region_destroy(none);
  }
  // The first commit has no buffer; the compositor answers with the size.
  wl_surface_commit(surface_);
}

void LayerScreen::Unmap() {
  if (frame_ != nullptr) wl_callback_destroy(frame_);
  frame_ = nullptr;
  if (layerSurface_ != nullptr) layer::Destroy(layerSurface_);
  layerSurface_ = nullptr;
  if (surface_ != nullptr) wl_surface_destroy(surface_);
  surface_ = nullptr;
  for (Buffer& b : buffers_) DestroyShmBuffer(b);
  buffers_.clear();
  configured_ = false;
  committedValid_ = false;
}

void LayerScreen::Configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height) {
  layer::AckConfigure(layerSurface_, serial);
  configured_ = true;
  if (int(width) != width_ || int(height) != height_) committedValid_ = false;
  width_ = int(width);
  height_ = int(height);
  // A configured surface shows nothing until it commits a buffer, so this
  // one is drawn whatever frame is awaited.
  if (frame_ != nullptr) {
    wl_callback_destroy(frame_);
    frame_ = nullptr;
  }
  Draw();
}

void LayerScreen::Closed() {
  // The compositor took the surface away (its output is going, or it was
  // told to); a new one is made only when the output is announced anew.
  Unmap();
}

void LayerScreen::FrameDone() {
  wl_callback_destroy(frame_);
  frame_ = nullptr;
  if (committed_ != place_.shownSerial || !committedValid_) Draw();
}

void LayerScreen::Released(wl_buffer* buffer) {
  for (Buffer& b : buffers_) {
    if (b.buffer == buffer) b.busy = false;
  }
  // A frame that found every buffer busy is drawn now.
  if (configured_ && frame_ == nullptr && committed_ != place_.shownSerial) Draw();
}

void LayerScreen::Offer() {
  if (configured_ && frame_ == nullptr) Draw();
}

LayerScreen::Buffer* LayerScreen::MakeBuffer(int width, int height) {
  Buffer b;
  if (!MakeShmBuffer(place_.shm, width, height, b)) return nullptr;
  wl_buffer_add_listener(b.buffer, &kBuffer, this);
  buffers_.push_back(b);
  return &buffers_.back();
}

LayerScreen::Buffer* LayerScreen::Choose(std::vector<int>& changed, bool& whole) {
  const WindowFrame& frame = *place_.shown;
  const int width = width_ * scale_, height = height_ * scale_;
  // Buffers of a size the output no longer has go.
  for (Buffer& b : buffers_) {
    if (!b.busy && (b.width != width || b.height != height)) DestroyShmBuffer(b);
  }
  std::erase_if(buffers_, [](const Buffer& b) { return b.buffer == nullptr; });
  // The free buffer that holds the frame, else the one that needs the least
  // drawn, when that is under a quarter of the picture.
  Buffer* nearest = nullptr;
  std::size_t most = kPageBlocks / 4;
  for (Buffer& b : buffers_) {
    if (b.busy || !b.holds || b.frame.colours != frame.colours) continue;
    std::optional<std::vector<int>> blocks =
        ChangedBlocks(b.frame.page.data(), frame.page.data(), most);
    if (!blocks) continue;
    nearest = &b;
    changed = std::move(*blocks);
    if (changed.empty()) break;
    most = changed.size() - 1;
  }
  whole = nearest == nullptr;
  if (nearest != nullptr) return nearest;
  if (buffers_.size() < MostBuffers(std::size_t(width) * std::size_t(height) * 4)) {
    if (Buffer* made = MakeBuffer(width, height)) return made;
  }
  Buffer* oldest = nullptr;
  for (Buffer& b : buffers_) {
    if (!b.busy && (oldest == nullptr || b.used < oldest->used)) oldest = &b;
  }
  return oldest;
}

void LayerScreen::Draw() {
  if (!configured_ || surface_ == nullptr || place_.shown == nullptr) return;
  // No output is larger than this; a size beyond it (or beyond what a shared
  // pool can hold) is drawn as nothing rather than overflowing.
  constexpr int kLargest = 16384;
  if (width_ <= 0 || height_ <= 0 || width_ > kLargest / scale_ || height_ > kLargest / scale_) {
    return;
  }
  const int width = width_ * scale_, height = height_ * scale_;
  const PictureLayout layout = LayoutFor(width, height);
  if (!(layout == layout_)) {
    scaler_.Resize(layout);
    layout_ = layout;
    for (Buffer& b : buffers_) b.holds = false;
    committedValid_ = false;
  }
  const WindowFrame& frame = *place_.shown;
  std::vector<int> changed;
  bool whole = true;
  Buffer* b = Choose(changed, whole);
  // With every buffer still the compositor's, the frame waits for a release
  // or the next callback.
  if (b == nullptr) return;
  auto* pixels = static_cast<std::uint32_t*>(b->memory);
  std::uint32_t* picture = pixels + std::size_t(layout.y) * std::size_t(width) + layout.x;
  if (whole) {
    // Black around the picture, then the picture.
    std::fill(pixels, pixels + std::size_t(width) * std::size_t(height), 0xFF000000u);
    scaler_.Draw(frame.page.data(), frame.colours.data(), picture, width);
  } else {
    for (int block : changed) {
      const PictureScaler::Area area = BlockOutput(scaler_, block);
      if (!area.Empty()) {
        scaler_.DrawArea(frame.page.data(), frame.colours.data(), picture, width, area);
      }
    }
  }
  b->frame = frame;
  b->holds = true;
  b->used = ++uses_;
  b->busy = true;
  // The damage: where this frame differs from the one the compositor shows.
  std::optional<std::vector<int>> damaged;
  if (committedValid_ && committedFrame_.colours == frame.colours) {
    damaged = ChangedBlocks(committedFrame_.page.data(), frame.page.data(), kMostDamage);
  }
  wl_surface_set_buffer_scale(surface_, scale_);
  wl_surface_attach(surface_, b->buffer, 0, 0);
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) < 4) {
    // Damage in buffer pixels came with the surface's fourth version.
    wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
  } else if (damaged) {
    for (int block : *damaged) {
      const PictureScaler::Area a = BlockOutput(scaler_, block);
      if (a.Empty()) continue;
      wl_surface_damage_buffer(surface_, layout.x + a.x0, layout.y + a.y0, a.x1 - a.x0,
                               a.y1 - a.y0);
    }
  } else {
    wl_surface_damage_buffer(surface_, 0, 0, width, height);
  }
  frame_ = wl_surface_frame(surface_);
  wl_callback_add_listener(frame_, &kFrame, this);
  wl_surface_commit(surface_);
  committed_ = place_.shownSerial;
  committedFrame_ = frame;
  committedValid_ = true;
  ++place_.draws;
}

}  // namespace starburst
