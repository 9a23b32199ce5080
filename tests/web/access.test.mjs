// The page for every visitor: axe and Lighthouse find nothing to mend, the
// keyboard alone works (buttons take Enter and Space, the focus comes back
// from the key list, Calm has a key), the quit keys under a Cyrillic layout,
// the key list on short screens, the calm choice kept across visits, and
// window.starburst from the first moment.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';

import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';

import { openTab, sharedBrowser, sleep, waitForState } from './browser.mjs';

const shared = sharedBrowser();
const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// What axe finds wrong in the page as it is now, one line a rule.
async function axeViolations(tab) {
  if (!(await tab.evaluate(() => typeof window.axe === 'object'))) await tab.addScriptTag({ path: axeScript });
  return tab.evaluate(async () => (await window.axe.run(document)).violations
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
}

test('axe finds no violation at the start, in the playback, with the key list open and at the end', async () => {
  for (const viewport of [{ width: 1280, height: 720 }, { width: 390, height: 844, hasTouch: true, isMobile: true }]) {
    const tab = await openTab(shared.browser, viewport);
    await tab.goto(shared.site);
    await waitForState(tab, 'drawing');
    const found = {};
    found.start = await axeViolations(tab);
    await tab.keyboard.press('Enter');
    await waitForState(tab, 'playback', 5000);
    found.playback = await axeViolations(tab);
    await tab.keyboard.press('F1');
    await tab.waitForSelector('#keys:not([hidden])');
    found.keys = await axeViolations(tab);
    await tab.keyboard.press('Escape');
    await tab.waitForSelector('#keys', { hidden: true });
    await tab.keyboard.press('KeyQ');
    await waitForState(tab, 'ended', 5000);
    found.end = await axeViolations(tab);
    assert.deepEqual(found, { start: [], playback: [], keys: [], end: [] }, `at ${viewport.width} × ${viewport.height}`);
    await tab.close();
  }
});

// Lighthouse's audits of accessibility, best practices and search engines do
// not depend on timing; its performance score does, so scripts/bench-web.sh
// reports that one.
for (const [formFactor, config] of [['mobile', undefined], ['desktop', desktopConfig]]) {
  test(`Lighthouse gives 100 for accessibility, best practices and SEO on ${formFactor}`, async () => {
    const tab = await shared.browser.newPage();
    try {
      const result = await lighthouse(shared.site, { output: 'json', logLevel: 'error',
        onlyCategories: ['accessibility', 'best-practices', 'seo'] }, config, tab);
      const lhr = result.lhr;
      const failing = Object.values(lhr.audits)
        .filter((a) => a.score !== null && a.score < 1 && ['binary', 'numeric'].includes(a.scoreDisplayMode))
        .map((a) => a.id);
      const scores = Object.fromEntries(Object.entries(lhr.categories).map(([k, v]) => [k, Math.round(v.score * 100)]));
      assert.deepEqual(scores, { accessibility: 100, 'best-practices': 100, seo: 100 }, failing.join(', '));
    } finally {
      await tab.close();
    }
  });
}

const focused = (tab) => tab.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
const pressed = (tab, id) => tab.$eval(`#${id}`, (b) => b.getAttribute('aria-pressed'));

// Tab until the button `id` has the focus, as a keyboard user would.
async function tabTo(tab, id) {
  for (let i = 0; i < 12; ++i) {
    await tab.keyboard.press('Tab');
    if (await focused(tab) === id) return;
  }
  assert.fail(`Tab never reached #${id}`);
}

test('with the keyboard alone: focused buttons take Enter and Space, Calm has C, the focus comes back', async () => {
  const tab = await openTab(shared.browser);
  await tab.goto(shared.site);
  await tab.evaluate(() => localStorage.clear());
  await waitForState(tab, 'drawing');
  const calmBefore = await pressed(tab, 'calm');

  await tabTo(tab, 'calm');
  await tab.keyboard.press('Enter');
  assert.notEqual(await pressed(tab, 'calm'), calmBefore);
  await tab.keyboard.press('Space');
  assert.equal(await pressed(tab, 'calm'), calmBefore);
  assert.equal(await focused(tab), 'calm');
  await sleep(100);
  assert.equal(await tab.evaluate(() => window.starburst.state()), 'drawing', 'Enter went to the program');
  assert.equal(await tab.evaluate(() => window.starburst.paused()), false, 'Space went to the program');

  await tab.evaluate(() => document.activeElement.blur());
  await tab.keyboard.press('KeyC');
  assert.notEqual(await pressed(tab, 'calm'), calmBefore);
  await tab.keyboard.press('KeyC');

  // Help from the keyboard, in the playback, where Enter would end the run.
  await tab.keyboard.press('Enter');
  await waitForState(tab, 'playback', 5000);
  await tabTo(tab, 'help');
  await tab.keyboard.press('Enter');
  await tab.waitForSelector('#keys:not([hidden])', { timeout: 2000 });
  assert.match(await tab.$eval('#keys', (k) => k.textContent), /calm mode on or off/);
  await tab.keyboard.press('Escape');
  await tab.waitForSelector('#keys', { hidden: true, timeout: 2000 });
  assert.equal(await focused(tab), 'help');
  assert.equal(await tab.evaluate(() => window.starburst.state()), 'playback');
  assert.deepEqual(tab.errors, []);
  await tab.close();
});

// A key press as a layout gives it: the character and the key's place.
async function pressAs(tab, { key, code, ctrl = false }) {
  const session = await tab.createCDPSession();
  const base = { key, code, modifiers: ctrl ? 2 : 0, windowsVirtualKeyCode: code.charCodeAt(3) };
  await session.send('Input.dispatchKeyEvent', { type: 'keyDown', ...base });
  await session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
  await session.detach();
}

const quits = [
  { name: 'Ctrl+Q under a Latin layout', press: { key: 'q', code: 'KeyQ', ctrl: true }, says: 'Ctrl+Q' },
  { name: 'Ctrl+Q under a Cyrillic layout', press: { key: 'й', code: 'KeyQ', ctrl: true }, says: 'Ctrl+Q' },
  { name: 'Q alone', press: { key: 'q', code: 'KeyQ' }, says: 'Q' },
  { name: 'Q alone under a Cyrillic layout', press: { key: 'й', code: 'KeyQ' }, says: 'Q' },
  { name: 'the Quit button', tap: true, says: 'The Quit button' },
];
for (const c of quits) {
  test(`${c.name} quits, and the end says which`, async () => {
    const tab = await openTab(shared.browser, { width: 800, height: 700, hasTouch: Boolean(c.tap), isMobile: Boolean(c.tap) });
    await tab.goto(shared.site);
    await waitForState(tab, 'drawing');
    if (c.tap) await tab.tap('#touch [data-action="quit"]');
    else await pressAs(tab, c.press);
    await waitForState(tab, 'ended', 3000);
    assert.equal(await tab.$eval('#end-text', (e) => e.textContent), `${c.says} ended the program.`);
    await tab.close();
  });
}

for (const [width, height] of [[844, 390], [320, 480]]) {
  test(`the key list can be read whole at ${width} × ${height}`, async () => {
    const tab = await openTab(shared.browser, { width, height, hasTouch: true, isMobile: true });
    await tab.goto(shared.site);
    await waitForState(tab, 'drawing');
    await tab.keyboard.press('F1');
    await tab.waitForSelector('#keys:not([hidden])');
    const reach = await tab.evaluate(() => {
      const list = document.getElementById('keys');
      const first = list.firstElementChild;
      const last = list.lastElementChild;
      list.scrollTop = 0;
      const top = first.getBoundingClientRect().top;
      list.scrollTop = list.scrollHeight;
      const bottom = last.getBoundingClientRect().bottom;
      return { top, bottom, height: innerHeight, left: list.scrollWidth <= list.clientWidth };
    });
    assert.ok(reach.top >= 0, `the list's top at ${reach.top}`);
    assert.ok(reach.bottom <= reach.height, `its end at ${reach.bottom} of ${reach.height}`);
    assert.ok(reach.left, 'the list is wider than the screen');
    await tab.close();
  });
}

test('the calm choice is kept for the next visit', async () => {
  const tab = await openTab(shared.browser);
  await tab.goto(shared.site);
  await tab.evaluate(() => localStorage.clear());
  await tab.reload();
  await waitForState(tab, 'drawing');
  assert.equal(await tab.evaluate(() => window.starburst.calm()), false);
  await tab.click('#calm');
  await tab.reload();
  await waitForState(tab, 'drawing');
  assert.equal(await tab.evaluate(() => window.starburst.calm()), true);
  assert.equal(await pressed(tab, 'calm'), 'true');
  await tab.evaluate(() => localStorage.clear());
  await tab.close();
});

test('window.starburst answers from the first moment, and each state is told', async () => {
  const tab = await openTab(shared.browser);
  await tab.evaluateOnNewDocument(() => {
    window.seen = { early: null, told: [] };
    document.addEventListener('DOMContentLoaded', () => {
      window.seen.early = window.starburst?.state();
      window.seen.held = window.starburst;
    });
    window.addEventListener('starburst-state', (e) => window.seen.told.push(e.detail));
  });
  await tab.goto(shared.site + '#keys=' + 'x'.repeat(600) + '&unpaced');
  await waitForState(tab, 'ended');
  const seen = await tab.evaluate(() => ({ ...window.seen, same: window.seen.held === window.starburst }));
  assert.equal(seen.early, 'loading');
  assert.ok(seen.same, 'the object taken early is the page\'s own');
  assert.equal(seen.told.at(-1), 'ended');
  const order = ['drawing', 'playback', 'ended'];
  assert.deepEqual(seen.told, [...seen.told].sort((a, b) => order.indexOf(a) - order.indexOf(b)));
  await tab.close();
});

test('the opening caption names Calm, and on a touch screen the buttons to tap', async () => {
  const cases = [
    { viewport: { width: 1280, height: 720 }, says: /^Enter: play · C: calm · F1: keys · Ctrl\+Q: quit$/ },
    { viewport: { width: 390, height: 844, hasTouch: true, isMobile: true },
      says: /^Tap Play to play · Calm · Help · Quit$/ },
  ];
  for (const c of cases) {
    const tab = await openTab(shared.browser, c.viewport);
    await tab.goto(shared.site);
    await waitForState(tab, 'drawing');
    await tab.waitForFunction(() => document.getElementById('notice').textContent !== '', { timeout: 3000 });
    assert.match(await tab.$eval('#notice', (n) => n.textContent), c.says);
    await tab.close();
  }
});
