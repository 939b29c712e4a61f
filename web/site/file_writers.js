// The files of a folder the disc is written into, each opened for writing
// from the start. In the origin's private folder a writer worker
// (writer.js) writes each in place, synchronously, while this worker makes
// the next piece; elsewhere (a folder the user picked) a writable stream
// does, which the browser copies into the file when it is closed.

import { dropFailure } from './failures.js';

/**
 * A file opened for writing. Either way the next piece is taken while the
 * last is written, a failure is met by a later write or the close, and the
 * bytes handed to write() are the caller's again once it returns.
 * @typedef {object} WrittenFile
 * @property {(bytes: Uint8Array) => Promise<void>} write  the next bytes
 * @property {(length: number) => Promise<void>} truncate  its length, zeros filling it out
 * @property {() => Promise<void>} close  on the disk, then closed
 * @property {() => Promise<void>} abort  closed as it is, failing nothing
 */
/** @typedef {{handle: FileSystemFileHandle, file: WrittenFile}} OpenedFile */

/** Whether a folder of the origin's own is written in place, as it is
 * unless the benchmark asks for the way a folder the user picks is written. */
export const writing = { inPlace: true };

// Pieces handed to a writer and not yet written, at most: each is a
// batch of frames, megabytes, made while the one before is written.
const WRITES_ON_THE_WAY = 2;

// The workers that write the files of the origin's private folder, each
// one file at a time: started when such a folder is to be written, and
// those whose file is closed kept for the next.
/** @type {WriterWorker[]} */
const idleWriters = [];

export class WriterWorker {
  constructor() {
    this.worker = new Worker(new URL('./writer.js', import.meta.url), { type: 'module' });
    /** @type {{resolve: (answer: any) => void, reject: (error: Error) => void}[]} */
    this.answers = [];
    /** @type {Error | null} */
    this.failure = null;
    this.worker.onmessage = ({ data }) => {
      const answer = this.answers.shift();
      if (!answer) return;
      if (data.failed) answer.reject(Object.assign(new Error(data.failed.message), { name: data.failed.name }));
      else answer.resolve(data);
    };
    // A writer that cannot run fails all it was asked and all it is asked
    // from then on, and is not kept: the next file is given to a new one.
    this.worker.onerror = (event) => {
      event.preventDefault();
      const failure = new Error(`the writer stopped: ${event.message || 'it could not be loaded'}`);
      this.failure = failure;
      for (const { reject } of this.answers.splice(0)) reject(failure);
      this.worker.terminate();
    };
  }

  static take() {
    return idleWriters.pop() || new WriterWorker();
  }

  /**
   * Starts writers until `count` wait, so that a file opened soon need not
   * wait for one to load.
   * @param {number} count
   */
  static warm(count) {
    while (idleWriters.length < count) idleWriters.push(new WriterWorker());
  }

  giveBack() {
    if (!this.failure) idleWriters.push(this);
  }

  // Once the plan holds something to write: a writer takes about a tenth
  // of a second to start, and the first file of a write into the origin's
  // private folder would wait for it. No other folder needs one.
  static expectWrite() {
    if (typeof FileSystemSyncAccessHandle === 'function') WriterWorker.warm(1);
  }

  /**
   * @param {object} request
   * @param {Transferable[]} [transfer]
   * @returns {Promise<any>}
   */
  ask(request, transfer = []) {
    if (this.failure) return Promise.reject(this.failure);
    return new Promise((resolve, reject) => {
      this.answers.push({ resolve, reject });
      this.worker.postMessage(request, transfer);
    });
  }
}

/**
 * The file `name` of `folder`, made (or emptied) and opened for writing
 * from the start. Where the browser lets a worker have the file itself
 * (the origin's private folder; `target.inPlace` says whether to try, and
 * is cleared when that fails), a writer worker writes it in place: each
 * piece is copied into a buffer that is handed over, not copied again, and
 * handed back once written, for the piece after next.
 * @param {FileSystemDirectoryHandle} folder
 * @param {string} name
 * @param {{inPlace: boolean}} target
 * @returns {Promise<OpenedFile>}
 */
export async function openForWriting(folder, name, target) {
  // The writer is taken at once: files opened one after another get the
  // writers that wait in that order.
  const writer = target.inPlace ? WriterWorker.take() : null;
  /** @type {FileSystemFileHandle} */
  let handle;
  try {
    handle = await folder.getFileHandle(name, { create: true });
  } catch (error) {
    if (writer) writer.giveBack();
    throw error;
  }
  if (writer && target.inPlace) {
    if (await writer.ask({ op: 'open', handle }).then(() => true, () => false)) {
      // The files opened after this one need not wait for writers to start.
      WriterWorker.warm(2);
      return { handle, file: writtenBy(writer) };
    }
    target.inPlace = false;
  }
  if (writer) writer.giveBack();
  return { handle, file: streamed(await handle.createWritable()) };
}

/**
 * A file written through a writable stream.
 * @param {FileSystemWritableFileStream} writable
 * @returns {WrittenFile}
 */
function streamed(writable) {
  /** @type {Promise<void>[]} */
  const writes = [];
  const written = async () => {
    while (writes.length) await writes.shift();
  };
  return {
    async write(bytes) {
      const copy = bytes.slice();
      if (writes.length >= WRITES_ON_THE_WAY) await writes.shift();
      const write = writable.write(copy);
      dropFailure(write, 'met later'); // by a later write or the close
      writes.push(write);
    },
    async truncate(length) {
      await written();
      await writable.truncate(length);
    },
    async close() {
      await written();
      await writable.close();
    },
    async abort() {
      await dropFailure(writable.abort(), 'undoing');
    },
  };
}

/**
 * The file `writer` has open.
 * @param {WriterWorker} writer
 * @returns {WrittenFile}
 */
function writtenBy(writer) {
  /** @type {Promise<{bytes: ArrayBuffer}>[]} */
  const writes = [];
  /** @type {ArrayBuffer[]} */
  const free = [];
  // A written buffer comes back for reuse: a new one is zeroed, page by
  // page, as it is first written, which takes longer than the copy.
  /** @param {Promise<{bytes: ArrayBuffer}> | undefined} write */
  const handedBack = async (write) => {
    if (!write) return;
    const { bytes } = await write;
    free.push(bytes);
  };
  return {
    async write(bytes) {
      let buffer = free.find((candidate) => candidate.byteLength >= bytes.length);
      if (buffer) free.splice(free.indexOf(buffer), 1);
      else buffer = new ArrayBuffer(bytes.length);
      const copy = new Uint8Array(buffer, 0, bytes.length);
      copy.set(bytes);
      if (writes.length >= WRITES_ON_THE_WAY) await handedBack(writes.shift());
      const write = writer.ask({ op: 'write', bytes: copy }, [buffer]);
      dropFailure(write, 'met later'); // by a later write or the close
      writes.push(write);
    },
    async truncate(length) {
      while (writes.length) await handedBack(writes.shift());
      await writer.ask({ op: 'truncate', length });
    },
    async close() {
      while (writes.length) await handedBack(writes.shift());
      await writer.ask({ op: 'close' });
      writer.giveBack();
    },
    async abort() {
      await Promise.all(writes.splice(0).map((write) => dropFailure(write, 'undoing')));
      await dropFailure(writer.ask({ op: 'abort' }), 'undoing');
      writer.giveBack();
    },
  };
}
