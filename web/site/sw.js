// The page's service worker: keeps the site's own files, so that the page
// works offline once it has loaded, and hands the page's downloads to the
// browser as streams, so that a disc's zip is never held whole anywhere.
// It fetches nothing but the site's own files.

const CACHE = 'zezoreduz-@VERSION@';
const FILES = @FILES@;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

// Downloads the page has announced: the stream's port and the file's name.
const downloads = new Map();

self.addEventListener('message', (event) => {
  const { download, name, port } = event.data || {};
  if (download) downloads.set(download, { name, port });
});

function streamOf(port) {
  return new ReadableStream({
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

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin) return;
  const scope = new URL(self.registration.scope);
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
