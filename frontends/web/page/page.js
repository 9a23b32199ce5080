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
    tellState();
  }

  // ---- Calm mode: the browser's reduced motion, or the switch.

  const motion = window.matchMedia ? matchMedia('(prefers-reduced-motion: reduce)') : null;
  let calm = Boolean(motion && motion.matches);

  // The visitor's own choice is kept for the next visit; without one the
  // browser's reduced-motion setting decides.
  const kCalmKept = 'starburst-calm';
  function keptCalm() {
    try {
      const kept = localStorage.getItem(kCalmKept);
      return kept === null ? null : kept === '1';
    } catch (e) {
      return null; // storage turned off
    }
  }
  function keepCalm(on) {
    try {
      localStorage.setItem(kCalmKept, on ? '1' : '0');
    } catch (e) {
      // The switch works for this visit alone.
    }
  }
  if (keptCalm() !== null) calm = keptCalm();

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

  // A button clicked with the pointer gives the focus back, so that the
  // next Enter or Space goes to the program; one pressed from the keyboard
  // (a click of detail 0) keeps it, as keyboard users expect.
  function onPress(id, action) {
    button(id).addEventListener('click', (e) => {
      if (e.detail > 0) button(id).blur();
      action();
    });
  }
  function switchCalm() {
    setCalm(!calm);
    keepCalm(calm);
  }
  onPress('pause', hostPause);
  onPress('help', () => hostKey(StarburstKeys.keyOfF1));
  onPress('screenshot', () => {
    if (ready && Module._starburst_phase() !== 0) StarburstPng.save();
  });
  // A click on the keys' list closes it, as a key does.
  button('keys').addEventListener('click', () => hostKey([0, 0]));
  onPress('calm', switchCalm);
  const full = button('fullscreen');
  onPress('fullscreen', () => {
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
  };
  // What asked the host to quit: Ctrl+Q, Q or the Quit button.
  let quitter = 'Ctrl+Q';

  async function run() {
    running = true;
    StarburstKeys.accept(true);
    StarburstPace.reset();
    // The end screen's button must not keep the focus, which would take the
    // new run's Enter and Space.
    if (endBox.contains(document.activeElement)) document.activeElement.blur();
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
    if (ending === 4) endText.textContent = UTF8ToString(Module._starburst_failure());
    else if (ending === 6) endText.textContent = quitter + ' ended the program.';
    else endText.textContent = kEndings[ending] || kEndings[5];
    document.body.classList.add('ended');
    endBox.hidden = false;
    tellState();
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

  // Filled into the object the page's first lines made, so that whoever
  // took it early holds the real one.
  const api = Object.assign(window.starburst || {}, {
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
  });
  window.starburst = api;

  // Each change of state() is told as a "starburst-state" event on window,
  // with the new state as its detail.
  let toldState = 'loading';
  function tellState() {
    const now = api.state();
    if (now === toldState) return;
    toldState = now;
    window.dispatchEvent(new CustomEvent('starburst-state', { detail: now }));
  }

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
    Module._starburst_set_touch(document.body.classList.contains('touch') ? 1 : 0);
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
    switchCalm,
    ready: () => ready,
    quitBy(who) {
      quitter = who;
    },
    tellState,
  };
})();
