// The page's static server: it serves its folder and nothing else, answers
// only reading methods, compresses text, answers a current copy with 304,
// closes what a broken-off download left open, and refuses a bad port with
// one line.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import zlib from 'node:zlib';

import { repo } from './browser.mjs';
import { serve } from '../../frontends/web/serve.mjs';

const script = path.join(repo, 'frontends/web/serve.mjs');

function request(url, method = 'GET', headers = {}) {
  return new Promise((resolve, reject) => {
    const r = http.request(url, { method, headers }, (response) => {
      const chunks = [];
      response.on('data', (d) => { chunks.push(d); });
      response.on('end', () => {
        const raw = Buffer.concat(chunks);
        resolve({ status: response.statusCode, headers: response.headers, raw, body: raw.toString('utf8') });
      });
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
    fs.writeFileSync(path.join(root, 'sub', 'index.html'), 'sub page');
    fs.writeFileSync(path.join(root, 'app.js'), 'const kText = "the page\'s script";\n'.repeat(200));
    fs.writeFileSync(path.join(root, 'empty.js'), '');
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

  test('a folder named without its slash is redirected to it, on the site', async () => {
    for (const [from, to] of [['sub', '/sub/'], ['sub?x=1', '/sub/?x=1'], ['/sub', '/sub/']]) {
      const r = await request(site + from);
      assert.equal(r.status, 301, from);
      assert.equal(r.headers.location, to, from);
    }
    assert.equal((await request(site + 'sub/')).body, 'sub page');
  });

  const encodings = [
    { accept: 'gzip, deflate, br', encoding: 'br', decode: zlib.brotliDecompressSync },
    { accept: 'gzip', encoding: 'gzip', decode: zlib.gunzipSync },
    { accept: 'br;q=0, gzip;q=0.5', encoding: 'gzip', decode: zlib.gunzipSync },
    { accept: '', encoding: undefined, decode: (b) => b },
    { accept: 'identity', encoding: undefined, decode: (b) => b },
  ];
  for (const c of encodings) {
    test(`Accept-Encoding "${c.accept}" gives ${c.encoding ?? 'no encoding'}, with its length`, async () => {
      const text = fs.readFileSync(path.join(base, 'site', 'app.js'));
      const r = await request(site + 'app.js', 'GET', { 'Accept-Encoding': c.accept });
      assert.equal(r.status, 200);
      assert.equal(r.headers['content-encoding'], c.encoding);
      assert.equal(r.headers.vary, 'Accept-Encoding');
      assert.equal(Number(r.headers['content-length']), r.raw.length);
      assert.deepEqual(c.decode(r.raw), text);
      if (c.encoding) assert.ok(r.raw.length < text.length / 4, `${r.raw.length} of ${text.length}`);
      const head = await request(site + 'app.js', 'HEAD', { 'Accept-Encoding': c.accept });
      assert.equal(head.headers['content-length'], r.headers['content-length']);
      assert.equal(head.headers.etag, r.headers.etag);
    });
  }

  test('a copy that is still current is answered with 304, a changed file with 200', async () => {
    const first = await request(site + 'app.js', 'GET', { 'Accept-Encoding': 'gzip' });
    assert.ok(first.headers.etag && first.headers['last-modified']);
    const cases = [
      [{ 'If-None-Match': first.headers.etag, 'Accept-Encoding': 'gzip' }, 304],
      [{ 'If-None-Match': `"other", ${first.headers.etag}`, 'Accept-Encoding': 'gzip' }, 304],
      // Another encoding is another representation.
      [{ 'If-None-Match': first.headers.etag, 'Accept-Encoding': 'br' }, 200],
      [{ 'If-Modified-Since': first.headers['last-modified'], 'Accept-Encoding': 'gzip' }, 304],
      [{ 'If-Modified-Since': new Date(0).toUTCString() }, 200],
    ];
    for (const [headers, status] of cases) {
      const r = await request(site + 'app.js', 'GET', headers);
      assert.equal(r.status, status, JSON.stringify(headers));
      if (status === 304) assert.equal(r.raw.length, 0);
    }
    const later = new Date(Date.now() + 5000);
    fs.utimesSync(path.join(base, 'site', 'app.js'), later, later);
    const r = await request(site + 'app.js', 'GET', { 'If-None-Match': first.headers.etag, 'Accept-Encoding': 'gzip' });
    assert.equal(r.status, 200);
    assert.notEqual(r.headers.etag, first.headers.etag);
  });

  test('an empty file is served with length 0', async () => {
    const r = await request(site + 'empty.js');
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-length'], '0');
    assert.equal(r.raw.length, 0);
  });

  for (const method of ['POST', 'PUT', 'DELETE', 'OPTIONS', 'PATCH']) {
    test(`${method} is refused with 405 and the methods allowed`, async () => {
      const r = await request(site, method);
      assert.equal(r.status, 405);
      assert.equal(r.headers.allow, 'GET, HEAD');
      assert.match(r.body, new RegExp(`^Method ${method} not allowed`));
    });
  }
});

test('downloads broken off by the client leave no descriptor open', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'starburst-serve-'));
  const { server, url } = await serve(dir);
  const open = () => fs.readdirSync('/proc/self/fd').length;
  try {
    fs.writeFileSync(path.join(dir, 'big.bin'), Buffer.alloc(64 << 20));
    const before = open();
    for (let round = 0; round < 200; round += 10) {
      await Promise.all(Array.from({ length: 10 }, () => new Promise((resolve) => {
        const r = http.get(url + 'big.bin', (response) => {
          response.once('data', () => r.destroy());
        });
        r.on('close', resolve);
        r.on('error', () => {});
      })));
    }
    // The server learns of each broken connection a moment later.
    for (let i = 0; i < 100 && open() > before + 2; i++) await new Promise((r) => setTimeout(r, 50));
    assert.ok(open() <= before + 2, `${open() - before} descriptors more after 200 broken downloads`);
  } finally {
    server.close();
    server.closeAllConnections?.();
    fs.rmSync(dir, { recursive: true, force: true });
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
