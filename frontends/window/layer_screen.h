// One output of a wallpaper or a Wayland screensaver: its layer surface,
// the shared buffers the picture is drawn into, and when it may draw. It
// draws only when the compositor asked for a frame (its frame callback came),
// so an output that is covered or off costs nothing.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/layout/layout.h"
#include "frontends/window/layer_protocol.h"
#include "frontends/window/picture_cache.h"
#include "frontends/window/scaler.h"
#include "frontends/window/shm_buffer.h"

namespace starburst {

// What every output of a run shares: the compositor's globals, the layer to
// be on, and the frame the screen shows.
struct LayerPlace {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  layer::Shell* shell = nullptr;
  layer::Layer layer = layer::Layer::kBackground;
  bool keyboard = false;  // the surface takes the keyboard (the screensaver)
  const WindowFrame* shown = nullptr;
  std::uint64_t shownSerial = 0;  // counts the frames put on screen
  std::uint64_t draws = 0;        // how many times any output drew
};

class LayerScreen {
 public:
  LayerScreen(LayerPlace& place, std::uint32_t global, wl_output* output);
  ~LayerScreen();
  LayerScreen(const LayerScreen&) = delete;
  LayerScreen& operator=(const LayerScreen&) = delete;

  std::uint32_t Global() const { return global_; }
  wl_output* Output() const { return output_; }
  const std::string& Name() const { return name_; }
  // Whether the output has said everything about itself at least once.
  bool Known() const { return described_; }
  bool Mapped() const { return surface_ != nullptr; }

  // The output's events.
  void Named(const char* name) { name_ = name; }
  // The xdg-output object that names the output, destroyed with it.
  void KeepNaming(layer::NamedOutput* naming) { naming_ = naming; }
  layer::NamedOutput* Naming() const { return naming_; }
  void Scaled(int scale) { pendingScale_ = scale > 0 && scale <= 8 ? scale : 1; }
  void Described();

  // Puts a layer surface on the output.
  void Map();
  // The surface's and the buffers' events.
  void Configured(std::uint32_t serial, std::uint32_t width, std::uint32_t height);
  void Closed();
  void FrameDone();
  void Released(wl_buffer* buffer);

  // A new frame is on screen: drawn at once when the compositor awaits one,
  // else when it asks.
  void Offer();

 private:
  struct Buffer : ShmBuffer {
    bool holds = false;  // `frame` is drawn in it at the current layout
    WindowFrame frame;
    std::uint64_t used = 0;
  };
  void Draw();
  Buffer* Choose(std::vector<int>& changed, bool& whole);
  Buffer* MakeBuffer(int width, int height);
  void Unmap();

  LayerPlace& place_;
  std::uint32_t global_;
  wl_output* output_;
  std::string name_;
  layer::NamedOutput* naming_ = nullptr;
  bool described_ = false;
  int scale_ = 1, pendingScale_ = 1;
  wl_surface* surface_ = nullptr;
  layer::Surface* layerSurface_ = nullptr;
  wl_callback* frame_ = nullptr;  // asked for, not yet come
  bool configured_ = false;
  int width_ = 0, height_ = 0;  // in the output's points
  PictureLayout layout_{};
  PictureScaler scaler_;
  std::vector<Buffer> buffers_;
  std::uint64_t uses_ = 0;
  std::uint64_t committed_ = 0;  // the serial of the frame last committed
  bool committedValid_ = false;  // `committedFrame_` is on screen at this layout
  WindowFrame committedFrame_;
};

}  // namespace starburst
