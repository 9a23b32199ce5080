// Serves a folder of static files on 127.0.0.1, for trying the page and for
// its tests. Only files of the folder are served: no listing, nothing whose
// path has a part starting with a dot, and nothing that a symbolic link
// takes outside the folder. Only GET and HEAD are answered. Text and the
// WebAssembly module go compressed (brotli or gzip, as the client accepts),
// every answer has its length and validators, so a reload costs a 304.
//
//   node serve.mjs DIR [PORT]   serves DIR on PORT (8000 unless given), or on
//                               a free port when that one is taken
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pipeline } from 'node:stream';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
};

// Types worth compressing; PNG images are compressed already.
const kCompressible = new Set(['.html', '.js', '.mjs', '.wasm', '.css', '.json', '.webmanifest']);
// Larger files go as they are, streamed, rather than compressed in memory.
const kMostCompressed = 16 << 20;

// What a request path names inside `root` (a real path): { file, stat }, or
// { redirect } (the address to go to) for a folder named without its closing slash, or null.
// The file's own real path must lie inside `root` too, so a link to anything
// outside is refused.
function fileFor(root, urlPath) {
  let decoded;
  try {
    decoded = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  const parts = decoded.split('/').filter((p) => p !== '');
  if (parts.some((p) => p.startsWith('.') || p.includes('\\') || p.includes('\0'))) return null;
  let file = path.join(root, ...parts);
  try {
    if (fs.statSync(file).isDirectory()) {
      // Relative links inside the folder's page resolve against the folder
      // only when its address ends in a slash.
      // The address is built again from its parts, so "//host" can never
      // lead off the site.
      if (!decoded.endsWith('/')) return { redirect: `/${parts.map(encodeURIComponent).join('/')}/` };
      file = path.join(file, 'index.html');
    }
    file = fs.realpathSync(file);
    const inside = path.relative(root, file).split(path.sep);
    if (!file.startsWith(root + path.sep) || inside.some((p) => p.startsWith('.'))) return null;
    const stat = fs.statSync(file);
    return stat.isFile() ? { file, stat } : null;
  } catch {
    return null;
  }
}

// The encoding to send: brotli where the client takes it, else gzip, else
// none. A q=0 refuses an encoding.
function chooseEncoding(accept) {
  const taken = new Set();
  for (const item of (accept || '').toLowerCase().split(',')) {
    const [name, ...params] = item.trim().split(';').map((p) => p.trim());
    const q = params.find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) taken.add(name);
  }
  if (taken.has('br')) return 'br';
  if (taken.has('gzip')) return 'gzip';
  return null;
}

// Compressed bodies, kept while their file is unchanged, so each file is
// compressed once per encoding rather than once per request.
const compressed = new Map();
function compressedBody(file, stat, encoding) {
  const key = `${encoding}:${file}`;
  const kept = compressed.get(key);
  if (kept && kept.mtimeMs === stat.mtimeMs && kept.size === stat.size) return kept.body;
  const data = fs.readFileSync(file);
  const body = encoding === 'br'
    ? zlib.brotliCompressSync(data, {
      params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 9, [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length },
    })
    : zlib.gzipSync(data, { level: 9 });
  compressed.set(key, { mtimeMs: stat.mtimeMs, size: stat.size, body });
  return body;
}

function answer(response, status, text, headers = {}) {
  response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', ...headers });
  response.end(text + '\n');
}

function handler(root) {
  return (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      answer(response, 405, `Method ${request.method} not allowed: this server only reads files`,
        { Allow: 'GET, HEAD' });
      return;
    }
    const url = request.url || '/';
    const [urlPath] = url.split(/[?#]/);
    const found = fileFor(root, urlPath);
    if (found === null) {
      answer(response, 404, 'Not found');
      return;
    }
    if (found.redirect) {
      const query = url.slice(urlPath.length);
      answer(response, 301, 'Moved', { Location: found.redirect + query });
      return;
    }
    const { file, stat } = found;
    const ext = path.extname(file);
    const compressible = kCompressible.has(ext) && stat.size <= kMostCompressed;
    const encoding = compressible ? chooseEncoding(request.headers['accept-encoding']) : null;
    // Each encoding of a file is a representation of its own, with a tag of
    // its own.
    const tag = `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}${encoding ? `-${encoding}` : ''}"`;
    const headers = {
      'Content-Type': kTypes[ext] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
      ETag: tag,
      'Last-Modified': new Date(Math.floor(stat.mtimeMs / 1000) * 1000).toUTCString(),
    };
    if (compressible) headers.Vary = 'Accept-Encoding';
    if (notModified(request.headers, tag, stat.mtimeMs)) {
      response.writeHead(304, headers);
      response.end();
      return;
    }
    let body = null;
    if (encoding) {
      try {
        body = compressedBody(file, stat, encoding);
      } catch {
        answer(response, 500, 'Cannot read the file');
        return;
      }
      headers['Content-Encoding'] = encoding;
    }
    headers['Content-Length'] = body ? body.length : stat.size;
    response.writeHead(200, headers);
    if (request.method === 'HEAD' || stat.size === 0) {
      response.end();
    } else if (body) {
      response.end(body);
    } else {
      // pipeline closes the file when the client breaks the download off.
      // Only the length announced is sent, should the file grow meanwhile.
      pipeline(fs.createReadStream(file, { end: stat.size - 1 }), response, () => {});
    }
  };
}

// Whether the client's copy is current: If-None-Match decides where given,
// else If-Modified-Since, to the second.
function notModified(headers, tag, mtimeMs) {
  const match = headers['if-none-match'];
  if (match !== undefined) {
    return match.split(',').some((t) => {
      const trimmed = t.trim();
      return trimmed === '*' || trimmed.replace(/^W\//, '') === tag;
    });
  }
  const since = Date.parse(headers['if-modified-since'] || '');
  return !Number.isNaN(since) && Math.floor(mtimeMs / 1000) * 1000 <= since;
}

// Starts serving `root`; resolves to { server, url }. Port 0 takes a free one.
export function serve(root, port = 0) {
  const server = http.createServer(handler(fs.realpathSync(root)));
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

async function main(argv) {
  if (argv.length < 1 || argv.length > 2 || (argv.length === 2 && !/^\d+$/.test(argv[1]))) {
    console.error('usage: node serve.mjs DIR [PORT]');
    process.exit(2);
  }
  const [root, wanted = '8000'] = argv;
  if (Number(wanted) > 65535) {
    console.error(`serve.mjs: ${wanted} is not a port: a port is a number from 0 to 65535`);
    process.exit(2);
  }
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`serve.mjs: ${root} holds no index.html`);
    process.exit(1);
  }
  let served;
  try {
    try {
      served = await serve(root, Number(wanted));
    } catch (e) {
      if (e.code !== 'EADDRINUSE') throw e;
      served = await serve(root, 0);
      console.log(`Port ${wanted} is taken; using a free one.`);
    }
  } catch (e) {
    console.error(`serve.mjs: cannot serve on port ${wanted}: ${e.message}`);
    process.exit(1);
  }
  console.log(`Serving ${root} on ${served.url}  (Ctrl+C stops)`);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2));
}
