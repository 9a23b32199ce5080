// The native program's animated PNG, WebP and GIF recordings, read back by
// Chromium's own decoder (WebCodecs' ImageDecoder): every frame is a screen
// the frame log says was shown, at its time, and a scaled recording repeats
// each pixel as one block of one colour. Its videos (MP4, WebM) play to
// their end in a <video> element, last as long as the run, and show the
// final screen at their end and after a seek to it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { serve } from '../../frontends/web/serve.mjs';
import { inputBytes, launchBrowser, openTab, repo } from './browser.mjs';

// The native build: build/ unless STARBURST_BUILD_DIR names another folder.
const buildDir = path.resolve(process.env.STARBURST_BUILD_DIR || path.join(repo, 'build'));
const program = path.join(buildDir, 'starburst');
const frameLogTool = path.join(buildDir, 'tests/output/starburst_frame_log');
const missing = [program, frameLogTool].find((f) => !fs.existsSync(f));

const kTicksPerSecond = 60000;
const micros = (ticks) => (ticks * 1e6) / kTicksPerSecond;

// The frames the screen showed, as the machine run in process logs them.
function frameLog(keys) {
  const text = execFileSync(frameLogTool, { input: Buffer.from(keys, 'latin1') }).toString();
  const lines = text.trim().split('\n');
  const palette = lines[0].split(' ').slice(1).map((c) => parseInt(c, 16));
  const end = Number(lines[1].split(' ')[1]);
  const shown = lines.slice(2).map((l) => {
    const [at, hash] = l.split(' ');
    return { at: Number(at), hash };
  });
  // A picture replaced at the instant it appeared was never on the screen.
  const frames = shown.filter((f, i) => i + 1 === shown.length || shown[i + 1].at > f.at);
  return { palette, end, frames };
}

// Neighbouring frames that show the same picture are one stretch of time.
function stretches(frames) {
  const out = [];
  for (const f of frames) {
    if (out.length && out[out.length - 1].hash === f.hash) continue;
    out.push({ hash: f.hash, start: f.start });
  }
  return out;
}

// In the page: decodes every frame of `url`, takes each page pixel from the
// centre of its block, and returns the frames' hashes (FNV-1a, 32 bits, over
// the colour numbers) and durations. Every 20th frame and the last are also
// checked block by block.
async function decodeInPage(tab, url, type, scale, palette) {
  return tab.evaluate(async (url, type, scale, palette) => {
    const data = await (await fetch(url)).arrayBuffer();
    const decoder = new ImageDecoder({ data, type });
    await decoder.tracks.ready;
    await decoder.completed;
    const count = decoder.tracks.selectedTrack.frameCount;
    const index = new Map(palette.map((rgb, i) => [rgb, i]));
    const across = scale || 1;
    const firstRow = (y) => (scale ? Math.floor((y * 6 * scale + 4) / 5) : y);
    let canvas, context;
    const frames = [];
    const faults = [];
    for (let i = 0; i < count; i++) {
      const { image } = await decoder.decode({ frameIndex: i });
      const width = image.displayWidth, height = image.displayHeight;
      if (!canvas) {
        canvas = new OffscreenCanvas(width, height);
        context = canvas.getContext('2d', { willReadFrequently: true });
      }
      context.drawImage(image, 0, 0);
      const duration = image.duration;
      image.close();
      const px = context.getImageData(0, 0, width, height).data;
      const rgbAt = (x, y) => {
        const o = (y * width + x) * 4;
        return (px[o] << 16) | (px[o + 1] << 8) | px[o + 2];
      };
      const thorough = i % 20 === 0 || i === count - 1;
      let h = 2166136261;
      for (let y = 0; y < 200; y++) {
        const top = firstRow(y), bottom = firstRow(y + 1);
        const cy = (top + bottom - 1) >> 1;
        for (let x = 0; x < 320; x++) {
          const centre = rgbAt(x * across + ((across - 1) >> 1), cy);
          const colour = index.get(centre);
          if (colour === undefined && faults.length < 5) faults.push(`frame ${i}: colour ${centre.toString(16)} at ${x},${y}`);
          h = Math.imul(h ^ (colour ?? 255), 16777619) >>> 0;
          if (!thorough) continue;
          for (let by = top; by < bottom; by++) {
            for (let bx = x * across; bx < (x + 1) * across; bx++) {
              if (rgbAt(bx, by) !== centre && faults.length < 5) faults.push(`frame ${i}: block ${x},${y} is not one colour`);
            }
          }
        }
      }
      frames.push({ hash: h.toString(16).padStart(8, '0'), duration, width, height });
    }
    return { count, frames, faults };
  }, url, type, scale, palette);
}

