// The page's service worker: keeps the site's own files, so that the page
// works offline once it has loaded, hands the page's downloads to the
// browser as streams, so that a disc's zip is never held whole anywhere,
// and takes the videos another app shares with the installed page (its
// share target) for the page to add. It fetches nothing but the site's own
// files.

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
    for (const name of await caches.keys()) if (name !== CACHE && name !== SHARED) await caches.delete(name);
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

// Where the shared videos wait for the page: a cache of their own, under
// shared/ID/N, each with its name.
const SHARED = 'zezoreduz-shared';

/**
 * Keeps the videos of a share, and sends the page to take them.
 * @param {Request} request
 */
async function takeShare(request) {
  const id = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  try {
    const form = await request.formData();
    const cache = await caches.open(SHARED);
    let n = 0;
    for (const file of form.getAll('videos')) {
      if (typeof file === 'string') continue;
      await cache.put(`shared/${id}/${n++}`, new Response(file, {
        headers: { 'Content-Type': file.type || 'application/octet-stream', 'X-File-Name': encodeURIComponent(file.name) },
      }));
    }
    return Response.redirect(`./?shared=${id}`, 303);
  } catch {
    return Response.redirect('./?shared=failed', 303);
  }
}

worker.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== worker.location.origin) return;
  const scope = new URL(worker.registration.scope);
  if (event.request.method === 'POST' && url.pathname === `${scope.pathname}share`) {
    event.respondWith(takeShare(event.request));
    return;
  }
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
