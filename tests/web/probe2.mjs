import puppeteer from 'puppeteer-core';
import { serve } from '../../frontends/web/serve.mjs';
const { server, url } = await serve('../../build-web');
const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run'] });
const page = await browser.newPage();
await page.setViewport({width: 1280, height: 720});
page.on('pageerror', e => console.log('pageerror:', e.message));
await page.goto(url);
await new Promise(r => setTimeout(r, 2000));
console.log(await page.evaluate(() => [window.starburst.state(), window.starburst.framesDrawn(), document.visibilityState]));
const other = await browser.newPage();
await other.bringToFront();
await new Promise(r => setTimeout(r, 300));
const a = await page.evaluate(() => [window.starburst.framesDrawn(), document.visibilityState]);
await new Promise(r => setTimeout(r, 1000));
const b = await page.evaluate(() => [window.starburst.framesDrawn(), document.visibilityState]);
console.log('hidden', a, b);
await page.bringToFront();
await new Promise(r => setTimeout(r, 1000));
console.log('shown', await page.evaluate(() => [window.starburst.framesDrawn(), document.visibilityState]));
await page.screenshot({path: '/tmp/shot.png'});
await page.keyboard.press('Enter');
await new Promise(r => setTimeout(r, 500));
console.log(await page.evaluate(() => window.starburst.state()));
for (let i = 0; i < 10 && await page.evaluate(() => window.starburst.state()) !== 'ended'; ++i) { await page.keyboard.press('Escape'); await new Promise(r => setTimeout(r, 100)); }
console.log(await page.evaluate(() => [window.starburst.state(), document.getElementById('end-text').textContent]));
await page.screenshot({path: '/tmp/end.png'});
await browser.close(); server.close();
