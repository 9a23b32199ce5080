// The page around the program: the run and its end, the host's actions (quit,
// pause, step, screenshot, key list), the buttons, calm mode, the offline
// copy, and window.starburst for embedding and tests.

/* global Module, HEAPU8, UTF8ToString, StarburstKeyTable */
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
  let settings = null;
  // Once the page has said why it cannot run the program: 'refused' (the
  // address, or a browser without what the page needs) or 'failed'.
  let failure = null;

  function fail(text, state = 'refused') {
    failure = state;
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

  // ---- The host's keys: the module decides, the page carries it out.

  const kPaused = 2;
  const kList = 8;
  const isKey = (key, name) => key[0] === StarburstKeyTable[name][0] &&
                              key[1] === StarburstKeyTable[name][1];
  const isF1 = (key) => isKey(key, 'F1');
  const isF12 = (key) => isKey(key, 'F12');

  function showPaused(paused) {
    button('pause').textContent = paused ? 'Go on' : 'Pause';
    button('pause').setAttribute('aria-pressed', String(paused));
  }

  function followHost() {
    const state = Module._starburst_host_state();
    if (Module._starburst_host_screenshot()) StarburstPng.save();
    StarburstHelp.showList((state & kList) !== 0);
    showPaused(running && (state & kPaused) !== 0);
    StarburstHelp.refresh();
    StarburstPace.kick();
  }

  // Offers a keystroke to the host's keys; true when it was theirs. Once the
  // run has ended, only the keys' list and the screenshot are left.
  function hostKey(key) {
    if (!ready || Module._starburst_phase() === 0) return false;
    if (!running && !StarburstHelp.listShown() && !isF1(key) && !isF12(key) && key[0] !== 63) {
      return false;
    }
    const taken = Module._starburst_host_key(key[0], key[1]) !== 0;
    if (taken) followHost();
    return taken;
  }

  function hostPause() {
    if (!running) return;
    Module._starburst_host_pause();
    followHost();
  }

  button('pause').addEventListener('click', () => {
    button('pause').blur();
    hostPause();
  });
  button('help').addEventListener('click', () => {
    button('help').blur();
    hostKey(StarburstKeys.keyOfF1);
  });
  button('screenshot').addEventListener('click', () => {
    button('screenshot').blur();
    if (ready && Module._starburst_phase() !== 0) StarburstPng.save();
  });
  // A click on the keys' list closes it, as a key does.
  button('keys').addEventListener('click', () => hostKey([0, 0]));
  button('calm').addEventListener('click', () => {
    button('calm').blur();
    setCalm(!calm);
  });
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
    StarburstKeys.accept(true);
    StarburstPace.reset(settings.paced);
    endBox.hidden = true;
    document.body.classList.remove('ended');
    if (settings.keys) {
      const at = Module._starburst_script_buffer(settings.keys.length);
      HEAPU8.set(settings.keys, at);
    }
    Module._starburst_set_calm(calm ? 1 : 0);
    StarburstHelp.runStarted();
    showPaused(false);
    performance.mark('starburst-run-start');
    Module._starburst_start(settings.keys ? 1 : 0, settings.paced ? 1 : 0);
    const ending = await new Promise((resolve) => StarburstPace.start(resolve));
    performance.mark('starburst-run-end');
    running = false;
    StarburstKeys.accept(false);
    followHost();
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
      if (failure) return failure;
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
    paused: () => ready && (Module._starburst_host_state() & kPaused) !== 0,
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
    fail('The program stopped on an internal error; reloading the page starts it again.', 'failed');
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
      if (onCanvas) StarburstPicture.changed();
    },
    hostKey,
    hostPause,
  };
})();
