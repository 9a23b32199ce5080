// The paced page: real key events, the touch buttons, and a hidden tab.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openTab, sharedBrowser, sleep, waitForState } from './browser.mjs';

const shared = sharedBrowser();

// The share of display frames that showed a new picture, over `ticks`
// display frames: the playback's speed, whatever the display's rate.
function newPictureShare(tab, ticks = 60) {
  return tab.evaluate((n) => new Promise((resolve) => {
    const first = window.starburst.framesDrawn();
    let left = n;
    const tick = () => {
      if (--left > 0) requestAnimationFrame(tick);
      else resolve((window.starburst.framesDrawn() - first) / n);
    };
    requestAnimationFrame(tick);
  }), ticks);
}

// Presses a key until the program is in `state`; one press may be taken by
// the playback's poll that ignores it.
async function pressUntil(tab, key, state) {
  for (let i = 0; i < 40; ++i) {
    await tab.keyboard.press(key);
    try {
      await waitForState(tab, state, 250);
      return;
    } catch {
      // not yet
    }
  }
  assert.fail(`${key} never led to ${state}`);
}

async function pressMany(tab, key, times) {
  for (let i = 0; i < times; ++i) await tab.keyboard.press(key);
}

test('keys: Enter ends the drawing, arrows change the speed, Esc ends the program', async () => {
  const tab = await openTab(shared.browser);
  await tab.goto(shared.site);
  await waitForState(tab, 'drawing');
  // Whether the browser was kept from acting on each key, while it ran: a
  // press after the end belongs to the end screen.
  await tab.evaluate(() => {
    window.keysKept = {};
    window.addEventListener('keydown', (e) => {
      window.keysKept[e.code] = window.keysKept[e.code] || e.defaultPrevented;
    });
  });
  await tab.keyboard.press('Enter');
  await waitForState(tab, 'playback', 5000);

  const start = await newPictureShare(tab);
  // The buffer takes 15 keystrokes, and the playback's two polls a frame
  // take them in turn: seven of them are seen by the speed control.
  await pressMany(tab, 'ArrowRight', 15);
  await sleep(600);
  const faster = await newPictureShare(tab);
  await pressMany(tab, 'ArrowLeft', 15);
  await sleep(600);
  const slower = await newPictureShare(tab);
  assert.ok(faster > start * 1.5, `faster: ${faster} against ${start}`);
  assert.ok(slower < start / 2, `slower: ${slower} against ${start}`);

  // Other keys are ignored keystrokes, and the browser keeps them.
  for (const key of ['ArrowDown', 'KeyA', 'Numpad4', 'Numpad6', 'Digit1']) await tab.keyboard.press(key);
  await sleep(200);
  assert.equal(await tab.evaluate(() => window.starburst.state()), 'playback');

  await pressUntil(tab, 'Escape', 'ended');
  assert.equal(await tab.$eval('#end-text', (e) => e.textContent), 'Esc ended the program.');
  assert.equal(await tab.$eval('#end', (e) => e.hidden), false);
  assert.deepEqual(await tab.evaluate(() => window.keysKept), {
    Enter: true, ArrowRight: true, ArrowLeft: true, Numpad4: true, Numpad6: true, Escape: true,
    ArrowDown: false, KeyA: false, Digit1: false,
  });

  // Run again, and this time Enter ends the playback.
  await tab.click('#again');
  await waitForState(tab, 'drawing', 5000);
  await tab.keyboard.press('NumpadEnter');
  await waitForState(tab, 'playback', 5000);
  await pressUntil(tab, 'Enter', 'ended');
  assert.equal(await tab.$eval('#end-text', (e) => e.textContent), 'Enter ended the program.');
  assert.deepEqual(tab.errors, []);
  await tab.close();
});

test('the buttons: touch keys that hide when a keyboard is used, and full screen', async () => {
  const tab = await openTab(shared.browser, { width: 800, height: 600, hasTouch: true, isMobile: true });
  await tab.goto(shared.site);
  await waitForState(tab, 'drawing');
  await tab.tap('#touch button[data-action="play"]');
  await waitForState(tab, 'playback', 5000);
  assert.equal(await tab.$eval('#touch', (e) => getComputedStyle(e).display), 'flex');
  // Play has done its job: in the playback Enter would end the program.
  await tab.waitForSelector('#touch button[data-action="play"]', { hidden: true, timeout: 2000 });
  await tab.keyboard.press('a');
  assert.equal(await tab.$eval('#touch', (e) => getComputedStyle(e).display), 'none');

  await tab.click('#fullscreen');
  await tab.waitForFunction(() => document.fullscreenElement !== null);
  await tab.click('#fullscreen');
  await tab.waitForFunction(() => document.fullscreenElement === null);
  assert.equal(await tab.evaluate(() => window.starburst.state()), 'playback');
  await tab.close();
});

test('a hidden tab draws nothing and takes up the pace when shown', async () => {
  const tab = await openTab(shared.browser);
  await tab.goto(shared.site);
  await waitForState(tab, 'drawing');
  await sleep(300);
  const other = await shared.browser.newPage();
  await other.bringToFront();
  assert.equal(await tab.evaluate(() => document.visibilityState), 'hidden');
  const hidden = await tab.evaluate(() => window.starburst.framesDrawn());
  await sleep(500);
  assert.equal(await tab.evaluate(() => window.starburst.framesDrawn()), hidden);

  await tab.bringToFront();
  await other.close();
  // Shown again, it draws again: a new picture every display frame.
  const share = await newPictureShare(tab, 30);
  assert.ok(share > 0.8 && share <= 1, `share of frames with a new picture: ${share}`);
  await tab.close();
});

test('Enter held to end the program does not run it again; a new press does', async () => {
  const tab = await openTab(shared.browser);
  await tab.goto(shared.site);
  await waitForState(tab, 'drawing');
  await tab.keyboard.press('Enter');
  await waitForState(tab, 'playback', 5000);
  // A second down of a held key is sent as an auto-repeat.
  await tab.keyboard.down('Enter');
  let state = 'playback';
  for (let i = 0; i < 100 && state === 'playback'; ++i) {
    await tab.keyboard.down('Enter');
    await sleep(30);
    state = await tab.evaluate(() => window.starburst.state());
  }
  assert.equal(state, 'ended');
  for (let i = 0; i < 10; ++i) {
    await tab.keyboard.down('Enter');
    await sleep(30);
  }
  assert.equal(await tab.evaluate(() => window.starburst.state()), 'ended');
  assert.equal(await tab.evaluate(() => document.activeElement.id), '');
  await tab.keyboard.up('Enter');
  assert.equal(await tab.evaluate(() => document.activeElement.id), 'again');
  await tab.keyboard.press('Enter');
  await waitForState(tab, 'drawing', 5000);
  await tab.close();
});
