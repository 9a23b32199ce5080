// The geometry of what is drawn.
#pragma once

#include <span>

#include "machine/scene/scene.h"

namespace starburst {

// The angles the figures ask the sine or cosine of, with both results,
// known before they are drawn (angles.cpp).
std::span<const KnownAngle> FigureAngles();

// phaseTop, phaseValue in; phase out.
void LogPhase(Scene& s);

// rayStartX/Y and rayEndX/Y in: one ornamented ray, a frame advance a step.
void DrawRay(Program& p);

// centreX/Y in: the ring stage and the spokes, a frame advance a pass.
void DrawRosette(Program& p);
void DrawPetal(Program& p);

}  // namespace starburst
