/*
 * Replays the pages in a loop: each round copies one to page 0, polls for a speed key, pauses on
 * the machine's clock, steps the page and polls for Enter. Escape or Enter ends it.
 */
#include "machine/animation/animation.h"

namespace starburst {

Task<> SpeedControl(Program& p) {
  Scene& s = p.scene;
  KeyText key = co_await p.keyboard.PollKey(PollSite::kSpeedControl);
  std::optional<char> second = SecondChar(key);
  if (second == static_cast<char>(kScanLeft)) s.delay = Ext(s.delay) * 2;
  if (second == static_cast<char>(kScanRight)) s.delay = Ext(s.delay) / 2;
  if (key == kEscText) p.surface.EndProgram();
  if (s.delay < 1) s.delay = 1;
  if (s.delay > kLongestDelay) s.delay = kLongestDelay;
  // The pause is a bare countdown; each pass costs the machine 1 ms.
  MachineTime passes = 0;
  s.countdown = s.delay;
  do {
    // A fraction costs a whole pass: a delay of 2.5 runs 1.5, 0.5, -0.5, so three passes.
    s.countdown = Ext(s.countdown) - 1;
    ++passes;
  } while (s.countdown > 0);
  p.surface.Clock().Advance(passes * kCountdownPassTicks);
}

Task<> PlaybackLoop(Program& p) {
  Scene& s = p.scene;
  s.page = 1;
  for (;;) {
    p.surface.CopyPage(PageNumber(s.page), 0);
    co_await SpeedControl(p);
    StepPage(s);
    if (co_await p.keyboard.PollKey(PollSite::kPlaybackStep) == kEnterText) p.surface.EndProgram();
  }
}

}  // namespace starburst
