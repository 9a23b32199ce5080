#include "machine/figures/figures.h"

namespace starburst {

void DrawPetal(Program& p) {
  Scene& s = p.scene;
  s.petalOffsetStep = Ext(s.petalSpan) / (Ext(2) * s.petalHalfDots);
  s.petalOffset = 0;
  const Real last = s.petalHalfDots;
  AngleRun& run = p.runs.petals;
  for (s.petalDot = 0; !(s.petalDot > last); s.petalDot = Ext(s.petalDot) + 1) {
    // One dot on each side of the centre line, the angle sum kept extended.
    SineCosine t = run.Next(Ext(s.petalAngle) + s.petalOffset);
    Real x = t.cosine * s.spokeRadius + s.centreX;
    Real y = t.sine * s.spokeRadius + s.centreY;
    p.surface.PlotDot(x, y, 12);
    t = run.Next(Ext(s.petalAngle) - s.petalOffset);
    x = t.cosine * s.spokeRadius + s.centreX;
    y = t.sine * s.spokeRadius + s.centreY;
    p.surface.PlotDot(x, y, 12);
    s.petalOffset = Ext(s.petalOffset) + s.petalOffsetStep;
  }
}

namespace {

// The radius step, smallest near the bracket ends of the scale.
void StepSize(Program& p) {
  Scene& s = p.scene;
  s.phaseTop = s.outerRadius;
  s.phaseValue = s.spokeRadius;
  LogPhase(s);
  s.spokeStep = Abs(p.angles.Sin(Ext(s.phase))) * s.radiusStep + Ext(s.radiusStep) / 10;
}

}  // namespace

Task<> DrawRosette(Program& p) {
  Scene& s = p.scene;
  s.spokeRadius = Ext(s.outerRadius) + (-0.1f);
  s.ringDots = Ext(s.petalCount) * s.petalHalfDots * 10;
  s.ringAngleStep = Ext(2) * s.pi / s.ringDots;
  // The ring's directions, and the petals' in a pass, come round again: each
  // ring the same, each pass the last one's until the turn.
  FigureRuns& runs = p.runs;

  // The ring stage: a circle at the outer radius, which lies wholly outside
  // the window, so only its frame advances show.
  for (s.ringIndex = 1; !(s.ringIndex > 7); s.ringIndex = Ext(s.ringIndex) + 1) {
    s.ringAngle = 0;
    runs.ring.Restart();
    const Real last = s.ringDots;
    for (s.ringDot = 1; !(s.ringDot > last); s.ringDot = Ext(s.ringDot) + 1) {
      const SineCosine t = runs.ring.Next(s.ringAngle);
      Real x = t.cosine * s.outerRadius + s.centreX;
      Real y = t.sine * s.outerRadius + s.centreY;
      p.surface.PlotDot(x, y, 12);
      s.ringAngle = Ext(s.ringAngle) + s.ringAngleStep;
    }
    co_await AdvanceFrame(p);
  }

  // The spoke stage: rings of 16 dots, inward to the turn and out again.
  s.petalSpan = Ext(2) * s.pi / s.petalCount;
  s.spokeDirection = 1;
  for (;;) {
    s.petalAngle = s.spokeAngle;
    runs.petals.Restart();
    const Real petals = s.petalCount;
    for (s.petalIndex = 1; !(s.petalIndex > petals); s.petalIndex = Ext(s.petalIndex) + 1) {
      DrawPetal(p);
      s.petalAngle = Ext(s.petalAngle) + s.petalSpan;
    }
    co_await AdvanceFrame(p);
    if (s.spokeDirection >= 0) {
      StepSize(p);
      s.spokeRadius = Ext(s.spokeRadius) - s.spokeStep;
      // 0.01 enters as its single, so the threshold is 3.99999991.
      if (!(Ext(0.01f) * s.outerRadius >= s.spokeRadius)) continue;
      // The turn: half a dot spacing round, then outward in this same pass.
      s.spokeDirection = -1;
      s.spokeAngle = Ext(s.petalSpan) / (Ext(s.petalHalfDots) * 4) + s.spokeAngle;
    }
    StepSize(p);
    s.spokeRadius = Ext(s.spokeRadius) + s.spokeStep;
    if (s.spokeRadius >= s.outerRadius) co_return;
  }
}

}  // namespace starburst
