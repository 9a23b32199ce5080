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
#include <vector>

#include "frontends/host/host_loop.h"
#include "frontends/window/descriptor_watch.h"
#include "frontends/window/idle_inhibit.h"
#include "frontends/window/overlay.h"
#include "frontends/window/picture_cache.h"
#include "frontends/window/wayland_shm.h"
#include "frontends/window/window.h"
#include "posix/descriptors.h"

namespace starburst {

// The window is a port of the hosted loop (frontends/host/host_loop.h): it
// presents frames, waits for SDL's events, sets the title and draws the
// host's lines over the picture.
class SdlFrontEnd final : public HostLoop {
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
  void Close() override;

  bool FullScreen() const;
  SDL_Window* Window() const { return window_; }
  // How many frames have been presented, and how many times the window was
  // drawn (presents and redraws).
  std::uint64_t Presents() const { return presents_; }
  std::uint64_t Draws() const { return draws_; }

 private:
  // The port's part of the hosted loop.
  bool Opened() const override { return window_ != nullptr; }
  WaitResult WaitEvents(Clock::time_point deadline, int fd) override;
  void Present(const HostFrame& frame) override;
  void SetTitle(const std::string& title) override;
  void OverlayChanged() override { redraw_ = true; }

  // Handles every event that has arrived. Throws ProgramEnd when the window
  // is to close.
  void Drain();
  void Handle(const SDL_Event& event);
  void ToggleFullScreen();
  // Full screen, the pointer hides after a moment without motion and the
  // screen is kept from going idle, as video players do; a window leaves
  // both to the desktop. Followed at every round of events, since the
  // window manager can change it too.
  void FollowFullScreen();
  // Draws the frame last presented at the window's current size; `fresh`
  // when it has not been on screen before.
  void Render(bool fresh = false);
  // Draws the picture through the renderer, from the page's textures or the
  // kept pictures.
  void DrawPicture(const CappedPicture& capped, int width, int height);
  bool CreateTextures();
  void UploadPage();
  bool EnsureScaled(int factorX, int factorY);
  void DestroyTextures();
  void LogFrame(const char* what);

  // A screensaver's window over several monitors shows one picture on
  // each (frontends/window/monitors.h).
  struct MonitorPicture {
    PictureLayout kept;  // the picture's size and whole factors
    std::unique_ptr<PictureCache> pictures = std::make_unique<PictureCache>();
    SDL_Texture* scaled = nullptr;  // the page enlarged by those factors
  };
  // Reads the monitors' parts of the window anew; a change redraws it.
  void FollowMonitors();
  // Draws the frame on every monitor's part of a drawable of that size:
  // straight into the software renderer's surface where it takes it (only
  // what changed since the frame `held` there), else through textures
  // (only what changed, where `changes`).
  void RenderMonitors(int width, int height, bool fresh, bool wholeWindow);
  // Beyond this many areas drawn, the whole window goes on screen at once.
  static constexpr std::size_t kMostAreas = 4096;
  // Puts only `areas` of the window's surface on screen, so the X server
  // copies what changed; all of it where SDL cannot.
  void PutAreas(const std::vector<SDL_Rect>& areas);
  // Adds the window's areas it drew to `written`.
  void DrawMonitorsOnSurface(SDL_Surface* surface, const std::vector<SDL_Rect>& parts, bool held,
                             std::vector<SDL_Rect>* written);
  void DrawMonitorTextures(const std::vector<SDL_Rect>& parts, bool changes);
  // The picture of the frame on screen at that picture's size.
  SDL_Texture* MonitorSource(MonitorPicture& picture);
  void DropMonitorPicture(MonitorPicture& picture);
  void DropMonitorPictures();
  std::vector<SDL_Rect> monitorParts_;  // in the window's coordinates; empty: one picture
  std::vector<SDL_Rect> drawnParts_;    // in the drawable's, as last drawn
  std::vector<MonitorPicture> monitorPictures_;
  std::vector<std::unique_ptr<SurfacePicture>> monitorSurfaces_;  // one for each part
  Uint32 pictureFormat_ = SDL_PIXELFORMAT_ARGB8888;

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
  static constexpr auto kPointerIdle = std::chrono::seconds(2);
  bool fullScreenFollowed_ = false;
  IdleInhibit idle_;
  // When the pointer hides, while full screen with the pointer shown.
  std::optional<Clock::time_point> hidePointerAt_;

  // The frame on screen, in the window's colours.
  std::unique_ptr<WindowFrame> shown_ = std::make_unique<WindowFrame>();
  std::array<std::uint32_t, kPixelsPerPage> argb_{};

  // The processor's path enlarges the pictures itself: straight into the
  // software renderer's surface where it can, else into kept pictures.
  bool onProcessor_ = false;
  PictureCache pictures_;
  SurfacePicture surfacePicture_;
  SDL_Rect overlaid_{};  // where the host's lines were drawn over the picture
  std::vector<SDL_Rect> written_;  // the areas of the surface the last frame drew
  std::uint64_t presents_ = 0, draws_ = 0;

  // STARBURST_FRAME_LOG names a file that gets the wall time of every frame
  // put on screen, for measuring the pace.
  std::FILE* frameLog_ = nullptr;
};

}  // namespace starburst
