#include "machine/animation/animation.h"
#include "machine/figures/figures.h"

namespace starburst {

namespace {

void SetRay(Scene& s, Real startX, Real endX, Real startY, Real endY) {
  s.rayStartX = startX;
  s.rayEndX = endX;
  s.rayStartY = startY;
  s.rayEndY = endY;
}

Task<> DrawScene(Program& p) {
  Scene& s = p.scene;
  // Every run asks for the same angles: their results come with the program.
  p.angles.Remember(FigureTable());
  co_await DrawRay(p);
  SetRay(s, 900, 300, 200, 200);
  co_await DrawRay(p);
  SetRay(s, 300, 300, 200, 800);
  co_await DrawRay(p);
  SetRay(s, 300, 300, 200, -400);
  co_await DrawRay(p);
  s.centreX = 300;
  s.centreY = 200;
  co_await DrawRosette(p);
}

// The script's first assignments, made before the screen is set up.
void AssignStartValues(Scene& s) {
  s.delay = 23;
  s.pi = ScenePi();
}

// The script's parameter assignments, made once the world window is set.
void AssignParameters(Scene& s) {
  s.baseSize = 400;
  s.outerRadius = Ext(s.baseSize) / 1;
  SetRay(s, -300, 300, 200, 200);
  s.stepScale = 2;
  s.fanAmplitude = Ext(s.baseSize) / 2;
  s.fanDots = 8;
  s.twistBase = -Ext(s.pi) / 6;
  s.twist = s.twistBase;
  s.radiusStep = 2;
  s.spokeAngle = Ext(s.pi) / 20;
  s.petalCount = 2;
  s.petalHalfDots = 4;
}

}  // namespace

void StartScene(Program& p) {
  Surface& screen = p.surface;
  p.writeText("1\n");
  AssignStartValues(p.scene);
  screen.ClearScreen();
  screen.SetScreen(kGraphicsMode, 1, 0);
  screen.ClearScreen();
  screen.SetColour(7);
  screen.SetWindow(0, 1, 600, 400);
  screen.ClearScreen();
  AssignParameters(p.scene);
}

Task<> RunScript(Program& p) {
  StartScene(p);
  try {
    co_await DrawScene(p);
  } catch (const DrawingAbandoned&) {
    // Enter during the drawing: the figure in progress and the rest of the
    // scene are left for good.
  }
  co_await PlaybackLoop(p);
}

}  // namespace starburst
