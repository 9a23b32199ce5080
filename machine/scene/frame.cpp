/*
 * Shows each drawn page through a copy on page 0, the visible one.
 */
#include "machine/scene/scene.h"

namespace starburst {

void StepPage(Scene& s) {
  s.page = Ext(s.page) + 1;
  if (s.page > 6) s.page = 1;
}

Task<> AdvanceFrame(Program& p) {
  Scene& s = p.scene;
  p.surface.SetScreen(kGraphicsMode, PageNumber(s.page), 0);
  p.surface.CopyPage(PageNumber(s.page), 0);
  StepPage(s);
  ++p.frameAdvances;
  // Polled last, so a frame abandoned here is already copied and counted.
  if (co_await p.keyboard.PollKey(PollSite::kFrameAdvance) == kEnterText) throw DrawingAbandoned{};
}

}  // namespace starburst
