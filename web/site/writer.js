// The worker that writes the files of the origin's private folder for the
// page's worker, in place and synchronously, one file at a time, while the
// page's worker makes the next piece of it. Requests come in order and are
// answered in order, each with {ok: true} or {failed: {name, message}}:
//
//   {op: 'open', handle}  the file (a FileSystemFileHandle), emptied
//   {op: 'write', bytes}  the next bytes, after those written
//   {op: 'truncate', length}
//   {op: 'close'}         on the disk, then closed
//   {op: 'abort'}         closed as it is
//
// Once a request fails, the writes after it fail too, without writing,
// until the file is closed: nothing is written past a hole.

let access = null;
let at = 0;
let failure = null;

function handle(request) {
  switch (request.op) {
    case 'open':
      return request.handle.createSyncAccessHandle().then((opened) => {
        access = opened;
        at = 0;
        failure = null;
        access.truncate(0);
      });
    case 'write': {
      if (failure) throw failure;
      const written = access.write(request.bytes, { at });
      if (written !== request.bytes.length) throw new Error(`only ${written} of ${request.bytes.length} bytes could be written`);
      at += written;
      return null;
    }
    case 'truncate':
      if (failure) throw failure;
      access.truncate(request.length);
      return null;
    case 'close':
      if (failure) throw failure;
      access.flush();
      access.close();
      access = null;
      return null;
    case 'abort':
      if (access) access.close();
      access = null;
      failure = null;
      return null;
    default:
      throw new Error(`no request ${request.op}`);
  }
}

let queue = Promise.resolve();

onmessage = ({ data }) => {
  queue = queue.then(() => handle(data)).then(() => postMessage({ ok: true }), (error) => {
    if (data.op !== 'open' && data.op !== 'abort') failure = failure || error;
    postMessage({ failed: { name: error.name, message: error.message } });
  });
};
