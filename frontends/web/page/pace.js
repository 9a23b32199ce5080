// The pace: the page runs the machine (starburst_advance) from display frames
// and messages, each time until a poll waits. What a poll waits for comes
// from the hosted loop's core in the program's module, as in the window and
// the terminal: a time (the pace, which starts again from a late frame
// instead of rushing the frames it missed), the browser's turn, or an event
// (a key, or the host's keys letting go of a pause). The page only feeds it
// display frames, messages and events.

/* global Module */
var StarburstPace = (function () {
  'use strict';

  // What starburst_advance returns once the run is over, where the program
  // waits for an event (a key, or the host's keys), and where it gives the
  // browser its turn first.
  const kEnded = -2;
  const kUntilEvent = -3;
  const kSoon = -4;

  let waiting = null; // what the program waits for: { due } (ms), or { event: true }
  let onEnd = null; // takes the run's ending
  let frameRequested = false;
  let frameInterval = 1000 / 60;
  let lastFrameStart = null;

  // Runs the program on at `now`, taking what is due by `dueBy`, until it
  // waits for a later display frame, a message or an event, or ends.
  function wake(now, dueBy = now) {
    waiting = null;
    const r = Module._starburst_advance(now, dueBy);
    if (r === kEnded) {
      const ended = onEnd;
      onEnd = null;
      if (ended) ended(Module._starburst_ending());
    } else if (r === kSoon) {
      waiting = { soon: true };
      wakeSoon();
    } else if (r === kUntilEvent) {
      // A key press (StarburstKeys) or the host's keys wake it; the display
      // frames only draw.
      waiting = { event: true };
    } else {
      waiting = { due: r };
      requestFrame();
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
    // A time due before the middle of this frame belongs to it.
    if (waiting && waiting.due !== undefined && waiting.due <= t + frameInterval / 2) {
      wake(t, t + frameInterval / 2);
    }
    StarburstPicture.onDisplayFrame(t);
    StarburstHelp.onDisplayFrame(t);
    if (waiting && waiting.due !== undefined) requestFrame();
  }

  const slices = new MessageChannel();
  slices.port1.onmessage = () => {
    if (waiting && waiting.due === undefined) wake(performance.now());
  };

  // Wakes the program soon, outside the event at hand.
  function wakeSoon() {
    slices.port2.postMessage(0);
  }

  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) requestFrame();
  });

  return {
    requestFrame,
    // Runs the program that starburst_start made; `ended` takes its ending.
    start(ended) {
      onEnd = ended;
      wake(performance.now());
    },
    // A key or the host's keys changed what may run: a waiting program
    // looks again.
    kick() {
      if (!waiting || waiting.soon) return;
      waiting = { soon: true };
      wakeSoon();
    },
    // A new run, at the pace or not.
    reset() {
      waiting = null;
    },
  };
})();
