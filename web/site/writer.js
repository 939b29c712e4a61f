// The worker that writes one file of the origin's private folder at a
// time for the page's worker, in place and synchronously, while the page's
// worker makes the next piece of it. Requests come in order and are
// answered in order, each with {ok: true, ...} or {failed: {name, message}}:
//
//   {op: 'open', handle}  the file (a FileSystemFileHandle), emptied
//   {op: 'write', bytes}  the next bytes, after those written; the answer
//                         hands their buffer back: {ok: true, bytes}
//   {op: 'truncate', length}
//   {op: 'close'}         on the disk, then closed
//   {op: 'abort'}         closed as it is
//
// Once a request fails, the writes after it fail too, without writing,
// until the file is closed: nothing is written past a hole.

// Bytes written between flushes, at most.
const FLUSH_EVERY = 4 << 20;

/** @type {FileSystemSyncAccessHandle | null} */
let access = null;
let at = 0;
let flushedAt = 0;
/** @type {unknown} */
let failure = null;

/**
 * A request of the page's worker.
 * @typedef {{op: 'open', handle: FileSystemFileHandle} | {op: 'write', bytes: Uint8Array} | {op: 'truncate', length: number} | {op: 'close'} | {op: 'abort'}} WriterRequest
 */

/** @returns {FileSystemSyncAccessHandle} the file open */
function opened() {
  if (!access) throw new Error('no file is open');
  return access;
}

/**
 * Does `request`: the answer, and what it hands back.
 * @param {WriterRequest} request
 * @returns {Promise<[object, Transferable[]?]>}
 */
async function handle(request) {
  switch (request.op) {
    case 'open': {
      access = await request.handle.createSyncAccessHandle();
      at = 0;
      flushedAt = 0;
      failure = null;
      access.truncate(0);
      return [{ ok: true }];
    }
    case 'write': {
      if (failure) throw failure;
      const written = opened().write(request.bytes, { at });
      if (written !== request.bytes.length) throw new Error(`only ${written} of ${request.bytes.length} bytes could be written`);
      at += written;
      // On the disk as it goes, while the next pieces are made: the flush
      // at the close, which the file's naming waits on, finds little left.
      if (at - flushedAt >= FLUSH_EVERY) {
        opened().flush();
        flushedAt = at;
      }
      return [{ ok: true, bytes: request.bytes.buffer }, [request.bytes.buffer]];
    }
    case 'truncate':
      if (failure) throw failure;
      opened().truncate(request.length);
      return [{ ok: true }];
    case 'close':
      if (failure) throw failure;
      opened().flush();
      opened().close();
      access = null;
      return [{ ok: true }];
    case 'abort':
      if (access) access.close();
      access = null;
      failure = null;
      return [{ ok: true }];
    default:
      throw new Error(`no request ${/** @type {{op: string}} */ (/** @type {unknown} */ (request)).op}`);
  }
}

let queue = Promise.resolve();

onmessage = ({ data }) => {
  queue = queue.then(() => handle(data)).then(([answer, transfer = []]) => postMessage(answer, transfer), (error) => {
    if (data.op !== 'open' && data.op !== 'abort') failure = failure || error;
    postMessage({ failed: { name: error.name, message: error.message } });
  });
};