const kLong = inputBytes('999*x,CR,11*x,CR');  // into the second ray, then one cycle
const kShort = inputBytes('300*x,CR,11*x,CR');
// Far enough that the GIF's later frames fill the table of codes and keep it.
const kFullTable = inputBytes('1300*x,CR,11*x,CR');

const cases = [
  { name: 'animated PNG', file: 'run.png', type: 'image/png', scale: 0, keys: kLong, everyFrame: true },
  { name: 'animated PNG at --scale 3', file: 'big.apng', type: 'image/png', scale: 3, keys: kShort, everyFrame: true },
  { name: 'WebP', file: 'run.webp', type: 'image/webp', scale: 0, keys: kLong, everyFrame: true },
  { name: 'WebP at --scale 3', file: 'big.webp', type: 'image/webp', scale: 3, keys: kShort, everyFrame: true },
  { name: 'GIF at --scale 3', file: 'big.gif', type: 'image/gif', scale: 3, keys: kFullTable, gif: true },
];

describe('recordings read back by the browser', { skip: missing && `${missing} is not built` }, () => {
  let browser, server, site, tab, dir;
  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'starburst-recordings-'));
    fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><title>recordings</title>');
    ({ server, url: site } = await serve(dir));
    browser = await launchBrowser();
    tab = await openTab(browser);
    await tab.goto(site);
  });
  after(async () => {
    await browser?.close();
    server?.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  for (const c of cases) {
    test(c.name, async () => {
      const args = ['--headless', '--record', path.join(dir, c.file)];
      if (c.scale) args.push('--scale', String(c.scale));
      execFileSync(program, args, { input: Buffer.from(c.keys, 'latin1'), stdio: ['pipe', 'ignore', 'pipe'] });
      const log = frameLog(c.keys);
      const decoded = await decodeInPage(tab, site + c.file, c.type, c.scale, log.palette);
      assert.deepEqual(decoded.faults, []);
      const first = decoded.frames[0];
      assert.deepEqual([first.width, first.height], c.scale ? [320 * c.scale, 240 * c.scale] : [320, 200]);
      // A picture that repeats the one before is part of its frame.
      if (c.everyFrame) assert.equal(decoded.count, stretches(log.frames).length, 'one frame for every picture shown');

      if (c.gif) {
        // On the centisecond grid a picture shorter than 2 cs gives way to
        // the next: the frames are some of the pictures, in their order,
        // and last as long as the run.
        const shown = stretches(log.frames.map((f) => ({ hash: f.hash }))).map((f) => f.hash);
        let at = 0;
        for (const [i, f] of decoded.frames.entries()) {
          while (at < shown.length && shown[at] !== f.hash) at++;
          assert.ok(at < shown.length, `frame ${i} is no picture shown after the one before`);
        }
        const length = decoded.frames.reduce((sum, f) => sum + f.duration, 0);
        const run = micros(log.end - log.frames[0].at);
        assert.ok(Math.abs(length - run) <= 5000, `the GIF lasts ${length} µs, the run ${run}`);
        return;
      }
      let start = 0;
      const played = decoded.frames.map((f) => {
        const frame = { hash: f.hash, start };
        start += f.duration;
        return frame;
      });
      const t0 = log.frames[0].at;
      const shown = log.frames.map((f) => ({ hash: f.hash, start: micros(f.at - t0) }));
      const want = stretches(shown), got = stretches(played);
      assert.deepEqual(got.map((f) => f.hash), want.map((f) => f.hash), 'the pictures, in the order shown');
      // Each start is a whole millisecond, rounded on its own.
      for (let i = 0; i < want.length; i++) {
        assert.ok(Math.abs(got[i].start - want[i].start) <= 500, `stretch ${i} starts at ${got[i].start} µs, not ${want[i].start}`);
      }
      assert.ok(Math.abs(start - micros(log.end - t0)) <= 20000, `the recording lasts ${start} µs, the run ${micros(log.end - t0)}`);
    });
  }
});

