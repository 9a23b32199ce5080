// The page gives the native program's pages, and the canvas shows them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { goldenCases, keysFragment, openTab, pageHash, sharedBrowser, siteDir,
  waitForState } from './browser.mjs';
import { indexAt, readPng, rgbAt } from './png.mjs';

const shared = sharedBrowser();

async function pageHashes(tab) {
  const pages = await tab.evaluate(() => [0, 1, 2, 3, 4, 5, 6, 7].map((n) => [...window.starburst.page(n)]));
  return pages.map(pageHash);
}

// Runs a key script unpaced to its end.
async function runScript(address, keys, viewport) {
  const tab = await openTab(shared.browser, viewport);
  await tab.goto(address + keysFragment(keys));
  await waitForState(tab, 'ended');
  return tab;
}

describe('golden pages', () => {
  for (const golden of goldenCases()) {
    test(golden.name, async () => {
      const tab = await runScript(shared.site, golden.keys);
      assert.deepEqual(await pageHashes(tab), golden.pages);
      if (golden.trace) assert.equal(await tab.evaluate(() => window.starburst.dotTrace()), golden.trace);
      assert.equal(await tab.$eval('#end-text', (e) => e.textContent), 'The key script came to its end.');
      assert.deepEqual(tab.errors, []);
      await tab.close();
    });
  }

  test('the single-file page from file://', async () => {
    const full = goldenCases().find((c) => c.name === 'full');
    const address = pathToFileURL(path.join(siteDir, 'starburst-single.html')).href;
    const tab = await runScript(address, full.keys);
    assert.deepEqual(await pageHashes(tab), full.pages);
    await tab.close();
  });
});

describe('the canvas', () => {
  // Every page pixel's centre on the screen shows its palette colour, in the
  // largest 4:3 rectangle centred on black; then the window changes size and
  // device pixel ratio and the picture follows.
  const sizes = [
    { width: 1280, height: 720, deviceScaleFactor: 1 },
    { width: 800, height: 1000, deviceScaleFactor: 1.5 },
    { width: 390, height: 844, deviceScaleFactor: 3 },
  ];
  let tab;

  before(async () => {
    tab = await runScript(shared.site, 'x'.repeat(3056), sizes[0]);
    // The end screen dims the picture and the caption lies over it; the
    // canvas under them is what is tested, in the whole window.
    for (const over of ['#end', '#tools', '#caption']) {
      await tab.$eval(over, (e) => { e.style.display = 'none'; });
    }
  });

  after(async () => tab?.close());

  for (const size of sizes) {
    test(`${size.width} x ${size.height} at ${size.deviceScaleFactor} device pixels a pixel`, async () => {
      await tab.setViewport(size);
      // Two display frames: the resize is seen, then drawn.
      await tab.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const visible = await tab.evaluate(() => [...window.starburst.visiblePage()]);
      const shot = readPng(await tab.screenshot({ type: 'png' }));
      const deviceWidth = Math.round(size.width * size.deviceScaleFactor);
      const deviceHeight = Math.round(size.height * size.deviceScaleFactor);
      assert.equal(shot.width, deviceWidth);
      assert.equal(shot.height, deviceHeight);

      // The picture has black edges of its own, so the canvas says where it
      // is, and the screenshot must be black everywhere outside it.
      const box = await tab.$eval('#picture', (c) => {
        const r = c.getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height, backing: c.width };
      });
      const s = size.deviceScaleFactor;
      const x0 = Math.round(box.x * s);
      const y0 = Math.round(box.y * s);
      const w = Math.round(box.width * s);
      const h = Math.round(box.height * s);
      assert.ok(Math.abs(w * 3 - h * 4) <= 4, `4:3: ${w} x ${h}`);
      // The whole factor that first covers the device's pixels, then one
      // smoothed step down to them: a backing store of the CSS size would
      // blur the picture.
      assert.ok(box.backing % 320 === 0 && box.backing >= w && box.backing - 320 < w,
        `the canvas holds ${box.backing} columns for ${w} device pixels`);
      assert.ok(w === deviceWidth || h === deviceHeight, `fills the window one way: ${JSON.stringify(box)} ${w} x ${h}`);
      assert.ok(Math.abs(x0 * 2 + w - deviceWidth) <= 1 && Math.abs(y0 * 2 + h - deviceHeight) <= 1,
        'centred');
      for (let y = 0; y < deviceHeight; y += 7) {
        for (let x = 0; x < deviceWidth; x += 7) {
          if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) continue;
          assert.deepEqual(rgbAt(shot, x, y), [0, 0, 0], `black at ${x}, ${y}`);
        }
      }

      const colours = await tab.evaluate(() => {
        const at = Module._starburst_palette();
        return [...HEAPU8.slice(at, at + 48)];
      });
      let wrong = 0;
      let first = '';
      for (let row = 0; row < 200; ++row) {
        for (let column = 0; column < 320; ++column) {
          const x = Math.floor(x0 + ((column + 0.5) * w) / 320);
          const y = Math.floor(y0 + ((row + 0.5) * h) / 200);
          const c = visible[row * 320 + column];
          const want = colours.slice(c * 3, c * 3 + 3);
          const got = rgbAt(shot, x, y);
          if (got.some((v, i) => v !== want[i])) {
            if (wrong++ === 0) first = `pixel ${column}, ${row}: ${got} for colour ${c} (${want})`;
          }
        }
      }
      assert.equal(wrong, 0, `${wrong} pixel centres off, first ${first}`);
    });
  }
});

