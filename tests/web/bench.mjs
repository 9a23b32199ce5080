// Figures of the page (run by scripts/bench-web.sh, never as a test): the
// size of its files, the time to its first frame (also over a slow link), the unpaced drawing against
// the native program's, and the browser's CPU and frame intervals at the pace.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';

import { keysFragment, launchBrowser, repo, siteDir, sleep, startServer, waitForState }
  from './browser.mjs';
import { launchEngine, missing, waitIn } from './engines.mjs';

const native = process.argv[2] || path.join(repo, 'build/starburst');
const drawingKeys = 'x'.repeat(3056);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

function sizes() {
  console.log('## Size, gzip -9');
  let total = 0;
  for (const name of ['index.html', 'index.js', 'index.wasm']) {
    const bytes = zlib.gzipSync(fs.readFileSync(path.join(siteDir, name)), { level: 9 }).length;
    total += bytes;
    console.log(`${name.padEnd(24)} ${kb(bytes)}`);
  }
  console.log(`${'the page in all'.padEnd(24)} ${kb(total)}  (goal: under 200 KB)`);
  const single = zlib.gzipSync(fs.readFileSync(path.join(siteDir, 'starburst-single.html')),
    { level: 9 }).length;
  console.log(`${'starburst-single.html'.padEnd(24)} ${kb(single)}`);
}

async function firstFrame(browser, site) {
  const times = [];
  for (let i = 0; i < 9; ++i) {
    const tab = await browser.newPage();
    await tab.goto(`${site}?fresh=${i}`);
    await tab.waitForFunction(() => performance.getEntriesByName('starburst-first-frame').length > 0);
    times.push(await tab.evaluate(() => performance.getEntriesByName('starburst-first-frame')[0].startTime));
    await tab.close();
  }
  console.log('## Navigation to the first frame, local server');
  console.log(`median ${median(times).toFixed(0)} ms, slowest ${Math.max(...times).toFixed(0)} ms of ${times.length}  (goal: under 300 ms)`);
}

// A first visit over a slow link: an empty cache, 150 ms away at 1.6 Mbit/s.
async function firstFrameSlowLink(browser, site) {
  const times = [];
  for (let i = 0; i < 5; ++i) {
    const context = await browser.createBrowserContext();
    const tab = await context.newPage();
    const session = await tab.createCDPSession();
    await session.send('Network.enable');
    await session.send('Network.emulateNetworkConditions', {
      offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 0.75e6 / 8,
    });
    await tab.goto(site);
    await tab.waitForFunction(() => performance.getEntriesByName('starburst-first-frame').length > 0,
      { timeout: 30000 });
    times.push(await tab.evaluate(() => performance.getEntriesByName('starburst-first-frame')[0].startTime));
    await context.close();
  }
  console.log('## Navigation to the first frame, first visit at 150 ms and 1.6 Mbit/s');
  console.log(`median ${median(times).toFixed(0)} ms, slowest ${Math.max(...times).toFixed(0)} ms of ${times.length}  (goal: under 1200 ms)`);
}

// Lighthouse's four scores, on its mobile (a slow phone on a slow link) and
// desktop settings.
async function lighthouseScores(browser, site) {
  console.log('## Lighthouse (goal: 100 each, performance at least 98)');
  for (const [formFactor, config] of [['mobile', undefined], ['desktop', desktopConfig]]) {
    const tab = await browser.newPage();
    const result = await lighthouse(site, { output: 'json', logLevel: 'error',
      onlyCategories: ['performance', 'accessibility', 'best-practices', 'seo'] }, config, tab);
    await tab.close();
    const scores = Object.entries(result.lhr.categories).map(([k, v]) => `${k} ${Math.round(v.score * 100)}`);
    console.log(`${formFactor}: ${scores.join(', ')}`);
  }
}

async function unpacedDrawing(browser, site) {
  const page = [];
  const own = [];
  for (let i = 0; i < 5; ++i) {
    const tab = await browser.newPage();
    await tab.goto(site + keysFragment(drawingKeys));
    await waitForState(tab, 'ended');
    page.push(await tab.evaluate(() => performance.getEntriesByName('starburst-run-end')[0].startTime -
      performance.getEntriesByName('starburst-run-start')[0].startTime));
    await tab.close();
    const start = process.hrtime.bigint();
    const run = spawnSync(native, ['--headless'], { input: drawingKeys, stdio: ['pipe', 'ignore', 'inherit'] });
    own.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (run.status !== 0) throw new Error(`${native} --headless: status ${run.status}`);
  }
  console.log('## The whole drawing, unpaced');
  console.log(`page ${median(page).toFixed(0)} ms, native --headless ${median(own).toFixed(0)} ms (the whole process): ratio ${(median(page) / median(own)).toFixed(2)}`);
}

