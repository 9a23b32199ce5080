// The script that draws the scene and the playback that follows it.
#pragma once

#include "machine/scene/scene.h"

namespace starburst {

// The whole program, from the start-up line to its end.
// Each ends only by throwing (ProgramEnd, SurfaceFailure).
Task<> RunScript(Program& p);
Task<> PlaybackLoop(Program& p);
Task<> SpeedControl(Program& p);

// Everything the script does before the first figure: the start-up line, the
// start values, the graphics mode and its world window, and the parameters.
// Tests of a single figure start from here too.
void StartScene(Program& p);

// The frame advances of a whole drawing: 573 for each of the four rays and
// 764 for the rosette.
inline constexpr int kDrawingFrameAdvances = 3056;

// The longest pause, in countdown passes. Up to 2^24 every subtraction of the
// countdown is exact, so it ends after the whole number of passes; beyond it
// countdown - 1 rounds back to countdown and the pause would never end.
inline constexpr Real kLongestDelay = 16777216.0f;

}  // namespace starburst
