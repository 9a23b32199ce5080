#include "frontends/window/renderer.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace starburst {
namespace {

// Whether the OpenGL behind the current context draws on the processor.
bool SoftwareGl() {
  using GetString = const unsigned char* (*)(unsigned);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (getString == nullptr) return false;
  const unsigned char* name = getString(0x1F01);  // GL_RENDERER
  if (name == nullptr) return false;
  const std::string renderer(reinterpret_cast<const char*>(name));
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (renderer.find(soft) != std::string::npos) return true;
  }
  return false;
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Whether the renderer is OpenGL (or OpenGL ES) on the processor. It tells
// through the name of its implementation while its context is current, that
// is right after the renderer was made.
bool GlOnProcessor(const SDL_RendererInfo& info) {
  return StartsWith(info.name, "opengl") && SoftwareGl();
}

int DriverIndex(const char* name) {
  for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
    SDL_RendererInfo info{};
    if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, name) == 0) return i;
  }
  return -1;
}

// Whether the machine has a graphics device that OpenGL could draw on.
// Without one OpenGL draws on the processor, which need not be made to be
// asked.
bool GraphicsDevice() {
  if (access("/dev/nvidiactl", F_OK) == 0) return true;
  DIR* dri = opendir("/dev/dri");
  if (dri == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dri)) {
    if (StartsWith(entry->d_name, "renderD") || StartsWith(entry->d_name, "card")) found = true;
  }
  closedir(dri);
  return found;
}

// Collects the reasons of the failed attempts; SDL leaves some empty.
void Note(std::string* error, const char* attempt) {
  const char* sdl = SDL_GetError();
  if (!error->empty()) *error += "; ";
  *error += attempt;
  *error += ": ";
  *error += (sdl != nullptr && *sdl != '\0') ? sdl : "failed without a reason";
}

// SDL's choice: accelerated renderers first. Presenting in step with the
// display's refresh keeps the picture whole. A Wayland compositor never
// shows half a picture, and waiting for its call for the next frame would tie
// the pace to its refresh instead of the machine's clock (sway's headless
// output, at about 59 frames a second, would stretch the drawing by 2%).
SDL_Renderer* SdlChoice(SDL_Window* window, std::string* error) {
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool composed = driver != nullptr && std::strcmp(driver, "wayland") == 0;
  SDL_Renderer* renderer = SDL_CreateRenderer(
      window, -1, SDL_RENDERER_TARGETTEXTURE | (composed ? 0 : SDL_RENDERER_PRESENTVSYNC));
  if (renderer == nullptr) Note(error, "SDL's choice");
  return renderer;
}

// SDL's software renderer writing into the window system's own framebuffer,
// never into one that SDL emulates with another renderer.
SDL_Renderer* DirectSoftware(SDL_Window* window, std::string* error) {
  const int index = DriverIndex("software");
  if (index < 0) return nullptr;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Renderer* renderer = SDL_CreateRenderer(window, index, 0);
  if (renderer == nullptr) Note(error, "the software renderer");
  SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  return renderer;
}

bool RendererNamed() {
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return named != nullptr && *named != '\0';
}

}  // namespace

bool OpenGlOnlyOnProcessor() { return !RendererNamed() && !GraphicsDevice(); }

ChosenRenderer CreateRenderer(SDL_Window* window) {
  ChosenRenderer chosen;
  SDL_RendererInfo info{};
  const bool asked = RendererNamed();
  SDL_Renderer* renderer = nullptr;
  if (OpenGlOnlyOnProcessor()) {
    // OpenGL could only draw on the processor, which costs far more than the
    // software renderer writing straight into the window.
    renderer = DirectSoftware(window, &chosen.why);
    if (renderer == nullptr) renderer = SdlChoice(window, &chosen.why);
  } else {
    renderer = SdlChoice(window, &chosen.why);
    if (renderer != nullptr && !asked && SDL_GetRendererInfo(renderer, &info) == 0 &&
        GlOnProcessor(info)) {
      // A graphics device that OpenGL does not use. Only one renderer can
      // hold a window, so the OpenGL one goes first; where the software
      // renderer cannot be made, OpenGL is made again.
      SDL_DestroyRenderer(renderer);
      renderer = DirectSoftware(window, &chosen.why);
      if (renderer == nullptr) renderer = SdlChoice(window, &chosen.why);
    }
  }
  // A window made by another program may have a visual that OpenGL cannot
  // draw in; the software renderer takes any.
  if (renderer == nullptr && !asked) renderer = DirectSoftware(window, &chosen.why);
  if (renderer == nullptr) {
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer == nullptr) Note(&chosen.why, "any renderer");
  }
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0) {
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    return chosen;
  }
  chosen.renderer = renderer;
  chosen.name = info.name;
  // A renderer named in SDL_RENDER_DRIVER enlarges as on a graphics card.
  // The context of the renderer just made is still current.
  chosen.onProcessor = (info.flags & SDL_RENDERER_SOFTWARE) != 0 ||
                       std::strcmp(info.name, "software") == 0 || (!asked && GlOnProcessor(info));
  chosen.canTarget = (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0;
  chosen.why.clear();
  return chosen;
}

}  // namespace starburst
