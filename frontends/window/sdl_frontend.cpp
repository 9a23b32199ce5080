#include "frontends/window/sdl_frontend.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <utility>

#include "frontends/window/keymap.h"
#include "frontends/window/layout.h"
#include "frontends/window/renderer.h"
#include "frontends/window/wayland_connection.h"
#include "frontends/window/x_connection.h"
#include "output/output_path.h"
#include "output/screenshot.h"
#include "posix/descriptors.h"

namespace starburst {
namespace {

// SDL's reason for the last failure; some failures leave none.
std::string SdlError() {
  const char* error = SDL_GetError();
  return error != nullptr && *error != '\0' ? error : "SDL gives no reason";
}

bool Hidden(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
}

}  // namespace

namespace {

// Why SDL started only a driver that shows nothing. A display that answers
// on a connection of its own was failed by SDL's driver for it, often for
// want of memory; SDL does not say so when its fallback starts, so its own
// driver is asked once more for what SDL says.
std::string NoVisibleDriver(const std::string& fallback) {
  // What the drivers say on the way was explained by the reason already.
  HeldStandardError held;
  std::string named, answered;
  // The variable that names a display, SDL's driver for it, and the question
  // asked on a connection of its own.
  struct Named {
    const char* variable;
    const char* driver;
    bool (*answers)(const char* name);
  };
  for (const Named& display : {Named{"DISPLAY", "x11", XDisplayAnswers},
                               Named{"WAYLAND_DISPLAY", "wayland", WaylandDisplayAnswers}}) {
    const char* value = std::getenv(display.variable);
    if (value == nullptr || *value == '\0') continue;
    const std::string at = std::string(display.variable) + "=" + value;
    named += (named.empty() ? " at " : " or ") + at;
    if (!answered.empty() || !display.answers(value)) continue;
    SDL_ClearError();
    if (SDL_VideoInit(display.driver) == 0) SDL_VideoQuit();
    answered = std::string("SDL's ") + display.driver +
               " driver did not start, though the display at " + at +
               " answers (SDL says: " + SdlError() + ")";
  }
  if (answered.empty()) return "no display answers" + named + " (only SDL's " + fallback + " driver started)";
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    answered += "; the address space is limited to " + std::to_string(space.rlim_cur / 1024) +
                " KiB (ulimit -v)";
  }
  return answered;
}

// Why SDL's X11 driver, the one a screensaver's window needs, did not start,
// naming the display tried.
std::string NoXDisplay() {
  const std::string said = SdlError();
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return "no X display is named (DISPLAY is not set)";
  const std::string at = std::string("DISPLAY=") + name;
  if (!XDisplayAnswers(name)) return "no X display answers at " + at;
  return "SDL's x11 driver did not start at " + at + " (SDL says: " + said + ")";
}

}  // namespace

SdlFrontEnd::SdlFrontEnd(WindowSettings settings) : settings_(settings) {
  shown_->colours.fill(0xFF000000u);  // black until the first frame
  const char* log = std::getenv("STARBURST_FRAME_LOG");
  if (log != nullptr && *log != '\0') {
    // Checked as every output is: no planted link is followed, no pipe waited on.
    std::string why;
    const int fd = OpenOutputInPlace(log, &why);
    if (fd >= 0) frameLog_ = fdopen(fd, "w");
    if (frameLog_ == nullptr) {
      if (fd >= 0) close(fd);
      std::fprintf(stderr, "starburst: cannot write the frame log: %s\n", why.c_str());
    }
  }
  // Line by line, so that whoever follows the log sees each frame as it comes.
  if (frameLog_ != nullptr) std::setvbuf(frameLog_, nullptr, _IOLBF, 0);
}

SdlFrontEnd::~SdlFrontEnd() { Close(); }

