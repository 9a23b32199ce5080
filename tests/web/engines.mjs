// The page in the other browser engines: Firefox ESR through puppeteer-core
// over WebDriver BiDi, and WebKitGTK (the engine of Safari) through
// WebKitWebDriver and selenium-webdriver on a virtual X server. Each is
// driven through one small interface, so the tests and the bench treat them
// alike.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import puppeteer from 'puppeteer-core';
import { Builder } from 'selenium-webdriver';

import { onPath, sleep } from './browser.mjs';

// WebKitGTK's own small browser, which its WebDriver starts.
function miniBrowser() {
  for (const lib of ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']) {
    let names = [];
    try {
      names = fs.readdirSync(lib);
    } catch {
      continue;
    }
    for (const name of names.filter((n) => n.startsWith('webkit2gtk-4')).sort().reverse()) {
      const file = path.join(lib, name, 'MiniBrowser');
      if (fs.existsSync(file)) return file;
    }
  }
  return null;
}

// Why an engine cannot run here, or null.
export function missing(name) {
  if (name === 'firefox') return onPath('firefox-esr') ? null : 'firefox-esr is not installed';
  if (!onPath('WebKitWebDriver') || !miniBrowser()) return 'WebKitWebDriver (webkit2gtk-driver) is not installed';
  if (!onPath('Xvfb')) return 'Xvfb is not installed';
  return null;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// A virtual X server on a display it picks itself.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-noreset', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let number = '';
    x.stdio[3].on('data', (d) => {
      number += d;
      if (number.includes('\n')) resolve({ display: `:${number.trim()}`, stop: () => x.kill() });
    });
    x.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

async function firefox() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'starburst-firefox-'));
  const browser = await puppeteer.launch({ browser: 'firefox', executablePath: onPath('firefox-esr'),
    headless: true, userDataDir: profile });
  const tab = await browser.newPage();
  await tab.setViewport({ width: 1280, height: 720 });
  return {
    name: 'Firefox ESR',
    goto: (url) => tab.goto(url),
    evaluate: (script) => tab.evaluate(`(${script})()`),
    // BiDi names Space by its character.
    press: (key) => tab.keyboard.press(key === 'Space' ? ' ' : key),
    pid: () => browser.process().pid,
    contentType: 'contentproc',
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

async function webkit(env = {}) {
  const x = await startXvfb();
  const port = await freePort();
  const driverProcess = spawn(onPath('WebKitWebDriver'), [`--port=${port}`],
    { stdio: 'ignore', env: { ...process.env, ...env, DISPLAY: x.display } });
  try {
    let driver = null;
    for (let i = 0; i < 50 && !driver; ++i) {
      try {
        driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation'] },
        }).build();
      } catch (e) {
        if (i === 49) throw e;
        await sleep(100);
      }
    }
    await driver.manage().window().setRect({ width: 1280, height: 720 });
    const keys = { Space: ' ', Enter: '\uE007', Escape: '\uE00C' };
    return {
      name: 'WebKitGTK',
      goto: (url) => driver.get(url),
      evaluate: (script) => driver.executeScript(`return (${script})()`),
      press: (key) => driver.actions().sendKeys(keys[key] || key).perform(),
      pid: () => driverProcess.pid,
      contentType: 'WebKitWebProcess',
      async close() {
        await driver.quit();
        driverProcess.kill();
        x.stop();
      },
    };
  } catch (e) {
    driverProcess.kill();
    x.stop();
    throw e;
  }
}

// `env` adds to the engine's environment (WebKitGTK only).
export function launchEngine(name, env = {}) {
  return name === 'firefox' ? firefox() : webkit(env);
}

// Polls `script` (the source of a function) in the page until it gives true.
export async function waitIn(engine, script, timeout = 60000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await engine.evaluate(script)) return;
    if (Date.now() > end) throw new Error(`never true: ${script}`);
    await sleep(50);
  }
}
