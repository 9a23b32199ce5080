// Serves a folder of static files on 127.0.0.1, for trying the page and for
// its tests. Only files of the folder are served: no listing, nothing whose
// path has a part starting with a dot, and nothing that a symbolic link
// takes outside the folder. Only GET and HEAD are answered.
//
//   node serve.mjs DIR [PORT]   serves DIR on PORT (8000 unless given), or on
//                               a free port when that one is taken
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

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

// The file a request path names inside `root` (a real path), or null. The
// file's own real path must lie inside `root` too, so a link to anything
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
    if (fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    file = fs.realpathSync(file);
    const inside = path.relative(root, file).split(path.sep);
    if (!file.startsWith(root + path.sep) || inside.some((p) => p.startsWith('.'))) return null;
    return fs.statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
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
    const file = fileFor(root, (request.url || '/').split(/[?#]/)[0]);
    if (file === null) {
      answer(response, 404, 'Not found');
      return;
    }
    const type = kTypes[path.extname(file)] || 'application/octet-stream';
    response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-cache' });
    if (request.method === 'HEAD') {
      response.end();
      return;
    }
    fs.createReadStream(file).on('error', () => response.destroy()).pipe(response);
  };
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
