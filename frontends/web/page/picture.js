// The picture: the largest 4:3 rectangle of the screen box, centred,
// enlarged by whole factors with nearest neighbour and smoothed only for the
// last step. The layout is the window's, from the program's module.
//
// The canvas holds the whole-factor enlargement, one drawImage a frame; the
// browser's compositor makes the last, smoothed step to the laid-out size,
// so that no engine resamples the large picture on the processor each frame
// and the canvas holds only the palette's colours.

/* global Module, HEAPU8, HEAP32 */
var StarburstPicture = (function () {
  'use strict';

  const kColumns = 320;
  const kRows = 200;
  const kPixels = kColumns * kRows;

  const box = document.getElementById('screen');
  const canvas = document.getElementById('picture');
  const page = document.createElement('canvas');
  page.width = kColumns;
  page.height = kRows;
  const pageContext = page.getContext && page.getContext('2d');
  const context = canvas.getContext && canvas.getContext('2d', { alpha: false });
  const pageImage = pageContext ? pageContext.createImageData(kColumns, kRows) : null;

  let ready = false;
  let size = null; // the box in CSS and device pixels, kept until the module is ready
  let layout = null;
  let dirty = false;
  let frames = 0;

  function layoutFor(width, height) {
    const at = Module._starburst_layout(width, height) >> 2;
    const [x, y, w, h, factorX, factorY] = HEAP32.subarray(at, at + 6);
    return { x, y, width: w, height: h, factorX, factorY };
  }

  // Lays the canvas out in the box, the layout counted in device pixels so
  // that the whole-factor steps land on the display's own pixels at any
  // device pixel ratio.
  function resize(cssWidth, cssHeight, deviceWidth, deviceHeight) {
    if (cssWidth <= 0 || cssHeight <= 0 || deviceWidth <= 0 || deviceHeight <= 0) return;
    // Some browsers (and emulated screens) report the device box as the CSS
    // box whatever the ratio: the ratio then says how many pixels there are.
    const ratio = window.devicePixelRatio || 1;
    if (ratio !== 1 && deviceWidth === cssWidth && deviceHeight === cssHeight) {
      deviceWidth = Math.round(cssWidth * ratio);
      deviceHeight = Math.round(cssHeight * ratio);
    }
    size = { cssWidth, cssHeight, deviceWidth, deviceHeight };
    if (!ready) return;
    const across = deviceWidth / cssWidth;
    const down = deviceHeight / cssHeight;
    layout = layoutFor(deviceWidth, deviceHeight);
    canvas.width = kColumns * layout.factorX;
    canvas.height = kRows * layout.factorY;
    canvas.style.left = layout.x / across + 'px';
    canvas.style.top = layout.y / down + 'px';
    canvas.style.width = layout.width / across + 'px';
    canvas.style.height = layout.height / down + 'px';
    canvas.classList.add('placed');
    changed();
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

  function watch() {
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

  // The module is there: the layout can be asked for.
  function start() {
    ready = true;
    if (size) resize(size.cssWidth, size.cssHeight, size.deviceWidth, size.deviceHeight);
  }

  function draw() {
    dirty = false;
    if (!layout) return;
    const at = Module._starburst_picture();
    if (at === 0) return;
    pageImage.data.set(HEAPU8.subarray(at, at + kPixels * 4));
    pageContext.putImageData(pageImage, 0, 0);
    context.imageSmoothingEnabled = false;
    context.drawImage(page, 0, 0, canvas.width, canvas.height);
    if (++frames === 1) performance.mark('starburst-first-frame');
  }

  // A new picture to draw at the next display frame.
  function changed() {
    dirty = true;
    StarburstPace.requestFrame();
  }

  return {
    usable: () => Boolean(context && pageContext),
    watch,
    start,
    changed,
    // Called at every display frame.
    onDisplayFrame() {
      if (dirty) draw();
    },
    framesDrawn: () => frames,
  };
})();