bool SdlFrontEnd::StartVideo(std::string* why) {
  if (videoUp_) return true;
  // The program handles SIGINT, SIGTERM and SIGHUP itself; SDL would turn
  // them into a quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Leaving full screen for another window must not minimise the picture.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The window's class (X11) and app_id (Wayland) are the desktop entry's id,
  // so that a dock shows the running window with its launcher and icon. SDL
  // reads both from the environment only; one set there already wins.
  setenv("SDL_VIDEO_X11_WMCLASS", STARBURST_APP_ID, 0);
  setenv("SDL_VIDEO_WAYLAND_WMCLASS", STARBURST_APP_ID, 0);
  if (settings_.foreign) {
    // A window id is an X11 one. SDL would keep the screensaver from
    // starting, and as a screensaver the program is what it starts.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  }
  {
    // The drivers SDL tries on the way warn about what they did not find;
    // that explains something only when a display was named and failed.
    HeldStandardError held;
    PrepareXConnection();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) {
        held.Release();
      }
      if (why != nullptr) *why = settings_.foreign ? NoXDisplay() : "cannot reach the display: " + SdlError();
      return false;
    }
  }
  // Where no display answers, SDL falls back to drivers that show nothing.
  // A window nobody can see, whose keys nobody can type, is no window;
  // such a driver counts only when SDL_VIDEODRIVER asks for it.
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const char* driver = SDL_GetCurrentVideoDriver();
  if ((asked == nullptr || *asked == '\0') && driver != nullptr) {
    for (const char* invisible : {"offscreen", "dummy", "evdev"}) {
      if (std::strcmp(driver, invisible) == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (why != nullptr) *why = NoVisibleDriver(driver);
        return false;
      }
    }
  }
  videoUp_ = true;
  Uint32 first = SDL_RegisterEvents(1);
  watchEvent_ = first == Uint32(-1) ? 0 : first;
  return true;
}

void SdlFrontEnd::Open() {
  if (window_ != nullptr) return;
  std::string why;
  if (!StartVideo(&why)) throw DisplayUnavailable(why);
  if (settings_.foreign) {
    const unsigned long id = FindForeignWindow(settings_.windowId, why);
    if (id != 0) window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(id));
    if (window_ == nullptr || XWindowGone()) {
      if (id != 0) {
        char named[32];
        std::snprintf(named, sizeof named, "0x%lx", id);
        why = std::string("cannot draw into the window ") + named + ": " +
              (XWindowGone() ? "it is gone" : SdlError());
      }
      Close();
      throw DisplayUnavailable(why);
    }
  } else {
    SDL_Rect bounds{0, 0, 960, 720};
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) SDL_GetDisplayBounds(0, &bounds);
    WindowSize size = StartingSize(bounds.w, bounds.h);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings_.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("starburst", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               size.width, size.height, flags);
    if (window_ == nullptr) {
      why = "SDL cannot make it: " + SdlError();
      Close();
      throw DisplayUnavailable(why);
    }
  }
  // Watched from the moment the window exists: the display can go while the
  // renderer is made, and Xlib would then exit on the spot.
  WatchXConnection(window_);
  if (settings_.foreign) FollowForeignWindow();
  ChosenRenderer chosen;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "wayland") == 0 && OpenGlOnlyOnProcessor() &&
      shm_.Start(window_)) {
    // OpenGL would draw on the processor: the processor draws the frame
    // itself, and the compositor takes it in shared memory.
    if (MakeCanvas()) {
      chosen.renderer = renderer_;
      chosen.name = "software (shared memory)";
      chosen.onProcessor = true;
    } else {
      shm_.Stop();
    }
  }
  if (chosen.renderer == nullptr) chosen = CreateRenderer(window_);
  renderer_ = chosen.renderer;
  if (renderer_ == nullptr || !CreateTextures()) {
    CheckXConnection();  // a lost display, not a missing renderer
    why = renderer_ == nullptr ? "no renderer works: " + chosen.why
                               : "the renderer " + chosen.name + " takes no texture: " + SdlError();
    Close();
    throw DisplayUnavailable(why);
  }
  // An OpenGL renderer makes the X window anew; the watch follows it.
  if (!XWindowGone()) WatchXConnection(window_);
  canTarget_ = chosen.canTarget;
  onProcessor_ = chosen.onProcessor;
  // The software renderer draws into the window's own surface, or into the
  // canvas, both of which keep their pixels between frames.
  keepsDrawing_ = chosen.name == "software" || canvas_ != nullptr;
  if (chosen.name == "software") {
    // Pictures in the format of the surface the software renderer draws
    // into are copied as they are, not converted pixel by pixel. Without an
    // alpha channel the format is the same bits, the top byte unused.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface != nullptr && surface->format->format == SDL_PIXELFORMAT_RGB888) {
      pictures_.UseFormat(SDL_PIXELFORMAT_RGB888);
    }
  }
  if (frameLog_ != nullptr) {
    std::fprintf(frameLog_, "# renderer %s%s\n", chosen.name.c_str(),
                 onProcessor_ ? " (scaling on the processor)" : "");
  }
  // Keys are read as key presses; text input would only start an input method.
  SDL_StopTextInput();
  if (!settings_.foreign) {
    host_.emplace(HostKeySettings{false, settings_.overlays, /*fullScreenKeys=*/true},
                  HostKeys::Clock::now());
    UpdateTitle();
  }
  Render();
}

