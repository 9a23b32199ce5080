#include "frontends/window/layer_protocol.h"

namespace {

// The arguments' interfaces, one slot for each argument of a message; null
// where the argument is no object, or an object of an interface this
// program never sends or receives (the layer surface's popups).
const wl_interface* kGetSurfaceTypes[] = {&starburst_layer_surface_interface,
                                          &wl_surface_interface, &wl_output_interface, nullptr,
                                          nullptr};
const wl_interface* kNoTypes[] = {nullptr, nullptr, nullptr, nullptr};
const wl_interface* kGetNamedOutputTypes[] = {&starburst_named_output_interface,
                                              &wl_output_interface};

// A signature gives each argument's kind (n: new object, o: object, u:
// unsigned, i: signed, s: string; '?' lets the next be null), after the
// version that brought the message when that is not the first.
const wl_message kShellRequests[] = {
    {"get_layer_surface", "no?ous", kGetSurfaceTypes},
    {"destroy", "3", kNoTypes},
};

const wl_message kSurfaceRequests[] = {
    {"set_size", "uu", kNoTypes},
    {"set_anchor", "u", kNoTypes},
    {"set_exclusive_zone", "i", kNoTypes},
    {"set_margin", "iiii", kNoTypes},
    {"set_keyboard_interactivity", "u", kNoTypes},
    {"get_popup", "o", kNoTypes},
    {"ack_configure", "u", kNoTypes},
    {"destroy", "", kNoTypes},
    {"set_layer", "2u", kNoTypes},
};

const wl_message kSurfaceEvents[] = {
    {"configure", "uuu", kNoTypes},
    {"closed", "", kNoTypes},
};

const wl_message kManagerRequests[] = {
    {"destroy", "", kNoTypes},
    {"get_xdg_output", "no", kGetNamedOutputTypes},
};

const wl_message kNamedOutputRequests[] = {
    {"destroy", "", kNoTypes},
};

const wl_message kNamedOutputEvents[] = {
    {"logical_position", "ii", kNoTypes},
    {"logical_size", "ii", kNoTypes},
    {"done", "", kNoTypes},
    {"name", "2s", kNoTypes},
    {"description", "2s", kNoTypes},
};

template <std::size_t N>
constexpr int Count(const wl_message (&)[N]) {
  return int(N);
}

}  // namespace

extern "C" {
// The highest versions described here: the layer shell's fourth adds
// nothing this program sends but is what compositors offer.
const wl_interface starburst_layer_shell_interface = {
    "zwlr_layer_shell_v1", 4, Count(kShellRequests), kShellRequests, 0, nullptr};
const wl_interface starburst_layer_surface_interface = {
    "zwlr_layer_surface_v1", 4, Count(kSurfaceRequests), kSurfaceRequests,
    Count(kSurfaceEvents),   kSurfaceEvents};
const wl_interface starburst_output_manager_interface = {
    "zxdg_output_manager_v1", 3, Count(kManagerRequests), kManagerRequests, 0, nullptr};
const wl_interface starburst_named_output_interface = {
    "zxdg_output_v1", 3, Count(kNamedOutputRequests), kNamedOutputRequests,
    Count(kNamedOutputEvents), kNamedOutputEvents};
}

namespace starburst::layer {
namespace {

wl_proxy* P(void* proxy) { return static_cast<wl_proxy*>(proxy); }

// The requests' numbers: their places in the tables above.
enum ShellRequest : std::uint32_t { kGetLayerSurface = 0, kShellDestroy = 1 };
enum SurfaceRequest : std::uint32_t {
  kSetSize = 0,
  kSetAnchor = 1,
  kSetExclusiveZone = 2,
  kSetKeyboard = 4,
  kAckConfigure = 6,
  kSurfaceDestroy = 7,
};
enum ManagerRequest : std::uint32_t { kManagerDestroy = 0, kGetNamedOutput = 1 };
enum NamedOutputRequest : std::uint32_t { kNamedOutputDestroy = 0 };

// Sends a request without a new object.
template <typename... Args>
void Send(void* proxy, std::uint32_t opcode, Args... args) {
  wl_proxy_marshal_flags(P(proxy), opcode, nullptr, wl_proxy_get_version(P(proxy)), 0, args...);
}

void SendDestroy(void* proxy, std::uint32_t opcode) {
  wl_proxy_marshal_flags(P(proxy), opcode, nullptr, wl_proxy_get_version(P(proxy)),
                         WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace

Surface* GetSurface(Shell* shell, wl_surface* surface, wl_output* output, Layer layer,
                    const char* scope) {
  return reinterpret_cast<Surface*>(wl_proxy_marshal_flags(
      P(shell), kGetLayerSurface, &starburst_layer_surface_interface,
      wl_proxy_get_version(P(shell)), 0, nullptr, surface, output, std::uint32_t(layer), scope));
}

void Destroy(Shell* shell) {
  // Before its third version the shell has no destroy request.
  if (wl_proxy_get_version(P(shell)) >= 3) {
    SendDestroy(shell, kShellDestroy);
  } else {
    wl_proxy_destroy(P(shell));
  }
}

void AddListener(Surface* surface, const SurfaceListener* listener, void* data) {
  wl_proxy_add_listener(
      P(surface), reinterpret_cast<void (**)(void)>(const_cast<SurfaceListener*>(listener)), data);
}

void SetSize(Surface* surface, std::uint32_t width, std::uint32_t height) {
  Send(surface, kSetSize, width, height);
}

void SetAnchor(Surface* surface, std::uint32_t edges) { Send(surface, kSetAnchor, edges); }

void SetExclusiveZone(Surface* surface, std::int32_t zone) {
  Send(surface, kSetExclusiveZone, zone);
}

void SetKeyboard(Surface* surface, Keyboard keyboard) {
  Send(surface, kSetKeyboard, std::uint32_t(keyboard));
}

void AckConfigure(Surface* surface, std::uint32_t serial) {
  Send(surface, kAckConfigure, serial);
}

void Destroy(Surface* surface) { SendDestroy(surface, kSurfaceDestroy); }

NamedOutput* GetNamedOutput(OutputManager* manager, wl_output* output) {
  return reinterpret_cast<NamedOutput*>(wl_proxy_marshal_flags(
      P(manager), kGetNamedOutput, &starburst_named_output_interface,
      wl_proxy_get_version(P(manager)), 0, nullptr, output));
}

void Destroy(OutputManager* manager) { SendDestroy(manager, kManagerDestroy); }

void AddListener(NamedOutput* output, const NamedOutputListener* listener, void* data) {
  wl_proxy_add_listener(
      P(output), reinterpret_cast<void (**)(void)>(const_cast<NamedOutputListener*>(listener)),
      data);
}

void Destroy(NamedOutput* output) { SendDestroy(output, kNamedOutputDestroy); }

}  // namespace starburst::layer
