#include "machine/figures/figures.h"

namespace starburst {
namespace {

// The distance to the nearer end of the ray goes onto the scale of LogPhase,
// whose top is half the ray.
void RayPhase(Scene& s) {
  if (Ext(s.rayLength) / 2 > s.rayPos) {
    s.phaseValue = s.rayPos;
  } else {
    s.phaseValue = Ext(s.rayLength) - s.rayPos;
  }
  s.phaseTop = Ext(s.rayLength) / 2;
  LogPhase(s);
}

// The sines and cosines of a ray's heading and of the fans' directions off
// it, which stay the same for the whole ray.
struct RayAngles {
  SineCosine along;
  SineCosine across[2];  // the right fan's, then the left's
};

RayAngles AnglesOf(Program& p) {
  const Scene& s = p.scene;
  const Ext heading = s.rayHeading;
  const Ext halfPi = Ext(s.pi) / 2;
  // The fan's direction off the ray: heading - pi/2 on the right, pi/2 +
  // heading on the left.
  return {p.angles.SinCos(heading),
          {p.angles.SinCos(heading - halfPi), p.angles.SinCos(halfPi + heading)}};
}

// One fan of dots beside the ray. `side` is +1 for the fan on the right of
// the ray (looking from start to end), -1 for its mirror image on the left.
void DrawFan(Program& p, int side, const RayAngles& angles) {
  Scene& s = p.scene;
  const Ext heading = s.rayHeading;
  s.fanSpacing = Ext(s.fanSize) / s.fanDots;
  s.fanOffset = 0;
  const Real last = s.fanDots;
  // What stays the same along the fan is evaluated once: the same
  // operations on the same values, so every dot comes out the same.
  const int fan = side > 0 ? 0 : 1;  // the right fan first, as the tables keep them
  const SineCosine& across = angles.across[fan];
  const Ext cosAcross = across.cosine, sinAcross = across.sine;
  const Ext rayX = angles.along.cosine * s.rayPos + s.rayStartX;
  const Ext rayY = angles.along.sine * s.rayPos + s.rayStartY;
  // A fan's angles come round again from step to step: the twist angles,
  // the same on both sides, and each side's dot directions.
  FigureRuns& runs = p.runs;
  AngleRun& directions = runs.direction[fan];
  runs.twist.Restart();
  directions.Restart();
  for (s.fanIndex = 1; !(s.fanIndex > last); s.fanIndex = Ext(s.fanIndex) + 1) {
    s.twistAngle = Ext(s.twist) * s.fanOffset / s.fanSize;
    s.twistRadius = runs.twist.NextSine(s.twistAngle) * s.fanOffset;
    const Ext twisted = side > 0 ? heading + s.twistAngle : heading - s.twistAngle;
    const SineCosine t = directions.Next(twisted);
    s.dotX = rayX + cosAcross * s.fanOffset + t.cosine * s.twistRadius;
    s.dotY = rayY + sinAcross * s.fanOffset + t.sine * s.twistRadius;
    p.surface.PlotDot(s.dotX, s.dotY, 9);
    s.fanOffset = Ext(s.fanOffset) + s.fanSpacing;
  }
}

}  // namespace

Task<> DrawRay(Program& p) {
  Scene& s = p.scene;
  s.twist = s.twistBase;
  s.rayDX = Ext(s.rayEndX) - s.rayStartX;
  s.rayDY = Ext(s.rayEndY) - s.rayStartY;
  s.rayLength = Sqrt(Ext(s.rayDX) * s.rayDX + Ext(s.rayDY) * s.rayDY);
  if (s.rayDX != 0) {
    s.rayHeading = Atan(Ext(s.rayDY) / s.rayDX);
    if (s.rayDX < 0) s.rayHeading = Ext(s.pi) + s.rayHeading;
    if (s.rayHeading < 0) s.rayHeading = Ext(2) * s.pi + s.rayHeading;
  } else {
    s.rayHeading = Ext(s.pi) / 2;
    if (s.rayDY < 0) s.rayHeading = Ext(s.pi) / 2 + s.pi;
  }
  // A ray of one unit or less has no nearer-end distance to put on the
  // scale and nothing to ornament: it draws no step.
  if (!(s.rayLength > 1)) co_return;

  const RayAngles angles = AnglesOf(p);
  s.rayPos = 1;
  do {
    RayPhase(s);
    s.fanSize = p.angles.Sin(Ext(s.rayPos) * s.pi / s.rayLength) * s.fanAmplitude;
    s.fanSize = Abs(p.angles.Cos(Ext(s.phase))) * s.fanSize / 5 + Ext(s.fanSize) * 0.8f;
    DrawFan(p, +1, angles);
    DrawFan(p, -1, angles);
    co_await AdvanceFrame(p);
    RayPhase(s);
    // Set, not toggled: past the middle the fans curl toward the end.
    if (s.rayPos > Ext(s.rayLength) / 2) s.twist = Ext(s.twistBase) * -1;
    s.rayPos = Abs(p.angles.Cos(Ext(s.phase))) * s.stepScale + s.rayPos + Ext(s.stepScale) / 10;
  } while (!(s.rayPos >= s.rayLength));
}

}  // namespace starburst
