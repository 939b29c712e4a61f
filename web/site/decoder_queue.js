// Waiting on a browser decoder's queue of chunks.

/**
 * Resolves once `decoder` has taken a chunk off its queue, or after 50 ms
 * (a decoder that fails says nothing more, and the wait is looked at
 * again).
 * @param {VideoDecoder | AudioDecoder} decoder
 * @returns {Promise<void>}
 */
export function dequeued(decoder) {
  return new Promise((resolve) => {
    const timer = setTimeout(done, 50);
    function done() {
      clearTimeout(timer);
      decoder.removeEventListener('dequeue', done);
      resolve();
    }
    decoder.addEventListener('dequeue', done);
  });
}