void SdlFrontEnd::NewRun() {
  if (frameLog_ != nullptr) std::fputs("# new run\n", frameLog_);
  if (!host_) return;
  host_->NewRun(HostKeys::Clock::now());
  UpdateTitle();
  // The opening caption shows again.
  redraw_ = true;
}

bool SdlFrontEnd::CreateTextures() {
  page_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                            kScreenColumns, kScreenRows);
  if (page_ == nullptr) return false;
  SDL_SetTextureBlendMode(page_, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(page_, SDL_ScaleModeNearest);
  UploadPage();
  return true;
}

void SdlFrontEnd::UploadPage() {
  for (int i = 0; i < kPixelsPerPage; ++i) argb_[i] = shown_->colours[shown_->page[i] & 15];
  SDL_UpdateTexture(page_, nullptr, argb_.data(), kScreenColumns * 4);
}

bool SdlFrontEnd::MakeCanvas() {
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  if (renderer_ != nullptr) {
    DestroyTextures();
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }
  if (canvas_ != nullptr) SDL_FreeSurface(canvas_);
  canvas_ = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height), 32,
                                           SDL_PIXELFORMAT_ARGB8888);
  if (canvas_ == nullptr) return false;
  renderer_ = SDL_CreateSoftwareRenderer(canvas_);
  return renderer_ != nullptr;
}

void SdlFrontEnd::DestroyTextures() {
  drawnValid_ = false;
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (page_ != nullptr) SDL_DestroyTexture(page_);
  pictures_.Clear();
  overlay_.Clear();
  scaled_ = page_ = nullptr;
  scaledFactorX_ = scaledFactorY_ = 0;
}

bool SdlFrontEnd::EnsureScaled(int factorX, int factorY) {
  if (!canTarget_) return false;
  if (scaled_ != nullptr && factorX == scaledFactorX_ && factorY == scaledFactorY_) return true;
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                              kScreenColumns * factorX, kScreenRows * factorY);
  if (scaled_ == nullptr) {
    // Without the enlarged copy the page is scaled in one step, by nearest
    // neighbour: blocky at odd sizes but never blurred.
    canTarget_ = false;
    return false;
  }
  SDL_SetTextureBlendMode(scaled_, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
  scaledFactorX_ = factorX;
  scaledFactorY_ = factorY;
  return true;
}

void SdlFrontEnd::Show(const ScreenView& screen) {
  for (std::size_t i = 0; i < 16; ++i) {
    const Rgb& c = screen.palette[i];
    pending_->colours[i] = 0xFF000000u | std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
  }
  std::memcpy(pending_->page.data(), screen.Pixels().Data(), kPixelsPerPage);
  hasPending_ = true;
  pendingAt_ = screen.at;
}

