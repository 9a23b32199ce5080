// The page in Firefox ESR and WebKitGTK as in Chromium: every reference page
// and dot trace exact, the canvas in the palette's colours alone, and the
// host's keys (pause, quit).
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { goldenCases, keysFragment, pageHash, startServer } from './browser.mjs';
import { launchEngine, missing, waitIn } from './engines.mjs';

const state = (s) => `() => window.starburst && window.starburst.state() === '${s}'`;

for (const name of ['firefox', 'webkit']) {
  describe(`the page in ${name}`, { skip: missing(name) ?? false }, () => {
    let server;
    let site;
    let engine;
    before(async () => {
      ({ server, url: site } = await startServer());
      engine = await launchEngine(name);
    });
    after(async () => {
      await engine?.close();
      server?.close();
    });

    for (const golden of goldenCases()) {
      test(`the golden case ${golden.name}: pages and dot trace`, async () => {
        // A query of its own, so that the address differs by more than its
        // fragment and the page loads anew.
        await engine.goto(`${site}?case=${golden.name}${keysFragment(golden.keys)}`);
        await waitIn(engine, state('ended'));
        const got = await engine.evaluate(`() => ({
          pages: [0, 1, 2, 3, 4, 5, 6, 7].map((n) => Array.from(window.starburst.page(n))),
          trace: window.starburst.dotTrace() })`);
        assert.deepEqual(got.pages.map((p) => pageHash(p)), golden.pages);
        if (golden.trace) assert.equal(got.trace, golden.trace);
      });
    }

    test('the canvas holds only the palette\'s colours, and the host\'s keys pause and quit', async () => {
      await engine.goto(site);
      await waitIn(engine, state('drawing'));
      await waitIn(engine, '() => window.starburst.framesDrawn() > 30');
      const colours = await engine.evaluate(`() => {
        const c = document.getElementById('picture');
        const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const seen = new Set();
        for (let i = 0; i < px.length; i += 4) seen.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
        return seen.size;
      }`);
      assert.ok(colours >= 1 && colours <= 16, `${colours} colours in the canvas`);
      await engine.press('Space');
      await waitIn(engine, '() => window.starburst.paused()', 5000);
      await engine.press('Space');
      await waitIn(engine, '() => !window.starburst.paused()', 5000);
      await engine.press('q');
      await waitIn(engine, state('ended'), 5000);
      assert.equal(await engine.evaluate(`() => document.getElementById('end-text').textContent`),
        'Q ended the program.');
    });
  });
}
