// The page's address: what it does not know is refused on the page, as the
// command line refuses an unknown option, and state() says so.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { openTab, sharedBrowser, waitForState } from './browser.mjs';

const shared = sharedBrowser();

const refusals = [
  { address: '#key=x', says: /"key=x" is no option/ },
  { address: '#Keys=x', says: /"Keys=x" is no option/ },
  { address: '#keys=x&UNPACED', says: /"UNPACED" is no option/ },
  { address: '#keys=x&unpaced=1', says: /"unpaced=1" is no option/ },
  { address: '#keys=x&keys=y', says: /"keys" is given twice/ },
  { address: '#keys=%zz', says: /without two hex digits/ },
  { address: '?keys=x', says: /after "\?" instead of "#"/ },
  { address: '?unpaced#keys=x', says: /after "\?" instead of "#"/ },
];

for (const c of refusals) {
  test(`the address ${c.address} is refused with its reason`, async () => {
    const tab = await openTab(shared.browser);
    try {
      await tab.goto(shared.site + c.address);
      await waitForState(tab, 'refused', 10000);
      const text = await tab.$eval('#message', (m) => (m.hidden ? '' : m.textContent));
      assert.match(text, c.says);
      assert.match(text, /#keys=.*&unpaced/);
      assert.deepEqual(tab.errors, []);
    } finally {
      await tab.close();
    }
  });
}

test('the options it knows still run, and an empty part is no option', async () => {
  const tab = await openTab(shared.browser);
  try {
    await tab.goto(shared.site + '?lang=en#keys=xx%0D&&unpaced');
    await waitForState(tab, 'ended', 20000);
    assert.equal(await tab.evaluate(() => window.starburst.drawingFrames()), 3);
  } finally {
    await tab.close();
  }
});
