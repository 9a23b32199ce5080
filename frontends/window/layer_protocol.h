// The client side of the two protocols a wallpaper and a screensaver need
// beyond the core ones libwayland-client describes: the layer shell
// (surfaces on an output's background or overlay layer) and the output
// names of xdg-output, for compositors whose wl_output is older than
// version 4. Each interface is described by hand from its documented
// requests and events, in their order; the requests are sent through
// libwayland's marshalling.
#pragma once

#include <wayland-client.h>

#include <cstdint>

extern "C" {
extern const wl_interface starburst_layer_shell_interface;
extern const wl_interface starburst_layer_surface_interface;
extern const wl_interface starburst_output_manager_interface;
extern const wl_interface starburst_named_output_interface;
}

namespace starburst::layer {

// The proxies, as distinct types.
struct Shell;
struct Surface;
struct OutputManager;
struct NamedOutput;

// The global names the compositor announces them under.
inline constexpr char kShellName[] = "zwlr_layer_shell_v1";
inline constexpr char kOutputManagerName[] = "zxdg_output_manager_v1";

// The shell's layers, bottom to top.
enum class Layer : std::uint32_t { kBackground = 0, kBottom = 1, kTop = 2, kOverlay = 3 };

// A surface's edges, which together anchor it to the whole output.
inline constexpr std::uint32_t kAnchorTop = 1, kAnchorBottom = 2, kAnchorLeft = 4,
                               kAnchorRight = 8;
inline constexpr std::uint32_t kAnchorAll = kAnchorTop | kAnchorBottom | kAnchorLeft | kAnchorRight;

// Whether the surface takes the keyboard.
enum class Keyboard : std::uint32_t { kNone = 0, kExclusive = 1 };

struct SurfaceListener {
  void (*configure)(void* data, Surface* surface, std::uint32_t serial, std::uint32_t width,
                    std::uint32_t height);
  void (*closed)(void* data, Surface* surface);
};

struct NamedOutputListener {
  void (*logicalPosition)(void* data, NamedOutput* output, std::int32_t x, std::int32_t y);
  void (*logicalSize)(void* data, NamedOutput* output, std::int32_t width, std::int32_t height);
  void (*done)(void* data, NamedOutput* output);
  void (*name)(void* data, NamedOutput* output, const char* name);
  void (*description)(void* data, NamedOutput* output, const char* description);
};

// The shell: one surface of `layer` on `output` (null: the compositor
// chooses) for `surface`, under the namespace `scope`.
Surface* GetSurface(Shell* shell, wl_surface* surface, wl_output* output, Layer layer,
                    const char* scope);
void Destroy(Shell* shell);

void AddListener(Surface* surface, const SurfaceListener* listener, void* data);
void SetSize(Surface* surface, std::uint32_t width, std::uint32_t height);
void SetAnchor(Surface* surface, std::uint32_t edges);
void SetExclusiveZone(Surface* surface, std::int32_t zone);
void SetKeyboard(Surface* surface, Keyboard keyboard);
void AckConfigure(Surface* surface, std::uint32_t serial);
void Destroy(Surface* surface);

NamedOutput* GetNamedOutput(OutputManager* manager, wl_output* output);
void Destroy(OutputManager* manager);
void AddListener(NamedOutput* output, const NamedOutputListener* listener, void* data);
void Destroy(NamedOutput* output);

}  // namespace starburst::layer
