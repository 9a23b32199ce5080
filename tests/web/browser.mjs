// What the page's tests share: Debian's chromium driven by puppeteer-core, a
// static server of the built page, the golden table, and the page hash.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import puppeteer from 'puppeteer-core';

import { serve } from '../../frontends/web/serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
// The built page: build-web/ unless STARBURST_WEB_DIR names another folder.
export const siteDir = path.resolve(process.env.STARBURST_WEB_DIR || path.join(repo, 'build-web'));

// The first `name` on PATH.
export function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const file = path.join(dir || '.', name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {
      // not here
    }
  }
  return null;
}

// Chromium with a fresh profile of its own (--user-data-dir), removed again
// by close().
export async function launchBrowser() {
  const executablePath = onPath('chromium');
  if (!executablePath) throw new Error('chromium is not on PATH');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'starburst-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, headless: true, args, userDataDir: profile });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

export async function startServer() {
  if (!fs.existsSync(path.join(siteDir, 'index.html'))) {
    throw new Error(`no page in ${siteDir}: build it with bash scripts/web.sh --build-only`);
  }
  return serve(siteDir);
}

// A new tab that fails the test on any script error in the page.
export async function openTab(browser, viewport = { width: 1280, height: 720 }) {
  const tab = await browser.newPage();
  await tab.setViewport(viewport);
  tab.errors = [];
  tab.on('pageerror', (e) => tab.errors.push(e.message));
  return tab;
}

export function waitForState(tab, state, timeout = 60000) {
  return tab.waitForFunction((s) => window.starburst && window.starburst.state() === s,
    { timeout, polling: 20 }, state);
}

// FNV-1a, 64 bits, over a page's 64,000 colour numbers: the golden hash.
export function pageHash(bytes) {
  let h = 0xcbf29ce484222325n;
  for (const b of bytes) h = ((h ^ BigInt(b)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return h.toString(16).padStart(16, '0');
}

// The key bytes of an input column: comma-separated parts, each "N*c" (N
// times the character c), "CR" or "ESC".
export function inputBytes(column) {
  let out = '';
  for (const part of column.split(',')) {
    const repeat = /^(\d+)\*(.)$/.exec(part);
    if (repeat) out += repeat[2].repeat(Number(repeat[1]));
    else if (part === 'CR') out += '\r';
    else if (part === 'ESC') out += '\x1b';
    else throw new Error(`unknown input part ${part}`);
  }
  return out;
}

// The golden table: one entry per case with its key bytes, the expected hash
// of each page and, where the table has it, the dot trace.
export function goldenCases() {
  const table = fs.readFileSync(path.join(repo, 'tests/golden/cases.tsv'), 'utf8');
  const lines = table.split('\n').filter((l) => l.trim() !== '');
  const header = lines[0].replace(/^#\s*/, '').split('\t');
  const column = (name) => header.findIndex((h) => h.startsWith(name));
  const at = { name: column('case'), input: column('input'), page: column('page'), hash: column('hash'),
               trace: column('trace') };
  const cases = new Map();
  for (const line of lines.slice(1)) {
    if (line.startsWith('#')) continue;
    const f = line.split('\t');
    if (!cases.has(f[at.name])) {
      cases.set(f[at.name], { name: f[at.name], keys: inputBytes(f[at.input]), pages: [] });
    }
    const entry = cases.get(f[at.name]);
    entry.pages[Number(f[at.page])] = f[at.hash];
    // The hash over every dot's coordinates, one for the whole run.
    if (at.trace >= 0) entry.trace = f[at.trace];
  }
  return [...cases.values()];
}

export function keysFragment(bytes, unpaced = true) {
  const encoded = [...Buffer.from(bytes, 'latin1')]
    .map((b) => '%' + b.toString(16).padStart(2, '0')).join('');
  return `#keys=${encoded}${unpaced ? '&unpaced' : ''}`;
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// One browser and one server for the tests of a file: started before the
// first test, closed after the last. Their fields are set once it started.
export function sharedBrowser() {
  const shared = { browser: null, site: '', server: null };
  before(async () => {
    ({ server: shared.server, url: shared.site } = await startServer());
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    shared.server?.close();
  });
  return shared;
}
