// Opening and closing the window: SDL's video system and why it may not
// start, the window (our own or another program's), its renderer and the
// textures the frames go through.
#include "frontends/window/sdl_frontend.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontends/window/frame_log.h"
#include "frontends/window/renderer.h"
#include "frontends/window/wayland_connection.h"
#include "frontends/window/window_icon.h"
#include "frontends/window/x_connection.h"
#include "output/output_path.h"
#include "posix/descriptors.h"

namespace starburst {
namespace {

// SDL's reason for the last failure; some failures leave none.
std::string SdlError() {
  const char* error = SDL_GetError();
  return error != nullptr && *error != '\0' ? error : "SDL gives no reason";
}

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

// SDL's drivers need a few descriptors to reach a display (X11 four: its
// connection, and the wake-ups of SDL and of the program), and say only that
// they are not available when the descriptors run out. Below this many free
// that is the reason; up to twice as many, it is worth a note.
constexpr int kDescriptorsForDisplay = 4;

// "only 3 more descriptors were free (ulimit -n 8)".
std::string FreeDescriptorsText(int free) {
  rlimit most{};
  const std::string limit = getrlimit(RLIMIT_NOFILE, &most) == 0 && most.rlim_cur != RLIM_INFINITY
                                ? " (ulimit -n " + std::to_string(most.rlim_cur) + ")"
                                : "";
  return "only " + std::to_string(free) + " more descriptor" + (free == 1 ? " was" : "s were") +
         " free" + limit;
}

// Why no window could be opened where `free` descriptors were free, with
// `otherwise` the reason that holds where that was enough.
std::string WithDescriptors(int free, std::string otherwise) {
  if (free >= 2 * kDescriptorsForDisplay) return otherwise;
  if (free >= kDescriptorsForDisplay) return otherwise + "; " + FreeDescriptorsText(free);
  std::string named;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    named += (named.empty() ? " at " : " or ") + std::string(variable) + "=" + value;
  }
  return "too few descriptors to reach the display" + named + ": " + FreeDescriptorsText(free);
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
  frameLog_ = OpenFrameLog();
}

SdlFrontEnd::~SdlFrontEnd() { Close(); }

bool SdlFrontEnd::StartVideo(std::string* error) {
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
  const int free = FreeDescriptors(2 * kDescriptorsForDisplay);
  // SDL would keep the screen from going idle for the whole run; the window
  // asks for that only while it is full screen (FollowFullScreen), and a
  // screensaver never, since it is what the idle screen starts.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A window id is an X11 one.
  if (settings_.foreign) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  {
    // The drivers SDL tries on the way warn about what they did not find;
    // that explains something only when a display was named and failed.
    HeldStandardError held;
    PrepareXConnection();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) {
        held.Release();
      }
      if (error != nullptr) {
        *error = WithDescriptors(
            free, settings_.foreign ? NoXDisplay() : "cannot reach the display: " + SdlError());
      }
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
        if (error != nullptr) *error = WithDescriptors(free, NoVisibleDriver(driver));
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
    const unsigned long id = FindForeignWindow(settings_.windowId, &why);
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
    // The window manager places the window (on the monitor with the
    // pointer, say): a centred position would override its choice.
    window_ = SDL_CreateWindow("starburst", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               size.width, size.height, flags);
    if (window_ == nullptr) {
      why = "SDL cannot make it: " + SdlError();
      Close();
      throw DisplayUnavailable(why);
    }
    SetProgramIcon(window_);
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
      pictureFormat_ = SDL_PIXELFORMAT_RGB888;
    }
  }
  if (frameLog_ != nullptr) {
    std::fprintf(frameLog_, "# renderer %s%s\n", chosen.name.c_str(),
                 onProcessor_ ? " (scaling on the processor)" : "");
  }
  // Keys are read as key presses; text input would only start an input method.
  SDL_StopTextInput();
  if (!settings_.foreign) {
    StartHost(HostKeySettings{false, settings_.overlays, /*fullScreenKeys=*/true},
              settings_.screenshotScale);
    UpdateTitle();
  }
  FollowMonitors();
  Render();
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
  DropMonitorPictures();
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
  // The desktop shows its own background again, not the last frame.
  if (onX && settings_.foreign) ClearXRoot();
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
  idle_.Stop();
  fullScreenFollowed_ = false;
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
