// The page around the program: the run and its end, the host's actions (quit,
// pause, step, screenshot, key list), the buttons, calm mode, the offline
// copy, and window.starburst for embedding and tests.

/* global Module, HEAPU8, UTF8ToString */
var StarburstPage = (function () {
  'use strict';

  const kPixels = 320 * 200;
  const messageBox = document.getElementById('message');
  const endBox = document.getElementById('end');
  const endText = document.getElementById('end-text');
  const againButton = document.getElementById('again');
  const button = (id) => document.getElementById(id);
  // Served as index.html beside its script; the single-file page has the
  // script inline.
  const fromFiles = Boolean(document.currentScript && document.currentScript.src);

  let ready = false;
  let running = false;
  let quitWanted = false;
  let settings = null;

  function fail(text) {
    messageBox.textContent = text;
    messageBox.hidden = false;
    document.getElementById('app').hidden = true;
    endBox.hidden = true;
  }

  // ---- Calm mode: the browser's reduced motion, or the switch.

  const motion = window.matchMedia ? matchMedia('(prefers-reduced-motion: reduce)') : null;
  let calm = Boolean(motion && motion.matches);

  function setCalm(on) {
    calm = on;
    button('calm').setAttribute('aria-pressed', String(on));
    if (ready) Module._starburst_set_calm(on ? 1 : 0);
    StarburstPicture.changed();
  }

  // ---- The host's actions.

  function setPaused(on) {
    StarburstPace.setPaused(on);
    button('pause').textContent = on ? 'Go on' : 'Pause';
    button('pause').setAttribute('aria-pressed', String(on));
    StarburstHelp.refresh();
  }

  function act(action) {
    if (action === 'quit') {
      if (!running) return;
      quitWanted = true;
      StarburstPace.kick();
    } else if (action === 'pause') {
      if (running) setPaused(!StarburstPace.paused());
    } else if (action === 'step') {
      StarburstPace.step();
    } else if (action === 'screenshot') {
      if (ready) StarburstPng.save();
    } else if (action === 'help') {
      StarburstHelp.showList();
    }
  }

  for (const action of ['pause', 'screenshot', 'help']) {
    button(action).addEventListener('click', () => {
      button(action).blur();
      act(action);
    });
  }
  button('calm').addEventListener('click', () => {
    button('calm').blur();
    setCalm(!calm);
  });
  button('keys').addEventListener('click', () => StarburstHelp.hideList());
  const full = button('fullscreen');
  full.addEventListener('click', () => {
    full.blur();
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen();
  });
  if (!document.documentElement.requestFullscreen) full.hidden = true;

  // ---- The run and its end.

  const kEndings = {
    1: 'Enter ended the program.',
    2: 'Esc ended the program.',
    3: 'The key script came to its end.',
    5: 'The program ended.',
    6: 'Ctrl+Q ended the program.',
  };

  async function run() {
    running = true;
    quitWanted = false;
    StarburstKeys.accept(true);
    StarburstPace.reset(settings.paced);
    setPaused(false);
    endBox.hidden = true;
    document.body.classList.remove('ended');
    if (settings.keys) {
      const at = Module._starburst_script_buffer(settings.keys.length);
      HEAPU8.set(settings.keys, at);
    }
    Module._starburst_set_calm(calm ? 1 : 0);
    StarburstHelp.runStarted();
    performance.mark('starburst-run-start');
    const ending = await Module.ccall('starburst_run', 'number', ['number', 'number'],
      [settings.keys ? 1 : 0, settings.paced ? 1 : 0], { async: true });
    performance.mark('starburst-run-end');
    running = false;
    StarburstKeys.accept(false);
    setPaused(false);
    endText.textContent = ending === 4 ? UTF8ToString(Module._starburst_failure())
                                       : kEndings[ending] || kEndings[5];
    document.body.classList.add('ended');
    endBox.hidden = false;
    StarburstKeys.afterRelease(() => {
      if (!running) againButton.focus();
    });
    StarburstPicture.changed();
  }

  // A new run reads the address again, so an edited key script is taken.
  againButton.addEventListener('click', () => {
    if (running) return;
    settings = StarburstAddress.read();
    if (settings.error) fail('The address cannot be run: ' + settings.error + '.');
    else run();
  });

  // ---- window.starburst

  function copyOf(at) {
    return at === 0 ? null : HEAPU8.slice(at, at + kPixels);
  }

  const api = {
    state() {
      if (!ready) return 'loading';
      return ['loading', 'drawing', 'playback', 'ended'][Module._starburst_phase()];
    },
    visiblePage() {
      if (!ready) return null;
      const n = Module._starburst_visible_page();
      return n < 0 ? null : copyOf(Module._starburst_page(n));
    },
    page(n) {
      if (!Number.isInteger(n) || n < 0 || n > 7) throw new RangeError('page(n) takes n from 0 to 7');
      return ready ? copyOf(Module._starburst_page(n)) : null;
    },
    // The hash over every dot's coordinates so far, as 16 hex digits.
    dotTrace() {
      return ready && Module._starburst_phase() !== 0 ? UTF8ToString(Module._starburst_dot_trace()) : null;
    },
    // What the canvas shows: visiblePage(), or in calm mode its last sample.
    shownPage() {
      return ready ? copyOf(Module._starburst_shown_page()) : null;
    },
    // How many frames the drawing has shown, of 3,056.
    drawingFrames() {
      return ready ? Module._starburst_drawing_frames() : 0;
    },
    // How many pictures the canvas has drawn, for tests of the pace.
    framesDrawn: () => StarburstPicture.framesDrawn(),
    calm: () => calm,
    paused: () => StarburstPace.paused(),
  };
  window.starburst = api;

  // ---- Offline and installing: the page served as files only.

  function offerOffline() {
    if (!fromFiles || !/^https?:$/.test(location.protocol) || !('serviceWorker' in navigator)) return;
    const manifest = document.createElement('link');
    manifest.rel = 'manifest';
    manifest.href = 'manifest.webmanifest';
    document.head.appendChild(manifest);
    navigator.serviceWorker.register('service-worker.js').catch(() => {
      // The page runs as well without its offline copy.
    });
  }

  // ---- Start-up

  Module.onRuntimeInitialized = () => {
    ready = true;
    StarburstPicture.start();
    run();
  };
  Module.onAbort = () => {
    running = false;
    if (!messageBox.hidden) return;
    fail('The program stopped on an internal error; reloading the page starts it again.');
  };

  setCalm(calm);
  // A change of the browser's setting counts as a press of the switch.
  if (motion && motion.addEventListener) motion.addEventListener('change', (e) => setCalm(e.matches));
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('This page runs the program as WebAssembly, which this browser does not offer. ' +
         'A current Chrome, Firefox, Safari or Edge will show it.');
  } else if (!StarburstPicture.usable()) {
    fail('This page draws on a canvas, which this browser does not offer. ' +
         'A current Chrome, Firefox, Safari or Edge will show it.');
  } else {
    settings = StarburstAddress.read();
    if (settings.error) fail('The address cannot be run: ' + settings.error + '.');
    else StarburstPicture.watch();
  }
  // Without a way to run, the program is not started.
  if (!messageBox.hidden) Module.onRuntimeInitialized = () => {};
  else offerOffline();

  return {
    shown(onCanvas) {
      StarburstPace.frameShown();
      if (onCanvas) StarburstPicture.changed();
    },
    quitting: () => quitWanted,
    act,
  };
})();
