// The page around the program: the canvas and its layout, the keys and the
// touch buttons, the pace on display frames, the end screen, the screenshot,
// and window.starburst for embedding and tests. It runs before the program's
// module starts, in the module's own scope.

/* global Module, HEAPU8 */
var StarburstPage = (function () {
  'use strict';

  const kColumns = 320;
  const kRows = 200;
  const kPixels = kColumns * kRows;
  // A deadline met this late is a stall: the pace starts again from there
  // instead of rushing the frames it missed.
  const kStallSlackMs = 100;
  // An unpaced run hands the browser its thread this often.
  const kUnpacedSliceMs = 12;

  const box = document.getElementById('screen');
  const canvas = document.getElementById('picture');
  const messageBox = document.getElementById('message');
  const endBox = document.getElementById('end');
  const endText = document.getElementById('end-text');
  const againButton = document.getElementById('again');
  const shotButton = document.getElementById('screenshot');
  const fullButton = document.getElementById('fullscreen');

  let ready = false;
  let running = false;

  function fail(text) {
    messageBox.textContent = text;
    messageBox.hidden = false;
    box.hidden = true;
    endBox.hidden = true;
  }

  // ---- The key script in the address: #keys=<percent-encoded bytes>&unpaced

  // The bytes of a percent-encoded text, or a description of what is wrong.
  function percentBytes(text) {
    const bytes = [];
    const encoder = new TextEncoder();
    for (let i = 0; i < text.length;) {
      if (text[i] === '%') {
        const hex = text.substr(i + 1, 2);
        if (!/^[0-9A-Fa-f]{2}$/.test(hex)) {
          return { error: 'the key script has a "%" at position ' + (i + 1) +
                          ' without two hex digits after it' };
        }
        bytes.push(parseInt(hex, 16));
        i += 3;
      } else {
        const ch = String.fromCodePoint(text.codePointAt(i));
        for (const b of encoder.encode(ch)) bytes.push(b);
        i += ch.length;
      }
    }
    return { bytes: Uint8Array.from(bytes) };
  }

  function readFragment() {
    const settings = { keys: null, paced: true, error: null };
    const fragment = location.hash.replace(/^#/, '');
    if (fragment === '') return settings;
    for (const part of fragment.split('&')) {
      if (part.startsWith('keys=')) {
        const parsed = percentBytes(part.slice(5));
        if (parsed.error) settings.error = parsed.error;
        else settings.keys = parsed.bytes;
      } else if (part === 'unpaced') {
        settings.paced = false;
      }
    }
    return settings;
  }

  // ---- The picture: the largest 4:3 rectangle, centred, enlarged by whole
  // factors with nearest neighbour and smoothed only for the last step.

  const page = document.createElement('canvas');
  page.width = kColumns;
  page.height = kRows;
  const pageContext = page.getContext && page.getContext('2d');
  const enlarged = document.createElement('canvas');
  const enlargedContext = enlarged.getContext && enlarged.getContext('2d');
  const context = canvas.getContext && canvas.getContext('2d', { alpha: false });
  const pageImage = pageContext ? pageContext.createImageData(kColumns, kRows) : null;
  let layout = null;
  let dirty = false;
  let frames = 0;

  function layoutFor(width, height) {
    let w;
    let h;
    // The screen is 4:3, so a pixel is 1.2 times taller than wide.
    if (width * 3 >= height * 4) {
      h = height;
      w = Math.min(width, Math.floor((height * 4 + 1) / 3));
    } else {
      w = width;
      h = Math.min(height, Math.floor((width * 3 + 2) / 4));
    }
    return {
      x: Math.floor((width - w) / 2),
      y: Math.floor((height - h) / 2),
      width: w,
      height: h,
      factorX: Math.max(1, Math.ceil(w / kColumns)),
      factorY: Math.max(1, Math.ceil(h / kRows)),
    };
  }

  // Sizes the canvas to the box in device pixels, so that one canvas pixel
  // is one pixel of the display at any device pixel ratio.
  function resize(cssWidth, cssHeight, deviceWidth, deviceHeight) {
    if (cssWidth <= 0 || cssHeight <= 0 || deviceWidth <= 0 || deviceHeight <= 0) return;
    const across = deviceWidth / cssWidth;
    const down = deviceHeight / cssHeight;
    layout = layoutFor(deviceWidth, deviceHeight);
    canvas.width = layout.width;
    canvas.height = layout.height;
    canvas.style.left = layout.x / across + 'px';
    canvas.style.top = layout.y / down + 'px';
    canvas.style.width = layout.width / across + 'px';
    canvas.style.height = layout.height / down + 'px';
    enlarged.width = kColumns * layout.factorX;
    enlarged.height = kRows * layout.factorY;
    if (ready) {
      dirty = true;
      requestFrame();
    }
  }

  function measure() {
    const ratio = window.devicePixelRatio || 1;
    const w = box.clientWidth;
    const h = box.clientHeight;
    resize(w, h, Math.round(w * ratio), Math.round(h * ratio));
  }

  // A change of the device pixel ratio (zoom, another screen) is followed
  // by a new query for the new ratio.
  function watchRatio() {
    if (!window.matchMedia) return;
    const query = matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    query.addEventListener('change', () => {
      measure();
      watchRatio();
    }, { once: true });
  }

  function watchSize() {
    if (typeof ResizeObserver === 'function') {
      const observer = new ResizeObserver((entries) => {
        const e = entries[0];
        const device = e.devicePixelContentBoxSize && e.devicePixelContentBoxSize[0];
        const css = e.contentBoxSize && e.contentBoxSize[0];
        if (device && css) resize(css.inlineSize, css.blockSize, device.inlineSize, device.blockSize);
        else measure();
      });
      try {
        observer.observe(box, { box: 'device-pixel-content-box' });
      } catch (e) {
        observer.observe(box);
      }
    } else {
      window.addEventListener('resize', measure);
    }
    watchRatio();
    measure();
  }

  function draw() {
    dirty = false;
    if (!layout) return;
    const at = Module._starburst_picture();
    if (at === 0) return;
    pageImage.data.set(HEAPU8.subarray(at, at + kPixels * 4));
    pageContext.putImageData(pageImage, 0, 0);
    const direct = enlarged.width === layout.width && enlarged.height === layout.height;
    enlargedContext.imageSmoothingEnabled = false;
    enlargedContext.drawImage(page, 0, 0, enlarged.width, enlarged.height);
    context.imageSmoothingEnabled = !direct;
    context.imageSmoothingQuality = 'low';
    context.drawImage(enlarged, 0, 0, layout.width, layout.height);
    if (++frames === 1) performance.mark('starburst-first-frame');
  }

  // ---- The pace: the machine's time on display frames.

  let paced = true;
  let waiting = null; // { machineMs, wakeUp } while the program waits for a frame
  let origin = null; // the wall time at which machine time 0 is due
  let reanchor = false;
  let frameRequested = false;
  let frameTime = null; // the time of the display frame being handled, while it is
  let frameInterval = 1000 / 60;
  let lastFrameStart = null;
  let lastSlice = 0;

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
    if (waiting && paced) {
      if (reanchor || t - (origin + waiting.machineMs) > kStallSlackMs) {
        origin = t - waiting.machineMs;
      }
      reanchor = false;
      // A time due before the middle of this frame belongs to it.
      if (origin + waiting.machineMs <= t + frameInterval / 2) {
        const wakeUp = waiting.wakeUp;
        waiting = null;
        frameTime = t;
        try {
          wakeUp(); // the program runs on to its next wait
        } finally {
          frameTime = null;
        }
      }
    }
    if (dirty) draw();
    if (waiting && paced) requestFrame();
  }

  const slices = new MessageChannel();
  let sliceWake = null;
  slices.port1.onmessage = () => {
    const wakeUp = sliceWake;
    sliceWake = null;
    lastSlice = performance.now();
    wakeUp();
  };

  function wait(machineMs, wakeUp) {
    if (machineMs < 0) {
      // Unpaced: keep going, but let the browser draw and take events.
      if (performance.now() - lastSlice < kUnpacedSliceMs) {
        wakeUp();
      } else {
        sliceWake = wakeUp;
        slices.port2.postMessage(0);
      }
      return;
    }
    if (origin === null) origin = performance.now() - machineMs;
    // Within a frame, a time due in it needs no other frame: a short
    // countdown between two polls passes here.
    if (frameTime !== null && origin + machineMs <= frameTime + frameInterval / 2) {
      wakeUp();
      return;
    }
    waiting = { machineMs, wakeUp };
    requestFrame();
  }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden) return;
    reanchor = true;
    requestFrame();
  });

  // ---- Keys: the keyboard's keystrokes, as (character, scan code).

  const kEnter = [13, 0x1c];
  const kEsc = [27, 0x01];
  const kLeft = [0, 0x4b];
  const kRight = [0, 0x4d];
  // Keys without a character give their scan code; the program ignores them.
  const kNamed = new Map([
    ['ArrowUp', [0, 0x48]], ['ArrowDown', [0, 0x50]], ['Home', [0, 0x47]], ['End', [0, 0x4f]],
    ['PageUp', [0, 0x49]], ['PageDown', [0, 0x51]], ['Insert', [0, 0x52]], ['Delete', [0, 0x53]],
    ['F1', [0, 0x3b]], ['F2', [0, 0x3c]], ['F3', [0, 0x3d]], ['F4', [0, 0x3e]], ['F5', [0, 0x3f]],
    ['F6', [0, 0x40]], ['F7', [0, 0x41]], ['F8', [0, 0x42]], ['F9', [0, 0x43]], ['F10', [0, 0x44]],
    ['F12', [0, 0x86]], ['Tab', [9, 0x0f]], ['Backspace', [8, 0x0e]],
  ]);
  let keys = [];

  // The keystroke of a key press and whether the program uses the key; null
  // for keys without one (a modifier alone, F11, which is the browser's).
  function keystrokeOf(e) {
    switch (e.code) {
      case 'Enter':
      case 'NumpadEnter':
        return { key: kEnter, used: true };
      case 'Escape':
        return { key: kEsc, used: true };
      case 'ArrowLeft':
        return { key: kLeft, used: true };
      case 'ArrowRight':
        return { key: kRight, used: true };
      case 'Numpad4': // the digit with Num Lock on, which the program ignores
        return { key: e.key === '4' ? [0x34, 0x4b] : kLeft, used: true };
      case 'Numpad6':
        return { key: e.key === '6' ? [0x36, 0x4d] : kRight, used: true };
      default:
        break;
    }
    if (kNamed.has(e.key)) return { key: kNamed.get(e.key), used: false };
    const chars = [...e.key];
    if (chars.length === 1) {
      const c = chars[0].codePointAt(0);
      if (c >= 32 && c < 256) return { key: [c, 0], used: false };
    }
    return null;
  }

  function press(key) {
    // The program's buffer holds 15 keystrokes; anything past that while it
    // is full would be lost there anyway.
    if (!running || keys.length >= 15) return;
    keys.push(key);
  }

  function nextKey() {
    const key = keys.shift();
    return key === undefined ? -1 : key[0] | (key[1] << 8);
  }

  // The keys held down now. The end screen's button takes the focus only once
  // every key is up, so a held Enter that ended the program cannot press it.
  const held = new Set();
  let focusWhenReleased = false;

  function focusAgainButton() {
    focusWhenReleased = held.size > 0;
    if (!focusWhenReleased) againButton.focus();
  }

  window.addEventListener('keyup', (e) => {
    held.delete(e.code);
    if (focusWhenReleased && held.size === 0 && !running) focusAgainButton();
  });
  window.addEventListener('blur', () => held.clear());

  window.addEventListener('keydown', (e) => {
    document.body.classList.remove('touch');
    held.add(e.code);
    if (!running) {
      // The end screen's button takes Enter, but never a key's auto-repeat.
      if (e.repeat) e.preventDefault();
      return;
    }
    const k = keystrokeOf(e);
    if (!k) return;
    if (k.used) e.preventDefault();
    press(k.key);
  });

  // The touch buttons feed the same buffer.
  const kButtons = { enter: kEnter, esc: kEsc, left: kLeft, right: kRight };
  for (const button of document.querySelectorAll('#touch button')) {
    button.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      press(kButtons[button.dataset.key]);
    });
  }
  window.addEventListener('pointerdown', (e) => {
    if (e.pointerType === 'touch') document.body.classList.add('touch');
  }, true);
  if (window.matchMedia && matchMedia('(pointer: coarse)').matches) {
    document.body.classList.add('touch');
  }

  // ---- Full screen and the screenshot.

  fullButton.addEventListener('click', () => {
    fullButton.blur();
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen();
  });
  if (!document.documentElement.requestFullscreen) fullButton.hidden = true;

  const kCrcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) c = kCrcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }

  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
    return out;
  }

  // zlib's stream format, compressed by the browser where it can.
  async function zlib(bytes) {
    if (typeof CompressionStream === 'function') {
      const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
      return new Uint8Array(await new Response(stream).arrayBuffer());
    }
    // Stored blocks, each at most 65,535 bytes, and the Adler-32 sum.
    const parts = [Uint8Array.of(0x78, 0x01)];
    for (let at = 0; at < bytes.length || at === 0; at += 65535) {
      const block = bytes.subarray(at, at + 65535);
      const last = at + 65535 >= bytes.length ? 1 : 0;
      const n = block.length;
      parts.push(Uint8Array.of(last, n & 0xff, n >> 8, ~n & 0xff, (~n >> 8) & 0xff), block);
      if (last) break;
    }
    let a = 1;
    let b = 0;
    for (const x of bytes) {
      a = (a + x) % 65521;
      b = (b + a) % 65521;
    }
    parts.push(Uint8Array.of(b >> 8, b & 0xff, a >> 8, a & 0xff));
    return new Uint8Array(await new Blob(parts).arrayBuffer());
  }

  // The page as a 320 x 200 PNG in the 16-colour palette, four bits a pixel,
  // so a pixel's index is its colour number.
  async function pagePng(pixels) {
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, kColumns);
    view.setUint32(4, kRows);
    header.set([4, 3, 0, 0, 0], 8);
    const palette = HEAPU8.slice(Module._starburst_palette(), Module._starburst_palette() + 48);
    const rowBytes = kColumns / 2;
    const raw = new Uint8Array(kRows * (rowBytes + 1));
    for (let row = 0; row < kRows; ++row) {
      const at = row * (rowBytes + 1); // each row starts with filter type 0
      for (let i = 0; i < rowBytes; ++i) {
        const p = row * kColumns + i * 2;
        raw[at + 1 + i] = ((pixels[p] & 15) << 4) | (pixels[p + 1] & 15);
      }
    }
    const signature = Uint8Array.of(137, 80, 78, 71, 13, 10, 26, 10);
    return new Blob([signature, chunk('IHDR', header), chunk('PLTE', palette),
      chunk('IDAT', await zlib(raw)), chunk('IEND', new Uint8Array(0))], { type: 'image/png' });
  }

  shotButton.addEventListener('click', async () => {
    shotButton.blur();
    const pixels = api.visiblePage();
    if (!pixels) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(await pagePng(pixels));
    link.download = 'starburst.png';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  });

  // ---- The run and its end.

  const kEndings = {
    1: 'Enter ended the program.',
    2: 'Esc ended the program.',
    3: 'The key script came to its end.',
    5: 'The program ended.',
  };

  let settings = null;

  async function run() {
    running = true;
    keys = [];
    paced = settings.paced;
    origin = null;
    waiting = null;
    endBox.hidden = true;
    document.body.classList.remove('ended');
    if (settings.keys) {
      const at = Module._starburst_script_buffer(settings.keys.length);
      HEAPU8.set(settings.keys, at);
    }
    performance.mark('starburst-run-start');
    const ending = await Module.ccall('starburst_run', 'number', ['number', 'number'],
      [settings.keys ? 1 : 0, settings.paced ? 1 : 0], { async: true });
    performance.mark('starburst-run-end');
    running = false;
    keys = [];
    endText.textContent = ending === 4 ? UTF8ToString(Module._starburst_failure())
                                       : kEndings[ending] || kEndings[5];
    document.body.classList.add('ended');
    endBox.hidden = false;
    focusAgainButton();
    dirty = true;
    requestFrame();
  }

  // A new run reads the address again, so an edited key script is taken.
  againButton.addEventListener('click', () => {
    if (running) return;
    settings = readFragment();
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
    // How many pictures the canvas has drawn, for tests of the pace.
    framesDrawn() {
      return frames;
    },
  };
  window.starburst = api;

  // ---- Start-up

  Module.onRuntimeInitialized = () => {
    ready = true;
    run();
  };
  Module.onAbort = () => {
    running = false;
    if (!messageBox.hidden) return;
    fail('The program stopped on an internal error; reloading the page starts it again.');
  };

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('This page runs the program as WebAssembly, which this browser does not offer. ' +
         'A current Chrome, Firefox, Safari or Edge will show it.');
  } else if (!context || !pageContext || !enlargedContext) {
    fail('This page draws on a canvas, which this browser does not offer. ' +
         'A current Chrome, Firefox, Safari or Edge will show it.');
  } else {
    settings = readFragment();
    if (settings.error) fail('The address cannot be run: ' + settings.error + '.');
    else watchSize();
  }
  // Without a way to run, the program is not started.
  if (!messageBox.hidden) Module.onRuntimeInitialized = () => {};

  return {
    shown() {
      dirty = true;
      requestFrame();
    },
    wait,
    nextKey,
  };
})();
