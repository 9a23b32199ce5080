// The page's own keys, which the machine never sees: quit, pause and single
// step, the key list; and what the page says: the title, the caption, the
// new speed.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openTab, sharedBrowser, sleep, waitForState } from './browser.mjs';

const shared = sharedBrowser();

const title = (tab) => tab.evaluate(() => document.title);
const drawn = (tab) => tab.evaluate(() => window.starburst.drawingFrames());

async function waitForTitle(tab, pattern, timeout = 5000) {
  try {
    await tab.waitForFunction((source) => new RegExp(source).test(document.title),
      { timeout, polling: 20 }, pattern.source);
  } catch {
    assert.fail(`the title ${await title(tab)} never matched ${pattern}`);
  }
  return title(tab);
}

test('pause holds the machine, "." steps one frame, and the title says so', async () => {
  const tab = await openTab(shared.browser);
  await tab.goto(shared.site);
  await waitForState(tab, 'drawing');
  assert.match(await waitForTitle(tab, /^starburst — drawing \d+%$/), /drawing/);
  assert.equal(await tab.$eval('#notice', (e) => e.textContent), 'Enter: play · C: calm · F1: keys · Ctrl+Q: quit');

  for (const key of ['Space', 'Pause']) {
    await tab.keyboard.press(key);
    await waitForTitle(tab, /^starburst — paused$/);
    assert.match(await tab.$eval('#notice', (e) => e.textContent), /^Paused/);
    const held = await drawn(tab);
    const pictures = await tab.evaluate(() => window.starburst.framesDrawn());
    await sleep(300);
    assert.equal(await drawn(tab), held, `${key}: the machine stands`);
    assert.equal(await tab.evaluate(() => window.starburst.framesDrawn()), pictures);
    for (let i = 1; i <= 3; ++i) {
      await tab.keyboard.press('Period');
      await tab.waitForFunction((n) => window.starburst.drawingFrames() === n, { timeout: 2000 }, held + i);
    }
    await sleep(200);
    assert.equal(await drawn(tab), held + 3, `${key}: three steps, three frames`);
    await tab.keyboard.press(key);
    await waitForTitle(tab, /^starburst — drawing \d+%$/);
    await tab.waitForFunction((n) => window.starburst.drawingFrames() > n + 10, { timeout: 2000 }, held + 3);
  }

  // The playback's title gives its speed; an arrow shows the new one.
  await tab.keyboard.press('Enter');
  await waitForState(tab, 'playback', 5000);
  assert.equal(await waitForTitle(tab, /playback, /), 'starburst — playback, 25 frames/s');
  // A press can be taken by the playback's poll that reads only Enter.
  let faster = 'starburst — playback, 25 frames/s';
  for (let i = 0; i < 20 && faster.endsWith(' 25 frames/s'); ++i) {
    await tab.keyboard.press('ArrowRight');
    await tab.waitForFunction(() => !document.title.endsWith(' 25 frames/s'), { timeout: 500 })
      .catch(() => {});
    faster = await title(tab);
  }
  assert.match(faster, /^starburst — playback, \d+ frames\/s$/);
  assert.notEqual(faster, 'starburst — playback, 25 frames/s');
  assert.equal(await tab.$eval('#notice', (e) => (e.hidden ? '' : e.textContent)),
    faster.replace('starburst — playback, ', ''));
  // The speed stands for a second; after it the first keys' caption may
  // stand again until five seconds into the run.
  await tab.waitForSelector('#notice[hidden]', { timeout: 6000 });
  // The caption has faded by now.
  await tab.waitForSelector('#caption.faded', { timeout: 8000 });
  assert.equal(await tab.$eval('#notice', (e) => e.hidden), true);
  assert.deepEqual(tab.errors, []);
  await tab.close();
});

test('the key list opens with F1, ? and Help, and any key closes it unseen by the machine', async () => {
  const tab = await openTab(shared.browser);
  await tab.goto(shared.site);
  await waitForState(tab, 'drawing');
  const open = [() => tab.keyboard.press('F1'), () => tab.keyboard.type('?'), () => tab.click('#help')];
  for (const opening of open) {
    await opening();
    await tab.waitForSelector('#keys:not([hidden])', { timeout: 2000 });
    assert.match(await tab.$eval('#keys', (e) => e.textContent), /Ctrl\+Q[\s\S]*Esc|Esc[\s\S]*Ctrl\+Q/);
    // Enter closes the list; had it reached the machine, the drawing would end.
    await tab.keyboard.press('Enter');
    await tab.waitForSelector('#keys[hidden]', { timeout: 2000 });
    await sleep(100);
    assert.equal(await tab.evaluate(() => window.starburst.state()), 'drawing');
  }
  await tab.close();
});

test('Ctrl+Q ends the run at once: drawing, paused, and in a pause of seconds', async () => {
  const tab = await openTab(shared.browser);
  const quit = async () => {
    await tab.keyboard.down('Control');
    await tab.keyboard.press('KeyQ');
    await tab.keyboard.up('Control');
    await waitForState(tab, 'ended', 2000);
    assert.equal(await tab.$eval('#end-text', (e) => e.textContent), 'Ctrl+Q ended the program.');
    assert.equal(await title(tab), 'starburst — ended');
  };
  await tab.goto(shared.site);
  await waitForState(tab, 'drawing');
  await quit();

  await tab.click('#again');
  await waitForState(tab, 'drawing', 5000);
  await tab.keyboard.press('Space');
  await waitForTitle(tab, /paused/);
  await quit();

  // Each Left seen doubles the playback's pause, until a frame lasts seconds.
  await tab.click('#again');
  await waitForState(tab, 'drawing', 5000);
  await tab.keyboard.press('Enter');
  await waitForState(tab, 'playback', 5000);
  for (let i = 0; i < 4; ++i) {
    for (let k = 0; k < 15; ++k) await tab.keyboard.press('ArrowLeft');
    await sleep(250);
  }
  await waitForTitle(tab, /^starburst — playback(, 1 frames\/s)?$/, 10000);
  await quit();
  assert.deepEqual(tab.errors, []);
  await tab.close();
});