describe('the screenshot', () => {
  // The button and F12 save what the canvas shows at 960 x 720 in the
  // palette: each pixel three wide and three or four high, so the block
  // centres give the page back.
  for (const how of ['button', 'F12']) {
    test(`by the ${how}: the visible page as a 16-colour PNG at 4:3`, async () => {
      const tab = await runScript(shared.site, 'x'.repeat(2599));
      const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'starburst-download-'));
      try {
        const session = await tab.createCDPSession();
        await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
        // The end screen's button holds the focus; the page's keys still work.
        if (how === 'button') await tab.click('#screenshot');
        else await tab.keyboard.press('F12');
        const named = () => fs.readdirSync(folder).filter((f) => /^starburst-\d{8}-\d{6}\.png$/.test(f));
        for (let i = 0; i < 200 && named().length === 0; ++i) await new Promise((r) => setTimeout(r, 25));
        const png = readPng(fs.readFileSync(path.join(folder, named()[0])));
        assert.deepEqual([png.width, png.height, png.colourType, png.depth], [960, 720, 3, 4]);
        const visible = await tab.evaluate(() => [...window.starburst.visiblePage()]);
        const colours = await tab.evaluate(() => {
          const at = Module._starburst_palette();
          return [...HEAPU8.slice(at, at + 48)];
        });
        assert.deepEqual([...png.palette], colours);
        let blocksOff = 0;
        const indices = [];
        for (let row = 0; row < 200; ++row) {
          const top = Math.ceil((row * 18) / 5);
          const bottom = Math.ceil(((row + 1) * 18) / 5);
          for (let column = 0; column < 320; ++column) {
            const c = indexAt(png, column * 3, top);
            indices.push(c);
            for (let y = top; y < bottom; ++y) {
              for (let x = column * 3; x < column * 3 + 3; ++x) if (indexAt(png, x, y) !== c) ++blocksOff;
            }
          }
        }
        assert.equal(blocksOff, 0, 'every block one colour');
        assert.equal(pageHash(indices), pageHash(visible));
      } finally {
        fs.rmSync(folder, { recursive: true, force: true });
        await tab.close();
      }
    });
  }
});

describe('what the page says when it cannot run', () => {
  // An address part the page does not know is refused, as the command line
  // refuses an unknown option; the message names the part and what is known.
  const known = /#keys=.*&unpaced/;
  const cases = [
    { name: 'no WebAssembly', prepare: () => { delete window.WebAssembly; }, says: /WebAssembly/ },
    { name: 'no canvas', prepare: () => { HTMLCanvasElement.prototype.getContext = () => null; },
      says: /canvas/ },
    { name: 'a broken key script', address: '#keys=%0&unpaced', says: /key script has a "%"/ },
    { address: '#key=x', says: /"key=x" is no option/ },
    { address: '#Keys=x', says: /"Keys=x" is no option/ },
    { address: '#keys=x&UNPACED', says: /"UNPACED" is no option/ },
    { address: '#keys=x&unpaced=1', says: /"unpaced=1" is no option/ },
    { address: '#keys=x&keys=y', says: /"keys" is given twice/ },
    { address: '?keys=x', says: /after "\?" instead of "#"/ },
    { address: '?unpaced#keys=x', says: /after "\?" instead of "#"/ },
  ];
  for (const c of cases) {
    test(c.name || `the address ${c.address}`, async () => {
      const tab = await openTab(shared.browser);
      if (c.prepare) await tab.evaluateOnNewDocument(c.prepare);
      await tab.goto(shared.site + (c.address || ''));
      await tab.waitForSelector('#message:not([hidden])');
      const text = await tab.$eval('#message', (e) => e.textContent);
      assert.match(text, c.says);
      assert.equal(await tab.evaluate(() => window.starburst?.state()), 'refused');
      // (Without WebAssembly, the module's loader itself stumbles.)
      if (c.address) {
        assert.match(text, known);
        assert.deepEqual(tab.errors, []);
      }
      await tab.close();
    });
  }

  test('the options it knows still run beside a query and an empty part', async () => {
    const tab = await openTab(shared.browser);
    await tab.goto(shared.site + '?lang=en#keys=xx%0D&&unpaced');
    await waitForState(tab, 'ended', 20000);
    assert.equal(await tab.evaluate(() => window.starburst.drawingFrames()), 3);
    await tab.close();
  });
});
