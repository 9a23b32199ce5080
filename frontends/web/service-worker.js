// Keeps the page's files so that it opens again with no network: each
// request goes to the network first, and what it brings replaces the kept
// copy; with no network, or none within a few seconds, the kept copy answers.
// The cache is named after the build, so a new build's worker starts a cache
// of its own and drops the old one once it takes over.
const kFamily = 'starburst-page';
const kCache = `${kFamily}-@STARBURST_VERSION@`;
const kFiles = ['./', 'index.html', 'index.js', 'index.wasm', 'manifest.webmanifest',
  'starburst-192.png', 'starburst-512.png'];
// How long a request waits for the network before a kept copy answers.
const kNetworkWaitMs = 4000;

self.addEventListener('install', (event) => {
  // The page has just fetched these files, so the browser's own cache holds
  // them: take them from there instead of downloading them again.
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    await Promise.all(kFiles.map(async (file) => {
      const response = await fetch(new Request(file, { cache: 'force-cache' }));
      if (!response.ok) throw new Error(`${file}: ${response.status}`);
      await cache.put(file, response);
    }));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(kFamily) && name !== kCache) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    const network = fetch(request).then(async (response) => {
      if (response.ok) await cache.put(request, response.clone());
      return response;
    });
    // The network still refreshes the kept copy when it answers late.
    event.waitUntil(network.catch(() => {}));
    const late = new Promise((resolve) => setTimeout(resolve, kNetworkWaitMs, null));
    const first = await Promise.race([network.catch(() => null), late]);
    if (first) return first;
    const kept = await cache.match(request, { ignoreSearch: true });
    if (kept) return kept;
    return network;
  })());
});
