// The scene record: one set of Real fields, all 0 at start, alive for the
// whole run. Procedures take no arguments; they talk through these fields.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "machine/hardware/keyboard.h"
#include "machine/hardware/numeric.h"
#include "machine/hardware/surface.h"

namespace starburst {

struct Scene {
  // Parameters the script sets.
  Real delay = 0, pi = 0, baseSize = 0, outerRadius = 0;
  Real rayStartX = 0, rayStartY = 0, rayEndX = 0, rayEndY = 0;
  Real stepScale = 0, fanAmplitude = 0, fanDots = 0, twistBase = 0, twist = 0;
  Real radiusStep = 0, spokeAngle = 0, petalCount = 0, petalHalfDots = 0;
  Real centreX = 0, centreY = 0;

  // Frame advance and playback.
  Real page = 0, countdown = 0;

  // The log-periodic phase.
  Real phaseTop = 0, phaseValue = 0, phase = 0, phaseRatio = 0;
  Real phaseLow = 0, phaseHigh = 0, phaseSpan = 0, phaseGap = 0;

  // The ornamented ray.
  Real rayDX = 0, rayDY = 0, rayLength = 0, rayHeading = 0, rayPos = 0;
  Real fanSize = 0, fanSpacing = 0, fanOffset = 0, fanIndex = 0;
  Real twistAngle = 0, twistRadius = 0, dotX = 0, dotY = 0;

  // The starburst rosette.
  Real spokeRadius = 0, ringDots = 0, ringAngleStep = 0, ringAngle = 0, petalSpan = 0;
  Real spokeDirection = 0, petalAngle = 0, petalOffsetStep = 0, petalOffset = 0, spokeStep = 0;
  Real ringIndex = 0, ringDot = 0, petalIndex = 0, petalDot = 0;  // loop counters
};

// The runs of angles that the figures' loops go round again (AngleRun): a
// fan's twist angles and its dots' directions on each side, the rosette's
// ring and its petals in a pass.
struct FigureRuns {
  explicit FigureRuns(AngleCache& cache)
      : twist(cache), direction{AngleRun(cache), AngleRun(cache)}, ring(cache), petals(cache) {}
  AngleRun twist;
  AngleRun direction[2];
  AngleRun ring, petals;
};

// Everything the scene works on: the record, the surface and the keyboard,
// and what the figures remember of their sines and cosines.
struct Program {
  Scene& scene;
  Surface& surface;
  Keyboard& keyboard;
  // Where the start-up text goes.
  std::function<void(std::string_view)> writeText;
  // How many frame advances the run has made.
  std::uint64_t frameAdvances = 0;
  AngleCache angles{};
  FigureRuns runs{angles};
};

// The page counter as the display receives it: a 16-bit integer, rounded to
// nearest. Page values are whole, so this is exact.
inline std::int16_t PageNumber(Real page) {
  return static_cast<std::int16_t>(std::nearbyint(page));
}

// Thrown by a frame advance that reads Enter: the drawing is abandoned for
// good and the playback starts.
struct DrawingAbandoned {};

// Shows the page being drawn and copies it to page 0, moves on to the next
// page, and polls the keyboard; Enter throws DrawingAbandoned.
Task<> AdvanceFrame(Program& p);

// The next of the six pages, 1 to 6 in turn.
void StepPage(Scene& s);

}  // namespace starburst
