/*
 * Animates by copying pages 1 to 6 in turn onto page 0. AdvanceFrame does one step per call, while
 * PlaybackLoop repeats with a pause and has no exit of its own.
 */
#include "animation/scene.h"

namespace starburst {
namespace {

void StepPage(Scene& s) {
  s.page = Ext(s.page) + 1;
  if (s.page > 6) s.page = 1;
}

}  // namespace

void AdvanceFrame(Program& p) {
  Scene& s = p.scene;
  p.surface.SetScreen(kGraphicsMode, PageNumber(s.page), 0);
  p.surface.CopyPage(PageNumber(s.page), 0);
  StepPage(s);
  ++p.frameAdvances;
  // Polled last, so the page and the count have already moved on when this throws.
  if (p.keyboard.PollKey() == kEnterText) throw DrawingAbandoned{};
}

void SpeedControl(Program& p) {
  Scene& s = p.scene;
  KeyText key = p.keyboard.PollKey();
  std::optional<char> second = SecondChar(key);
  if (second == 'K') s.delay = Ext(s.delay) * 2;
  if (second == 'M') s.delay = Ext(s.delay) / 2;
  if (key == kEscText) p.surface.EndProgram();
  // Halving a delay of 1 falls below 1, so it stays at 1.
  if (s.delay < 1) s.delay = 1;
  if (s.delay > kLongestDelay) s.delay = kLongestDelay;
  // The pause is a bare countdown; each pass costs the machine 1 ms.
  MachineTime passes = 0;
  // Counts down a copy, so s.delay keeps the speed for the next page.
  s.countdown = s.delay;
  do {
    s.countdown = Ext(s.countdown) - 1;
    ++passes;
  } while (s.countdown > 0);
  p.surface.Clock().Advance(passes * kCountdownPassTicks);
}

void PlaybackLoop(Program& p) {
  Scene& s = p.scene;
  s.page = 1;
  for (;;) {
    p.surface.CopyPage(PageNumber(s.page), 0);
    SpeedControl(p);
    StepPage(s);
    if (p.keyboard.PollKey() == kEnterText) p.surface.EndProgram();
  }
}

}  // namespace starburst
