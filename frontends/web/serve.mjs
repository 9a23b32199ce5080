// Serves a folder of static files on 127.0.0.1, for trying the page and for
// its tests. Only files of the folder are served: no listing, and nothing
// whose path has a part starting with a dot.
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
};

// The file a request path names inside `root`, or null.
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
    return fs.statSync(file).isFile() ? file : null;
  } catch {
    return null;
  }
}

function handler(root) {
  return (request, response) => {
    const urlPath = (request.url || '/').split(/[?#]/)[0];
    const file = request.method === 'GET' || request.method === 'HEAD' ? fileFor(root, urlPath) : null;
    if (file === null) {
      response.writeHead(request.method === 'GET' || request.method === 'HEAD' ? 404 : 405,
        { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end('Not found\n');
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
  const server = http.createServer(handler(path.resolve(root)));
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

async function main(argv) {
  if (argv.length < 1 || argv.length > 2 || !/^\d*$/.test(argv[1] || '')) {
    console.error('usage: node serve.mjs DIR [PORT]');
    process.exit(2);
  }
  const [root, wanted = '8000'] = argv;
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`serve.mjs: ${root} holds no index.html`);
    process.exit(1);
  }
  let served;
  try {
    served = await serve(root, Number(wanted));
  } catch (e) {
    if (e.code !== 'EADDRINUSE') throw e;
    served = await serve(root, 0);
    console.log(`Port ${wanted} is taken; using a free one.`);
  }
  console.log(`Serving ${root} on ${served.url}  (Ctrl+C stops)`);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2));
}
