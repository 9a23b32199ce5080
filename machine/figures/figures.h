// The geometry of what is drawn.
#pragma once

#include <span>

#include "machine/hardware/numeric/known_table.h"
#include "machine/scene/scene.h"

namespace starburst {

// The angles the figures ask the sine or cosine of, with both results,
// known before they are drawn (angles.cpp), and the same laid out for
// AngleCache::Remember.
std::span<const KnownAngle> FigureAngles();
KnownTable FigureTable();

// phaseTop, phaseValue in; phase out.
void LogPhase(Scene& s);

// rayStartX/Y and rayEndX/Y in: one ornamented ray, a frame advance a step.
Task<> DrawRay(Program& p);

// centreX/Y in: the ring stage and the spokes, a frame advance a pass.
Task<> DrawRosette(Program& p);
void DrawPetal(Program& p);

}  // namespace starburst