void SdlFrontEnd::Sync(const Poll& poll, KeyBuffer& keys) {
  if (window_ == nullptr) return;
  const int wakeFd = WakeFd();
  // Another program's window takes no keys for us.
  KeyBuffer* taken = settings_.foreign ? nullptr : &keys;
  if (host_) host_->Polled(poll);
  Drain(taken);
  if (hasPending_) {
    // A frame stamped `at` belongs on screen from that machine time on.
    if (WaitUntil(pacer_.Deadline(pendingAt_), -1, wakeFd, taken) != WaitResult::kTimeout) return;
    Present();
    if (host_) host_->Shown(pendingAt_, HostKeys::Clock::now());
  }
  if (WaitUntil(pacer_.Deadline(poll.now), -1, wakeFd, taken) != WaitResult::kTimeout) return;
  // Paused, the machine waits here; its clock goes on from where it stood,
  // since the pace starts afresh after a stall.
  Hold(taken);
  UpdateTitle();
}

void SdlFrontEnd::Hold(KeyBuffer* keys) {
  while (host_ && host_->Holding()) {
    UpdateTitle();
    holding_ = true;
    const WaitResult woken = WaitUntil(Clock::now() + std::chrono::hours(1), -1, WakeFd(), keys);
    holding_ = false;
    if (woken != WaitResult::kTimeout) return;
  }
}

void SdlFrontEnd::UpdateTitle() {
  if (!host_) return;
  std::string title = host_->Title();
  if (title == title_) return;
  SDL_SetWindowTitle(window_, title.c_str());
  SetXWindowTitle(title);
  title_ = std::move(title);
}

void SdlFrontEnd::FollowHost() {
  if (!host_) return;
  if (host_->QuitRequested()) throw ProgramEnd{0};
  if (host_->TakeScreenshotRequest()) SaveShownScreen();
}

void SdlFrontEnd::SaveShownScreen() {
  Page page;
  std::memcpy(page.Data(), shown_->page.data(), kPixelsPerPage);
  Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::uint32_t c = shown_->colours[i];
    palette[i] = Rgb{std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)};
  }
  std::string why;
  const std::optional<std::string> path = SaveScreenshot(
      page, palette, PixelScale{settings_.screenshotScale}, ScreenshotFolder(), &why);
  if (path) {
    std::fprintf(stderr, "starburst: screenshot %s\n", path->c_str());
  } else {
    std::fprintf(stderr, "starburst: no screenshot: %s\n", why.c_str());
  }
}

void SdlFrontEnd::AwaitReadable(int fd) {
  const int wakeFd = WakeFd();
  if (window_ == nullptr) {
    WaitReadable(fd, wakeFd);
    return;
  }
  WaitUntil(Clock::time_point::max(), fd, wakeFd, nullptr);
}

WaitResult SdlFrontEnd::WaitUntil(Clock::time_point deadline, int fd, int wakeFd,
                                  KeyBuffer* keys) {
  for (;;) {
    if (overlayChange_ && HostKeys::Clock::now() >= *overlayChange_) redraw_ = true;
    Drain(keys);
    if (holding_ && !host_->Holding()) return WaitResult::kTimeout;
    const WaitResult ready = WaitReadable(fd, wakeFd, 0);
    if (ready != WaitResult::kTimeout) return ready;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return WaitResult::kTimeout;
    // The overlay's next change wakes the wait too, to draw it.
    const Clock::time_point wake =
        overlayChange_ ? std::min(deadline, *overlayChange_) : deadline;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now);
    if (left.count() == 0) {
      // SDL waits in whole milliseconds; the rest is a plain sleep.
      std::this_thread::sleep_until(wake);
      continue;
    }
    const int connection = XConnectionDescriptor();
    if (connection >= 0) {
      // Events that Xlib has already read, or that SDL queued while the
      // window was drawn, would not show in a poll.
      if (XEventsWaiting() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
          XWindowGone()) {
        continue;
      }
      pollfd fds[3] = {{connection, POLLIN, 0}, {fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
      // A signal ends the poll early; the next round looks at the wake-up.
      poll(fds, 3, int(std::min(left, std::chrono::milliseconds(std::chrono::hours(1))).count()));
      continue;
    }
    // The watcher wakes the wait when a descriptor becomes readable, so the
    // wait can last to the deadline. Without it (it could not start) the
    // descriptors are looked at every 10 ms.
    auto longest = std::chrono::milliseconds(std::chrono::hours(1));
    if ((fd >= 0 || wakeFd >= 0) &&
        (watchEvent_ == 0 || !watch_.Arm(watchEvent_, fd, wakeFd))) {
      longest = std::chrono::milliseconds(10);
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, int(std::min(left, longest).count())) != 0) {
      Handle(event, keys);
    }
  }
}

