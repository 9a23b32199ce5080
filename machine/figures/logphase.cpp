#include "machine/figures/figures.h"

namespace starburst {

void LogPhase(Scene& s) {
  // Without a positive, finite value and top there is no bracket: the
  // division loop would never end or would end in zero over zero. Such input
  // gets phase 0, the phase at a bracket's upper end.
  if (!(s.phaseValue > 0) || !(s.phaseTop > 0) || !std::isfinite(s.phaseTop)) {
    s.phase = 0;
    return;
  }
  s.phaseLow = s.phaseTop;
  s.phaseRatio = 0.25f;
  do {
    s.phaseLow = Ext(s.phaseLow) * s.phaseRatio;
  } while (s.phaseLow > s.phaseValue);
  s.phaseHigh = Ext(s.phaseLow) / s.phaseRatio;
  s.phaseSpan = Ext(s.phaseHigh) - s.phaseLow;
  s.phaseGap = Ext(s.phaseHigh) - s.phaseValue;
  // A value below the smallest quarter step leaves an empty bracket.
  if (!(s.phaseSpan > 0)) {
    s.phase = 0;
    return;
  }
  s.phase = Ext(s.pi) * s.phaseGap / s.phaseSpan;
}

}  // namespace starburst
