import puppeteer from 'puppeteer-core';
import { serve } from '../../frontends/web/serve.mjs';
const { server, url } = await serve('../../build-web');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run'] });
const page = await browser.newPage();
await page.setViewport({width: 1280, height: 720});
page.on('pageerror', e => console.log('pageerror:', e.message));
await page.goto(url + '#keys=' + 'x'.repeat(3056) + '&unpaced');
await page.waitForFunction(() => window.starburst.state() === 'ended');
await page.evaluate(() => { document.getElementById('end').hidden = true; });
await new Promise(r => setTimeout(r, 300));
console.log(await page.evaluate(() => { const c = document.getElementById('picture'); return [c.width, c.height, c.style.cssText, window.starburst.framesDrawn(), window.starburst.visiblePage().filter(x=>x).length]; }));
await page.screenshot({path: '/tmp/full.png'});
await browser.close(); server.close();
