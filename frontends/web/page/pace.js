// The pace: the page runs the machine (starburst_advance) from display frames
// and messages, each time until it stops at a poll that needs the page's
// turn; the machine's time on display frames, the rule for a stall from the
// program's module (the pace starts again from a late frame instead of
// rushing the frames it missed), and the host's pause and single step, which
// the host's keys in the module decide.

/* global Module */
var StarburstPace = (function () {
  'use strict';

  // An unpaced run hands the browser its thread this often: it still takes
  // events within a twentieth of a second, and the whole drawing, which
  // takes some 15 ms of the machine's work once the browser has optimised
  // its code, needs no turn at all.
  const kUnpacedSliceMs = 50;
  // The host's state (starburst_host_state).
  const kQuit = 1;
  const kPaused = 2;
  const kHolding = 4;

  // What starburst_advance returns once the run is over, and where the
  // program waits for a key before it goes on.
  const kEnded = -2;
  const kUntilKey = -3;

  let paced = true;
  let waiting = null; // { ticks } while the program waits
  let onEnd = null; // takes the run's ending
  let reanchor = false;
  let frameRequested = false;
  let frameTime = null; // the time of the display frame being handled, while it is
  let frameInterval = 1000 / 60;
  let lastFrameStart = null;
  let lastSlice = 0;

  const host = () => Module._starburst_host_state();
  const held = () => (host() & (kHolding | kQuit)) === kHolding;
  // Paused, but running on to the next frame shown, or ending.
  const unpaced = () => !paced || (host() & (kPaused | kHolding)) === kPaused || (host() & kQuit) !== 0;

  // Runs the program on until it waits for a later display frame or
  // message, or ends.
  function wake() {
    waiting = null;
    for (;;) {
      const ticks = Module._starburst_advance();
      if (ticks === kEnded) {
        const ended = onEnd;
        onEnd = null;
        if (ended) ended(Module._starburst_ending());
        return;
      }
      if (!wait(ticks)) return;
    }
  }

  function requestFrame() {
    if (frameRequested || document.hidden) return;
    frameRequested = true;
    requestAnimationFrame(onFrame);
  }

  function onFrame(t) {
    frameRequested = false;
    if (document.hidden) return; // taken up again when the page is shown
    if (lastFrameStart !== null && t - lastFrameStart < 50) {
      frameInterval += (t - lastFrameStart - frameInterval) / 8;
    }
    lastFrameStart = t;
    if (waiting && !held() && !unpaced()) {
      if (reanchor) Module._starburst_pace_anchor(waiting.ticks, t);
      reanchor = false;
      // A time due before the middle of this frame belongs to it.
      if (Module._starburst_pace_due(waiting.ticks, t) <= t + frameInterval / 2) {
        frameTime = t;
        try {
          wake();
        } finally {
          frameTime = null;
        }
      }
    }
    StarburstPicture.onDisplayFrame(t);
    StarburstHelp.onDisplayFrame(t);
    if (waiting && paced && !held()) requestFrame();
  }

  const slices = new MessageChannel();
  slices.port1.onmessage = () => {
    lastSlice = performance.now();
    if (waiting && !held()) wake();
  };

  // Wakes the program soon, outside the event at hand.
  function wakeSoon() {
    slices.port2.postMessage(0);
  }

  // The program waits for machine time `ticks` (-1: for nothing, unpaced;
  // kUntilKey: for a key).
  // True when it goes on at once; else a display frame or a message wakes it.
  function wait(ticks) {
    waiting = { ticks };
    if (ticks === kUntilKey && !StarburstKeys.waiting() && (host() & kQuit) === 0) {
      // A key press (StarburstKeys) or the host's keys wake it; the display
      // frames only draw.
      return false;
    }
    if (held()) {
      // The machine's clock stands still: the pace starts again from the
      // moment it goes on.
      reanchor = true;
      return false;
    }
    if (ticks < 0 || unpaced()) {
      // Unpaced, a step or the end: keep going, but let the browser draw and
      // take events.
      if (performance.now() - lastSlice < kUnpacedSliceMs) {
        waiting = null;
        return true;
      }
      wakeSoon();
      return false;
    }
    // Within a frame, a time due in it needs no other frame: a short
    // countdown between two polls passes here.
    if (frameTime !== null && Module._starburst_pace_due(ticks, frameTime) <= frameTime + frameInterval / 2) {
      waiting = null;
      return true;
    }
    requestFrame();
    return false;
  }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden) return;
    reanchor = true;
    requestFrame();
  });

  return {
    requestFrame,
    // Runs the program that starburst_start made; `ended` takes its ending.
    start(ended) {
      onEnd = ended;
      lastSlice = performance.now();
      wake();
    },
    // The host's keys changed what may run: a waiting program goes on by
    // the rules of the moment.
    kick() {
      if (!waiting || held()) return;
      if (unpaced()) wakeSoon();
      else requestFrame();
    },
    // A new run, at the pace or not.
    reset(atPace) {
      paced = atPace;
      waiting = null;
      reanchor = false;
    },
  };
})();