void SdlFrontEnd::Drain(KeyBuffer* keys) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) Handle(event, keys);
  if (probe_) {
    // SDL says nothing when another program destroys its window; asking for
    // the window's size finds out.
    probe_ = false;
    XWindowAnswers();
  }
  CheckXConnection();
  if (redraw_) Render();
}

void SdlFrontEnd::Handle(const SDL_Event& event, KeyBuffer* keys) {
  switch (event.type) {
    case SDL_QUIT:
      if (WaylandConnectionLost(window_)) {
        std::fputs(kDisplayLostLine, stderr);
        throw ProgramEnd{1};
      }
      throw ProgramEnd{0};
    case SDL_WINDOWEVENT:
      probe_ = settings_.foreign;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          throw ProgramEnd{0};
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          // The window's surface is made anew, without the frame before.
          drawnValid_ = false;
          redraw_ = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
          redraw_ = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      drawnValid_ = false;
      redraw_ = true;
      break;
    case SDL_RENDER_DEVICE_RESET:
      DestroyTextures();
      if (!CreateTextures()) throw ProgramEnd{1};
      redraw_ = true;
      break;
    case SDL_KEYDOWN:
      if (settings_.foreign) break;
      if (TogglesFullScreen(event.key.keysym)) {
        if (event.key.repeat == 0) ToggleFullScreen();
      } else if (event.key.keysym.scancode == SDL_SCANCODE_PAUSE) {
        // The Pause key gives the machine no keystroke.
        if (host_ && event.key.repeat == 0) host_->PressPause(HostKeys::Clock::now());
        redraw_ = true;
      } else if (std::optional<Keystroke> k = KeystrokeOf(event.key.keysym)) {
        // The host's keys never reach the machine's buffer. Every
        // auto-repeat is a keystroke of its own; a full buffer loses it.
        if (host_ && host_->Take(*k, HostKeys::Clock::now())) {
          redraw_ = true;  // what the host shows may have changed
          FollowHost();
        } else if (keys != nullptr) {
          keys->Push(*k);
        }
      }
      break;
    default:
      break;
  }
}

