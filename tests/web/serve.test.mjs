// The page's static server: it serves its folder and nothing else, answers
// only reading methods, and refuses a bad port with one line.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { repo } from './browser.mjs';
import { serve } from '../../frontends/web/serve.mjs';

const script = path.join(repo, 'frontends/web/serve.mjs');

function request(url, method = 'GET') {
  return new Promise((resolve, reject) => {
    const r = http.request(url, { method }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (d) => { body += d; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }));
    });
    r.on('error', reject);
    r.end();
  });
}

describe('what the server gives', () => {
  // A folder with a page, a file outside it, and links to both.
  let base;
  let site;
  let server;
  before(async () => {
    base = fs.mkdtempSync(path.join(os.tmpdir(), 'starburst-serve-'));
    const root = path.join(base, 'site');
    fs.mkdirSync(path.join(root, 'sub'), { recursive: true });
    fs.writeFileSync(path.join(root, 'index.html'), 'page');
    fs.writeFileSync(path.join(root, 'sub', 'a.js'), 'inside');
    fs.writeFileSync(path.join(root, '.hidden'), 'dot');
    fs.mkdirSync(path.join(base, 'elsewhere'));
    fs.writeFileSync(path.join(base, 'elsewhere', 'secret'), 'outside');
    fs.symlinkSync(path.join(base, 'elsewhere'), path.join(root, 'outlink'));
    fs.symlinkSync(path.join(base, 'elsewhere', 'secret'), path.join(root, 'secret.txt'));
    fs.symlinkSync('/etc', path.join(root, 'etclink'));
    fs.symlinkSync('sub/a.js', path.join(root, 'alias.js'));
    fs.symlinkSync('.hidden', path.join(root, 'tohidden'));
    ({ server, url: site } = await serve(root));
  });
  after(() => {
    server?.close();
    fs.rmSync(base, { recursive: true, force: true });
  });

  const cases = [
    { path: '', status: 200, body: 'page' },
    { path: 'sub/a.js', status: 200, body: 'inside' },
    { path: 'alias.js', status: 200, body: 'inside', why: 'a link that stays inside' },
    { path: 'outlink/secret', status: 404, why: 'a folder link that leaves' },
    { path: 'secret.txt', status: 404, why: 'a file link that leaves' },
    { path: 'etclink/passwd', status: 404 },
    { path: '.hidden', status: 404 },
    { path: 'tohidden', status: 404, why: 'a link to a dot file' },
    { path: '%2e%2e/elsewhere/secret', status: 404 },
    { path: 'missing', status: 404 },
  ];
  for (const c of cases) {
    test(`GET /${c.path} gives ${c.status}${c.why ? ` (${c.why})` : ''}`, async () => {
      const r = await request(site + c.path);
      assert.equal(r.status, c.status);
      assert.equal(r.body, c.status === 200 ? c.body : 'Not found\n');
    });
  }

  for (const method of ['POST', 'PUT', 'DELETE', 'OPTIONS', 'PATCH']) {
    test(`${method} is refused with 405 and the methods allowed`, async () => {
      const r = await request(site, method);
      assert.equal(r.status, 405);
      assert.equal(r.headers.allow, 'GET, HEAD');
      assert.match(r.body, new RegExp(`^Method ${method} not allowed`));
    });
  }
});

test('a bad port or a bad command line gives one line and status 2', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'starburst-serve-'));
  try {
    fs.writeFileSync(path.join(dir, 'index.html'), 'page');
    for (const args of [[dir, '99999'], [dir, ''], [dir, '-1'], [dir, '80x'], [], [dir, '1', '2']]) {
      const r = spawnSync(process.execPath, [script, ...args], { encoding: 'utf8', timeout: 10000 });
      assert.equal(r.status, 2, `${args}: ${r.stderr}`);
      assert.equal(r.stderr.trim().split('\n').length, 1, `${args}: ${r.stderr}`);
      assert.equal(r.stdout, '');
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
