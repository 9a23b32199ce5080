// Kind to the viewer: calm mode for reduced motion, the page offline and
// installable, and buttons beside the picture on a phone.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { goldenCases, keysFragment, openTab, pageHash, sharedBrowser, sleep,
  waitForState } from './browser.mjs';

const shared = sharedBrowser();

async function calmTab(viewport) {
  const tab = await openTab(shared.browser, viewport);
  await tab.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  return tab;
}

// For `ms`, at every display frame: the drawing's frame count, whether the
// machine's screen and the canvas changed since the frame before.
function sampleFrames(tab, ms) {
  return tab.evaluate((duration) => new Promise((resolve) => {
    const hash = (bytes) => {
      let h = 0x811c9dc5;
      for (let i = 0; i < bytes.length; i += 7) h = Math.imul(h ^ bytes[i] ^ (i & 0xff), 0x01000193);
      return h;
    };
    const samples = [];
    const end = performance.now() + duration;
    const tick = () => {
      samples.push({ frames: window.starburst.drawingFrames(), state: window.starburst.state(),
        screen: hash(window.starburst.visiblePage()), canvas: hash(window.starburst.shownPage()),
        at: performance.now() });
      if (performance.now() < end) requestAnimationFrame(tick);
      else resolve(samples);
    };
    requestAnimationFrame(tick);
  }), ms);
}

test('calm mode: the drawing shows one page of six, the playback at most 3 frames a second', async () => {
  const tab = await calmTab();
  await tab.goto(shared.site);
  await waitForState(tab, 'drawing');
  assert.equal(await tab.evaluate(() => window.starburst.calm()), true);
  assert.equal(await tab.$eval('#calm', (e) => e.getAttribute('aria-pressed')), 'true');
  // Past the first seconds, where the screen is black.
  await tab.waitForFunction(() => window.starburst.drawingFrames() > 320, { timeout: 10000 });

  // The drawing polls after each frame: after n polls the canvas shows the
  // frame of poll 6 * floor((n - 1) / 6), so it may change only where that
  // block of six frames does.
  const drawing = await sampleFrames(tab, 1500);
  const block = (n) => Math.floor((n - 1) / 6);
  let screenChanges = 0;
  let canvasChanges = 0;
  for (let i = 1; i < drawing.length; ++i) {
    if (drawing[i].screen !== drawing[i - 1].screen) ++screenChanges;
    if (drawing[i].canvas === drawing[i - 1].canvas) continue;
    ++canvasChanges;
    assert.ok(block(drawing[i].frames) > block(drawing[i - 1].frames),
      `the canvas changed between frames ${drawing[i - 1].frames} and ${drawing[i].frames}`);
  }
  const frames = drawing.at(-1).frames - drawing[0].frames;
  assert.ok(canvasChanges > 0 && canvasChanges <= frames / 6 + 1,
    `${canvasChanges} pictures in ${frames} frames`);
  // The machine still shows every frame.
  assert.ok(screenChanges > drawing.length / 2, `${screenChanges} changes of the screen in ${drawing.length}`);

  await tab.keyboard.press('Enter');
  await waitForState(tab, 'playback', 5000);
  const playback = await sampleFrames(tab, 2000);
  // A third of a second of machine time between pictures; the wall clock
  // may bring one a little early after a late one (the pace's slack).
  const changes = playback.filter((s, i) => i > 0 && s.canvas !== playback[i - 1].canvas);
  const seconds = (playback.at(-1).at - playback[0].at) / 1000;
  assert.ok(changes.length >= 4 && changes.length <= seconds * 3 + 1,
    `${changes.length} pictures in ${seconds} s`);

  // The switch turns it off: every frame again.
  await tab.click('#calm');
  assert.equal(await tab.evaluate(() => window.starburst.calm()), false);
  const full = await sampleFrames(tab, 500);
  const fullChanges = full.filter((s, i) => i > 0 && s.canvas !== full[i - 1].canvas).length;
  assert.ok(fullChanges > full.length / 4, `${fullChanges} pictures in ${full.length} display frames`);
  assert.deepEqual(tab.errors, []);
  await tab.close();
});

test('calm mode leaves the machine alone: the golden pages and dot trace', async () => {
  const golden = goldenCases().find((c) => c.name === 'full');
  const tab = await calmTab();
  await tab.goto(shared.site + keysFragment(golden.keys));
  await waitForState(tab, 'ended');
  const pages = await tab.evaluate(() => [0, 1, 2, 3, 4, 5, 6, 7].map((n) => [...window.starburst.page(n)]));
  assert.deepEqual(pages.map(pageHash), golden.pages);
  assert.equal(await tab.evaluate(() => window.starburst.dotTrace()), golden.trace);
  await tab.close();
});