// In the page: plays `url` in a <video> to its end at its own pace, takes
// the picture shown at `ended`, then the last picture again after a seek to
// just before the end (a blob's URL allows it), each once it is `final` (the
// hash the run ended on) or has stayed otherwise for 2 s, and in each takes every page
// pixel from the centre of its block, snapped to the nearest colour of the
// palette. Returns the duration, the two pictures' hashes (as decodeInPage's)
// and the largest distance of a centre from its colour.
async function playInPage(tab, url, scale, palette, final) {
  return tab.evaluate(async (url, scale, palette, final) => {
    const video = document.createElement('video');
    video.muted = true;
    video.src = URL.createObjectURL(await (await fetch(url)).blob());
    document.body.append(video);
    await new Promise((resolve, reject) => {
      video.onloadedmetadata = resolve;
      video.onerror = () => reject(new Error(`cannot play ${url}: ${video.error?.message}`));
    });
    const duration = video.duration;
    const colours = palette.map((rgb) => [rgb >> 16, (rgb >> 8) & 255, rgb & 255]);
    let farthest = 0;
    const picture = () => {
      const width = video.videoWidth, height = video.videoHeight;
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.drawImage(video, 0, 0);
      const px = context.getImageData(0, 0, width, height).data;
      let h = 2166136261;
      for (let y = 0; y < 200; y++) {
        const top = Math.floor((y * 6 * scale + 4) / 5), bottom = Math.floor(((y + 1) * 6 * scale + 4) / 5);
        const cy = (top + bottom - 1) >> 1;
        for (let x = 0; x < 320; x++) {
          const o = (cy * width + x * scale + ((scale - 1) >> 1)) * 4;
          let best = 0, bestDistance = Infinity;
          colours.forEach(([r, g, b], i) => {
            const d = Math.max(Math.abs(px[o] - r), Math.abs(px[o + 1] - g), Math.abs(px[o + 2] - b));
            if (d < bestDistance) [best, bestDistance] = [i, d];
          });
          farthest = Math.max(farthest, bestDistance);
          h = Math.imul(h ^ best, 16777619) >>> 0;
        }
      }
      return h.toString(16).padStart(8, '0');
    };
    // At its own pace, so that no frame is dropped for being late: a faster
    // rate than the screen's leaves an earlier picture at the end.
    // The element's picture is the compositor's latest choice, which on a
    // busy machine comes a few screen frames after the event: a picture
    // that is not the final one within two seconds is the one it keeps.
    const settled = async () => {
      const until = performance.now() + 2000;
      let shown = picture();
      while (shown !== final && performance.now() < until) {
        await new Promise((resolve) => requestAnimationFrame(resolve));
        shown = picture();
      }
      return shown;
    };
    await Promise.all([new Promise((resolve) => { video.onended = resolve; }), video.play()]);
    const atEnd = await settled();
    video.currentTime = duration - 0.005;
    await new Promise((resolve) => { video.onseeked = resolve; });
    const afterSeek = await settled();
    const width = video.videoWidth, height = video.videoHeight;
    video.remove();
    return { duration, width, height, atEnd, afterSeek, farthest };
  }, url, scale, palette, final);
}

const videoBuilt = fs.existsSync(path.join(buildDir, 'starburst-video.so')) ||
  (fs.existsSync(program) && fs.readFileSync(program).includes('libx264'));

describe('videos played by the browser', { skip: (missing && `${missing} is not built`) || (!videoBuilt && 'the program records no video') }, () => {
  let browser, server, site, tab, dir;
  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'starburst-videos-'));
    fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><title>videos</title><body>');
    ({ server, url: site } = await serve(dir));
    browser = await launchBrowser();
    tab = await openTab(browser);
    await tab.goto(site);
    // Both in one run: several recordings are each written in full.
    execFileSync(program, ['--headless', '--record', path.join(dir, 'run.mp4'), '--record', path.join(dir, 'run.webm')],
      { input: Buffer.from(kShort, 'latin1'), stdio: ['pipe', 'ignore', 'pipe'] });
  });
  after(async () => {
    await browser?.close();
    server?.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  for (const file of ['run.mp4', 'run.webm']) {
    test(file, async () => {
      const log = frameLog(kShort);
      const final = log.frames[log.frames.length - 1].hash;
      const played = await playInPage(tab, site + file, 4, log.palette, final);
      assert.deepEqual([played.width, played.height], [1280, 960]);
      const length = (log.end - log.frames[0].at) / kTicksPerSecond;
      assert.ok(Math.abs(played.duration - length) <= 0.002, `the video lasts ${played.duration} s, the run ${length} s`);
      assert.equal(played.atEnd, final, 'it ends on the final screen');
      assert.equal(played.afterSeek, final, 'a seek to its end shows the final screen');
      // VP9 at the quality it is written in strays further.
      assert.ok(played.farthest <= (file.endsWith('.webm') ? 64 : 32), `a pixel's middle is ${played.farthest} from its colour`);
    });
  }
});
