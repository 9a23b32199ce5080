// The wallpaper and the Wayland screensaver: the picture on a layer of
// every output (or of the outputs named), through the layer shell, at the
// pace of the machine clock. The wallpaper lies on the background layer,
// below every window, and takes no input; the screensaver covers each
// output on the overlay layer, takes the keyboard, and ends at the first
// touch of anything. Outputs that come or go while it runs get or lose
// their picture. Neither reads keys for the machine.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontends/window/layer_input.h"
#include "frontends/window/layer_protocol.h"
#include "frontends/window/layer_screen.h"
#include "frontends/hosted.h"
#include "posix/descriptors.h"

namespace starburst {

// Said, with status 1, where the compositor has no layer shell (GNOME's).
inline constexpr char kNoLayerShellLine[] =
    "starburst: this Wayland compositor offers no layer shell (zwlr_layer_shell_v1), which "
    "--wallpaper and --root need; in an X11 session, run 'starburst --root' from xscreensaver or "
    "xsecurelock\n";

class LayerFrontEnd final : public HostedFrontEnd {
 public:
  using Clock = WallPacer::Clock;

  // `saver`: the overlay layer and its input; else the background.
  // `outputs`: the outputs' names to draw on; empty for all.
  LayerFrontEnd(bool saver, std::vector<std::string> outputs);
  ~LayerFrontEnd() override;
  LayerFrontEnd(const LayerFrontEnd&) = delete;
  LayerFrontEnd& operator=(const LayerFrontEnd&) = delete;

  // Connects to the compositor; false with the reason when none answers.
  bool Connect(std::string* error);

  void Open() override;
  void Show(const ScreenView& screen) override;
  void Sync(const Poll& poll, KeyBuffer& keys) override;
  void AwaitReadable(int fd) override;
  void Close() override;

  // How many times any output drew, for the tests.
  std::uint64_t Draws() const { return place_.draws; }

  // The registry's and the outputs' events.
  void Global(wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version);
  void GlobalGone(std::uint32_t name);
  LayerScreen* ScreenOf(wl_output* output);
  void OutputDescribed(LayerScreen& screen);

 private:
  // Handles the compositor's events until `deadline`, or until `fd` or
  // `wakeFd` (either may be -1) is readable. Throws ProgramEnd when the
  // connection is lost or the screensaver was touched.
  WaitResult WaitUntil(Clock::time_point deadline, int fd, int wakeFd);
  void Dispatched();
  bool Wanted(const LayerScreen& screen) const;
  // Asks xdg-output for the name of an output older than wl_output's
  // fourth version, which names it itself.
  void NameByXdgOutput(LayerScreen& screen);
  void Present();

  bool saver_;
  std::vector<std::string> outputs_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  layer::OutputManager* outputNames_ = nullptr;
  LayerPlace place_;
  std::vector<std::unique_ptr<LayerScreen>> screens_;
  LayerInput input_;
  bool open_ = false;
  bool lost_ = false;

  WindowFrame shown_, pending_;
  bool hasPending_ = false;
  MachineTime pendingAt_ = 0;
  WallPacer pacer_;
  std::uint64_t presents_ = 0;
  std::FILE* frameLog_ = nullptr;  // frame_log.h
  std::uint64_t loggedDraws_ = 0;
};

}  // namespace starburst