test('the page opens again offline from its service worker, and installs', async () => {
  // Installing needs a profile that is not incognito: the browser's own.
  const tab = await openTab(shared.browser);
  // What the server is asked for the module: the worker takes its copy from
  // the browser's cache, so only the page's own request reaches the server.
  const asked = [];
  const count = (request) => { if (request.url.startsWith('/index.wasm')) asked.push(request.url); };
  shared.server.on('request', count);
  try {
    await tab.goto(shared.site);
    await waitForState(tab, 'drawing');
    await tab.evaluate(() => navigator.serviceWorker.ready);
    await tab.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 5000 });
    assert.equal(asked.length, 1, `the module was asked for ${asked.length} times`);
    const cacheNames = await tab.evaluate(() => caches.keys());
    assert.equal(cacheNames.length, 1);
    assert.match(cacheNames[0], /^starburst-page-\d+\.\d+\.\d+$/);

    const session = await tab.createCDPSession();
    const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = await tab.evaluate(async () => (await fetch('manifest.webmanifest')).json());
    assert.deepEqual(manifest.icons.map((i) => i.sizes), ['192x192', '512x512']);
    assert.equal(manifest.name, 'starburst');

    await tab.setOfflineMode(true);
    await tab.reload();
    await waitForState(tab, 'drawing', 10000);
    assert.equal(await tab.evaluate(() => navigator.serviceWorker.controller !== null), true);
    await tab.waitForFunction(() => window.starburst.framesDrawn() > 10);
  } finally {
    shared.server.off('request', count);
    await tab.setOfflineMode(false);
    await tab.evaluate(async () => {
      for (const r of await navigator.serviceWorker.getRegistrations()) await r.unregister();
    });
    await tab.close();
  }
});

test('on a phone held sideways the buttons stand beside the picture', async () => {
  const tab = await openTab(shared.browser, { width: 844, height: 390, hasTouch: true, isMobile: true });
  await tab.goto(shared.site);
  await waitForState(tab, 'drawing');
  await sleep(100);
  const boxes = await tab.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { name: e.textContent, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    return {
      canvas: box(document.getElementById('picture')),
      buttons: [...document.querySelectorAll('#app button')].filter((b) => b.offsetParent !== null).map(box),
    };
  });
  const names = boxes.buttons.map((b) => b.name);
  for (const name of ['Play', 'Slower', 'Faster', 'Quit', 'Pause', 'Help']) assert.ok(names.includes(name), name);
  const c = boxes.canvas;
  assert.ok(c.bottom - c.top >= 389, `the picture keeps the height: ${JSON.stringify(c)}`);
  for (const b of boxes.buttons) {
    const apart = b.right <= c.left || b.left >= c.right || b.bottom <= c.top || b.top >= c.bottom;
    assert.ok(apart, `${b.name} ${JSON.stringify(b)} over the picture ${JSON.stringify(c)}`);
    assert.ok(b.left >= 0 && b.right <= 844 && b.top >= 0 && b.bottom <= 390, `${b.name} on the screen`);
  }
  // Quit is the host's quit.
  await tab.tap('#touch button[data-action="quit"]');
  await waitForState(tab, 'ended', 2000);
  await tab.close();
});

test('on a slow link the module is asked for at once, beside its script, and both come compressed', async () => {
  // A first visit: a context with an empty cache, 150 ms away at 1.6 Mbit/s.
  const context = await shared.browser.createBrowserContext();
  const tab = await context.newPage();
  try {
    const session = await tab.createCDPSession();
    await session.send('Network.enable');
    await session.send('Network.emulateNetworkConditions', {
      offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8,
    });
    const asked = new Map();
    const done = new Map();
    const encoding = new Map();
    const name = (url) => new URL(url).pathname.slice(1);
    const ids = new Map();
    session.on('Network.requestWillBeSent', (e) => {
      ids.set(e.requestId, name(e.request.url));
      if (!asked.has(name(e.request.url))) asked.set(name(e.request.url), e.timestamp);
    });
    session.on('Network.responseReceived', (e) => {
      encoding.set(name(e.response.url), e.response.headers['content-encoding'] || e.response.headers['Content-Encoding']);
    });
    session.on('Network.loadingFinished', (e) => done.set(ids.get(e.requestId), e.timestamp));
    await tab.goto(shared.site);
    await waitForState(tab, 'drawing', 30000);
    assert.ok(asked.has('index.wasm') && done.has('index.js'), [...asked.keys()].join(' '));
    assert.ok(asked.get('index.wasm') < done.get('index.js'),
      'the module was asked for only once its script had come');
    for (const file of ['', 'index.js', 'index.wasm']) {
      assert.match(encoding.get(file) || '', /^(br|gzip)$/, `${file || 'index.html'} came uncompressed`);
    }
  } finally {
    await context.close();
  }
});

test('unpaced without a key script, the playback waits for each key instead of spinning', async () => {
  const tab = await openTab(shared.browser);
  await tab.goto(shared.site + '#unpaced');
  await waitForState(tab, 'playback', 20000);
  // Spinning, the machine would show a new frame at every display frame.
  // (Two display frames first, for the picture the playback's first poll
  // left to draw.)
  await tab.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const before0 = await tab.evaluate(() => window.starburst.framesDrawn());
  await sleep(1000);
  assert.equal(await tab.evaluate(() => window.starburst.framesDrawn()), before0,
    'the canvas changed with no key pressed');
  // A key runs the machine on to its next poll that finds none: a frame
  // has two polls, so two keys show the next one.
  const before = await tab.evaluate(() => window.starburst.framesDrawn());
  await tab.keyboard.press('a');
  await tab.keyboard.press('a');
  await tab.waitForFunction((n) => window.starburst.framesDrawn() > n, { timeout: 2000 }, before);
  await tab.keyboard.press('KeyQ');
  await waitForState(tab, 'ended', 5000);
  await tab.close();
});