// CPU seconds so far of the browser's processes whose command line holds
// `--type=<type>` (Chromium's), or `mark` itself (the other engines').
function cpuSeconds(browserPid, type, mark = `--type=${type}`) {
  const ticks = 100; // USER_HZ on Linux
  const children = new Map();
  const stats = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const ppid = Number(fields[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      stats.set(Number(entry), { cpu: (Number(fields[11]) + Number(fields[12])) / ticks, cmdline });
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  const walk = (pid) => {
    for (const child of children.get(pid) || []) {
      const s = stats.get(child);
      if (s && s.cmdline.includes(mark)) total += s.cpu;
      walk(child);
    }
  };
  walk(browserPid);
  return total;
}

async function pacedRun(browser, site) {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 1280, height: 720 });
  await tab.goto(site);
  await waitForState(tab, 'drawing');
  const pid = browser.process().pid;
  // Times of the display frames that showed a new picture.
  const watch = () => tab.evaluate(() => {
    window.shownAt = [];
    let seen = window.starburst.framesDrawn();
    const tick = (t) => {
      const now = window.starburst.framesDrawn();
      if (now !== seen) window.shownAt.push(t);
      seen = now;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const measure = async (label, seconds) => {
    await tab.evaluate(() => { window.shownAt = []; });
    const renderer = cpuSeconds(pid, 'renderer');
    const gpu = cpuSeconds(pid, 'gpu-process');
    await sleep(seconds * 1000);
    const shown = await tab.evaluate(() => window.shownAt);
    const rendererCpu = (cpuSeconds(pid, 'renderer') - renderer) / seconds;
    const gpuCpu = (cpuSeconds(pid, 'gpu-process') - gpu) / seconds;
    const intervals = shown.slice(1).map((t, i) => t - shown[i]);
    console.log(`${label}: renderer CPU ${(rendererCpu * 100).toFixed(1)} %, GPU process (compositing) ${(gpuCpu * 100).toFixed(1)} %; ` +
      `${(shown.length / seconds).toFixed(1)} new pictures a second; interval median ${median(intervals).toFixed(2)} ms, p95 ${percentile(intervals, 95).toFixed(2)} ms`);
    return rendererCpu;
  };
  await watch();
  console.log('## At the pace, 1280 x 720 (goal while drawing: median within 1 ms of 16.67 ms, p95 within 4 ms)');
  const drawingCpu = await measure('drawing', 8);
  const other = await browser.newPage();
  await other.bringToFront();
  await tab.evaluate(() => { window.shownAt = []; });
  const before = cpuSeconds(pid, 'renderer');
  await sleep(3000);
  console.log(`drawing in a hidden tab: renderer CPU ${((cpuSeconds(pid, 'renderer') - before) / 3 * 100).toFixed(1)} %` +
    ` (both tabs' renderers), ${(await tab.evaluate(() => window.shownAt.length))} pictures drawn`);
  await tab.bringToFront();
  await other.close();
  await tab.keyboard.press('Enter');
  await waitForState(tab, 'playback');
  await measure('playback', 8);
  await tab.close();
  return drawingCpu;
}

// The content process's CPU while drawing in Firefox ESR and WebKitGTK, set
// against Chromium's renderer of the same run.
async function otherEngines(site, chromiumDrawing) {
  console.log('## Other engines, drawing at the pace (goal: WebKitGTK at most 2x Chromium\'s renderer)');
  // WebKitGTK composites every frame through OpenGL, on the processor where
  // there is no graphics card; without compositing it paints instead.
  const runs = [['firefox', {}, ''], ['webkit', {}, ''],
    ['webkit', { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }, ' without compositing']];
  for (const [name, env, how] of runs) {
    const why = missing(name);
    if (why) {
      console.log(`${name}: skipped, ${why}`);
      continue;
    }
    const engine = await launchEngine(name, env);
    try {
      await engine.goto(site);
      await waitIn(engine, "() => window.starburst && window.starburst.state() === 'drawing'");
      await sleep(1000);
      const before = cpuSeconds(engine.pid(), '', engine.contentType);
      await sleep(8000);
      const cpu = (cpuSeconds(engine.pid(), '', engine.contentType) - before) / 8;
      console.log(`${engine.name}${how}: content process CPU ${(cpu * 100).toFixed(1)} %, ` +
        `${(cpu / chromiumDrawing).toFixed(2)}x Chromium's renderer (${(chromiumDrawing * 100).toFixed(1)} %)`);
    } finally {
      await engine.close();
    }
  }
}

sizes();
const { server, url } = await startServer();
const browser = await launchBrowser();
try {
  await firstFrame(browser, url);
  await firstFrameSlowLink(browser, url);
  await lighthouseScores(browser, url);
  await unpacedDrawing(browser, url);
  const chromiumDrawing = await pacedRun(browser, url);
  await otherEngines(url, chromiumDrawing);
} finally {
  await browser.close();
  server.close();
}