bool SdlFrontEnd::FullScreen() const {
  return window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SdlFrontEnd::ToggleFullScreen() {
  SDL_SetWindowFullscreen(window_, FullScreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redraw_ = true;
}

void SdlFrontEnd::Present() {
  hasPending_ = false;
  shown_.swap(pending_);
  if (!onProcessor_) UploadPage();
  ++presents_;
  Render(true);
}

void SdlFrontEnd::Render(bool fresh) {
  redraw_ = false;
  // A window nobody can see draws nothing; the next exposure redraws it.
  if (renderer_ == nullptr || Hidden(window_)) return;
  int width = 0, height = 0;
  if (canvas_ != nullptr) {
    // The canvas follows the window's size in pixels.
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    if (width != canvas_->w || height != canvas_->h) {
      if (!MakeCanvas() || !CreateTextures()) throw ProgramEnd{1};
    }
  }
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return;
  // The drawable's real pixels, which a high-DPI screen makes more than the
  // window's size.
  // Beyond the largest picture kept, the renderer enlarges it.
  const CappedPicture capped = CapPicture(width, height);
  const PictureLayout& layout = capped.shown;
  if (layout.width <= 0 || layout.height <= 0) return;
  SDL_Texture* source = page_;
  if (onProcessor_) {
    source = pictures_.PictureFor(renderer_, capped.kept, *shown_);
    if (source == nullptr) return;
  } else if (EnsureScaled(capped.kept.factorX, capped.kept.factorY)) {
    SDL_SetRenderTarget(renderer_, scaled_);
    SDL_RenderCopy(renderer_, page_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    source = scaled_;
  }
  // Where the drawing surface still holds the frame before, at this layout
  // and without an overlay, only the areas in which the pictures differ are
  // copied (where the renderer does not enlarge them).
  std::optional<std::vector<SDL_Rect>> changed;
  if (keepsDrawing_ && drawnValid_ && layout == drawnLayout_ && capped.times == 1) {
    changed = pictures_.ChangedAreas(*drawn_, *shown_);
  }
  // Black around the picture. On the processor every pixel costs: only the
  // bars are filled, since the picture covers the rest.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (changed) {
    // The bars are there already.
  } else if (onProcessor_) {
    const SDL_Rect bars[] = {{0, 0, width, layout.y},
                             {0, layout.y + layout.height, width, height - layout.y - layout.height},
                             {0, layout.y, layout.x, layout.height},
                             {layout.x + layout.width, layout.y, width - layout.x - layout.width,
                              layout.height}};
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_, &bar);
    }
  } else {
    SDL_RenderClear(renderer_);
  }
  SDL_Rect picture{layout.x, layout.y, layout.width, layout.height};
  if (changed) {
    for (const SDL_Rect& area : *changed) {
      SDL_Rect at{layout.x + area.x, layout.y + area.y, area.w, area.h};
      SDL_RenderCopy(renderer_, source, &area, &at);
    }
  } else {
    SDL_RenderCopy(renderer_, source, nullptr, &picture);
  }
  bool overlaid = false;
  if (host_) {
    // Over the picture on screen only: the frames stay as the machine made
    // them.
    const HostKeys::Clock::time_point now = HostKeys::Clock::now();
    const std::vector<std::string> lines = host_->Overlay(now);
    const double opacity = host_->Opacity(now);
    overlaid = !lines.empty() && opacity > 0.0;
    overlay_.Draw(renderer_, layout, lines, opacity);
    overlayChange_ = host_->NextChange(now);
  }
  // An overlay leaves the surface holding more than the frame.
  drawnValid_ = keepsDrawing_ && !overlaid;
  if (drawnValid_) {
    *drawn_ = *shown_;
    drawnLayout_ = layout;
  }
  SDL_RenderPresent(renderer_);
  if (canvas_ != nullptr) {
    int points = 0, pointsHigh = 0;
    SDL_GetWindowSize(window_, &points, &pointsHigh);
    // With no buffer free the frame is left out; the next one shows.
    if (!shm_.Present(canvas_, points > 0 ? std::max(1, width / points) : 1)) return;
  }
  ++draws_;
  LogFrame(fresh ? "frame" : "redraw");
}

void SdlFrontEnd::LogFrame(const char* what) {
  if (frameLog_ == nullptr) return;
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  std::fprintf(frameLog_, "%s %lld.%09ld %lld\n", what, static_cast<long long>(t.tv_sec),
               t.tv_nsec, static_cast<long long>(presents_));
}

void SdlFrontEnd::Close() {
  watch_.Stop();
  if (frameLog_ != nullptr) {
    std::fclose(frameLog_);
    frameLog_ = nullptr;
  }
  // On X11 the window is only taken off the screen; it goes with the
  // process. SDL would wait for the unmapping to be confirmed, and for ever
  // on a display that goes away meanwhile (Xlib then answers every read at
  // once, without an event); it would also put Xlib's exiting error handler
  // back before it closes a display that refuses to destroy a window twice.
  const bool onX = XConnectionDescriptor() >= 0;
  if (onX && !settings_.foreign) UnmapXWindow();
  UnwatchXConnection();
  if (onX || XWindowGone()) {
    // What is left goes with the process; a later Close finds nothing.
    renderer_ = nullptr;
    window_ = nullptr;
    left_ = true;
    return;
  }
  if (left_) return;
  DestroyTextures();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  shm_.Stop();
  if (canvas_ != nullptr) SDL_FreeSurface(canvas_);
  canvas_ = nullptr;
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
  if (videoUp_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    videoUp_ = false;
  }
}

}  // namespace starburst
