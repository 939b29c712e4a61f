// The page's service worker: keeps the site's own files, so that the page
// works offline once it has loaded, and hands the page's downloads to the
// browser as streams, so that a disc's zip is never held whole anywhere.
// It fetches nothing but the site's own files.

// scripts/build-web names the site's version and lists its files here.
const CACHE = 'zezoreduz-@VERSION@';
/** @type {string[]} */
const FILES = [/* @FILES@ */];
const worker = /** @type {ServiceWorkerGlobalScope} */ (/** @type {unknown} */ (self));

worker.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => worker.skipWaiting()));
});

worker.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name !== CACHE) await caches.delete(name);
    await worker.clients.claim();
  })());
});

// Downloads the page has announced: the stream's port and the file's name.
const downloads = new Map();

worker.addEventListener('message', (event) => {
  const { download, name, port } = event.data || {};
  if (download) downloads.set(download, { name, port });
});

/**
 * The download's bytes, as the page's worker sends them through `port`.
 * @param {MessagePort} port
 */
function streamOf(port) {
  return new ReadableStream({
    /** @param {ReadableStreamDefaultController<Uint8Array>} controller */
    start(controller) {
      port.onmessage = ({ data }) => {
        if (data.chunk) controller.enqueue(new Uint8Array(data.chunk));
        else if (data.done) controller.close();
        else if (data.error) controller.error(new Error(data.error));
      };
    },
    pull() {
      port.postMessage({ pull: 1 });
    },
    cancel() {
      port.postMessage({ cancel: true });
    },
  }, { highWaterMark: 4 });
}

worker.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== worker.location.origin) return;
  const scope = new URL(worker.registration.scope);
  const match = url.pathname.startsWith(scope.pathname) && url.pathname.slice(scope.pathname.length).match(/^download\/([\w-]+)$/);
  if (match) {
    const download = downloads.get(match[1]);
    downloads.delete(match[1]);
    if (!download) {
      event.respondWith(new Response('This download is over.', { status: 404 }));
      return;
    }
    const quoted = encodeURIComponent(download.name);
    event.respondWith(new Response(streamOf(download.port), {
      headers: {
        'Content-Type': 'application/zip',
        'Content-Disposition': `attachment; filename="${download.name.replace(/[^\w.-]/g, '_')}"; filename*=UTF-8''${quoted}`,
      },
    }));
    return;
  }
  event.respondWith(caches.match(event.request, { ignoreSearch: true }).then((cached) => cached || fetch(event.request)));
});
