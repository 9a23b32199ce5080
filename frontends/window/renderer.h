// The choice of the window's renderer, made once when the window opens.
#pragma once

#include <SDL.h>

#include <string>

namespace starburst {

struct ChosenRenderer {
  SDL_Renderer* renderer = nullptr;  // null when none could be made
  std::string name;
  // It draws on the processor (SDL's software renderer, or OpenGL without a
  // graphics card), so the program enlarges the picture itself and keeps the
  // results; a renderer on a graphics card enlarges it through a target.
  bool onProcessor = false;
  bool canTarget = false;
  std::string why;  // without a renderer: the reasons of the attempts
};

// Makes the cheapest renderer that works for the window, trying them in order
// of cost: SDL's own choice when it runs on a graphics device (tried only
// where the machine has one); else SDL's software renderer where the window
// system takes its pixels directly; else SDL's choice, that is OpenGL on the
// processor (where the window system has no framebuffer of its own, as on
// Wayland, the software renderer could only draw through it); else any
// renderer at all. A renderer named in SDL_RENDER_DRIVER is used as SDL makes
// it.
ChosenRenderer CreateRenderer(SDL_Window* window);

// Whether the renderer is ours to choose (none is named in SDL_RENDER_DRIVER)
// and OpenGL could draw only on the processor (the machine has no graphics
// device).
bool OpenGlOnlyOnProcessor();

}  // namespace starburst
