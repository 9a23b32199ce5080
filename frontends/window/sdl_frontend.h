// The window front end: shows the visible page in an SDL window (X11 or
// Wayland), 4:3 and crisp at any size, at the pace of the machine clock, and
// takes the keys from the window.
#pragma once

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "frontends/host/host_keys.h"
#include "frontends/window/descriptor_watch.h"
#include "frontends/window/overlay.h"
#include "frontends/window/picture_cache.h"
#include "frontends/window/wayland_shm.h"
#include "frontends/window/window.h"
#include "frontends/hosted.h"
#include "posix/descriptors.h"

namespace starburst {

class SdlFrontEnd final : public HostedFrontEnd {
 public:
  using Clock = WallPacer::Clock;

  explicit SdlFrontEnd(WindowSettings settings);
  ~SdlFrontEnd() override;
  SdlFrontEnd(const SdlFrontEnd&) = delete;
  SdlFrontEnd& operator=(const SdlFrontEnd&) = delete;

  // Starts SDL's video system; false, with the reason in `error`, when no
  // display answers. Open does it when it has not been done.
  bool StartVideo(std::string* error = nullptr);

  void Open() override;
  void NewRun() override;
  void Show(const ScreenView& screen) override;
  void Sync(const Poll& poll, KeyBuffer& keys) override;
  void AwaitReadable(int fd) override;
  void Close() override;

  bool FullScreen() const;
  SDL_Window* Window() const { return window_; }
  // How many frames have been presented, and how many times the window was
  // drawn (presents and redraws).
  std::uint64_t Presents() const { return presents_; }
  std::uint64_t Draws() const { return draws_; }

 private:
  // Handles every event that has arrived; keystrokes go to `keys` unless it
  // is null. Throws ProgramEnd when the window is to close.
  void Drain(KeyBuffer* keys);
  void Handle(const SDL_Event& event, KeyBuffer* keys);
  // Handles events until `deadline`, or until `fd` or `wakeFd` (either may
  // be -1) is readable, whichever comes first.
  WaitResult WaitUntil(Clock::time_point deadline, int fd, int wakeFd, KeyBuffer* keys);
  void ToggleFullScreen();
  // Acts on what a host key asked for: the end, a screenshot.
  void FollowHost();
  // Waits while the host holds the machine (paused), keeping the window
  // alive; returns early when the wake-up descriptor is readable.
  void Hold(KeyBuffer* keys);
  void UpdateTitle();
  void SaveShownScreen();
  // Puts the pending frame on screen.
  void Present();
  // Draws the frame last presented at the window's current size; `fresh`
  // when it has not been on screen before.
  void Render(bool fresh = false);
  bool CreateTextures();
  void UploadPage();
  bool EnsureScaled(int factorX, int factorY);
  void DestroyTextures();
  void LogFrame(const char* what);

  WindowSettings settings_;
  bool videoUp_ = false;
  DescriptorWatch watch_;
  Uint32 watchEvent_ = 0;  // the event the watcher pushes; 0 when there is none
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* page_ = nullptr;    // 320 x 200, the page in its colours
  SDL_Texture* scaled_ = nullptr;  // the page enlarged by whole factors
  int scaledFactorX_ = 0, scaledFactorY_ = 0;
  bool canTarget_ = false;
  bool redraw_ = false;
  bool probe_ = false;  // the foreign window changed: find out whether it still exists
  bool left_ = false;  // the window and renderer were left to the process's end
  // The host's keys and title, in a window of our own.
  std::optional<HostKeys> host_;
  std::string title_;
  bool holding_ = false;  // a wait that ends when the hold does
  Overlay overlay_;
  // On Wayland without a graphics card: the frame drawn into `canvas_` by
  // a software renderer and handed over in shared memory.
  WaylandShm shm_;
  SDL_Surface* canvas_ = nullptr;
  // Where the renderer keeps what it drew from one frame to the next (the
  // software renderer's surface), the frame and layout it holds, so that
  // the next frame copies only what differs.
  bool keepsDrawing_ = false;
  bool drawnValid_ = false;
  std::unique_ptr<WindowFrame> drawn_ = std::make_unique<WindowFrame>();
  PictureLayout drawnLayout_{};
  // Makes the canvas and its renderer at the window's size in pixels.
  bool MakeCanvas();
  // When the host's lines over the picture next change by themselves.
  std::optional<HostKeys::Clock::time_point> overlayChange_;

  // The frame last shown and the one waiting for its time, swapped rather
  // than copied.
  std::unique_ptr<WindowFrame> shown_ = std::make_unique<WindowFrame>(),
                               pending_ = std::make_unique<WindowFrame>();
  std::array<std::uint32_t, kPixelsPerPage> argb_{};

  // The processor's path enlarges the pictures itself and keeps them.
  bool onProcessor_ = false;
  PictureCache pictures_;
  bool hasPending_ = false;
  MachineTime pendingAt_ = 0;
  WallPacer pacer_;
  std::uint64_t presents_ = 0, draws_ = 0;

  // STARBURST_FRAME_LOG names a file that gets the wall time of every frame
  // put on screen, for measuring the pace.
  std::FILE* frameLog_ = nullptr;
};

}  // namespace starburst
