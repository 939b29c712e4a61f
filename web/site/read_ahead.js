// The picked files' bytes read ahead for the core. The core reads a
// mounted folder (WORKERFS) as the desktop reads its files, a synchronous
// read each time, and each read of a picked file is a round trip to the
// browser of a millisecond or more, which thousands of frame images would
// pay in turn: here their bytes are read before the core asks, and its
// reads are answered from them (file_stream.js reads an audio file a
// stretch at a time, background_reads.js a folder's images as it is added).
//
// The answering replaces two functions of emscripten's file system that no
// public interface reaches: WORKERFS's read and FS.lookupPath, as
// emscripten 3.1.6 (Debian 12's) has them. The build accepts that version
// only (web/CMakeLists.txt), and install() checks their shape when the
// core loads.

/** @typedef {import('./razi_core.js').RaziCore} RaziCore */
/** @typedef {import('./razi_core.js').LookupOptions} LookupOptions */
/** @typedef {import('./razi_core.js').Lookup} Lookup */
/** @typedef {{at: number, bytes: Uint8Array}} Window */

// The contents of picked files read ahead, by file, as windows of their
// bytes. A read that no window holds whole goes to the file itself.
/** @type {Map<Blob, Window[]>} */
const readAhead = new Map();

// A read of the core's that no window holds reads a few megabytes from
// there on, kept for the reads that follow: each read of a picked file
// waits on the browser, and the core reads tracks and fillers a frame or
// 64 KB at a time. The last two files read are kept, a window each, until
// their folder is unmounted.
const LAST_READ_SIZE = 4 << 20;
/** @type {(Window & {file: Blob})[]} */
const lastReads = [];

/**
 * @param {Blob} file
 * @param {number} position
 * @param {number} end
 * @returns {Window | null}
 */
function lastRead(file, position, end) {
  let last = lastReads.find((window) => window.file === file);
  if (last && position >= last.at && end <= last.at + last.bytes.length) return last;
  if (end - position >= LAST_READ_SIZE || end <= position) return null;
  const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(position, Math.min(file.size, position + LAST_READ_SIZE))));
  if (bytes.length < end - position) return null;
  if (last) lastReads.splice(lastReads.indexOf(last), 1);
  last = { file, at: position, bytes };
  lastReads.unshift(last);
  lastReads.length = Math.min(lastReads.length, 2);
  return last;
}

// The core's reads answered here so far: the page's tests see that the
// answering is in place.
let answered = 0;

// Of each point where a folder is mounted, the paths looked up in it: a
// mounted folder does not change while it is mounted, so each path in it
// is looked up once. A track's images are opened and their sizes asked
// for thousands of times, and each lookup walks the path anew, which took
// about a third of the time of making a track.
/** @type {Map<string, Map<string, Lookup>>} */
const lookupsOf = new Map();

/**
 * Has `core` answer its reads of mounted files from what is read ahead,
 * and look each path in a mounted folder up once.
 * @param {RaziCore} core
 */
export function install(core) {
  const read = core.WORKERFS.stream_ops.read;
  const lookupPath = core.FS.lookupPath;
  if (typeof read !== 'function' || read.length !== 5 || typeof lookupPath !== 'function') {
    throw new Error('the core was built with an emscripten whose file system this page does not know');
  }
  core.WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
    const end = Math.min(position + length, stream.node.size);
    const ahead = (readAhead.get(stream.node.contents) || []).find((window) =>
      position >= window.at && end <= window.at + window.bytes.length);
    const held = ahead || lastRead(stream.node.contents, position, end);
    if (!held) return read.call(this, stream, buffer, offset, length, position);
    ++answered;
    const chunk = held.bytes.subarray(position - held.at, end - held.at);
    buffer.set(chunk, offset);
    return chunk.length;
  };
  core.FS.lookupPath = (path, opts = {}) => {
    const lookups = opts.parent || opts.recurse_count ? null : lookupsOf.get(path.slice(0, path.indexOf('/', 1) >>> 0));
    if (!lookups) return lookupPath(path, opts);
    const key = `${opts.follow ? 1 : 0}${opts.follow_mount === false ? 0 : 1}${path}`;
    let found = lookups.get(key);
    if (!found) {
      found = lookupPath(path, opts);
      lookups.set(key, found);
    }
    return found;
  };
}

/**
 * A folder is mounted at `point`: its paths are looked up once each.
 * @param {string} point
 */
export function mounted(point) {
  lookupsOf.set(point, new Map());
}

/**
 * The folder at `point`, of `files`, is unmounted: what was looked up and
 * read last of it goes with it.
 * @param {string} point
 * @param {Set<Blob>} files
 */
export function unmounted(point, files) {
  lookupsOf.delete(point);
  for (let i = lastReads.length - 1; i >= 0; --i) if (files.has(lastReads[i].file)) lastReads.splice(i, 1);
}

// Whole files being read into readAhead, each by one read of the
// browser's that whoever asks while it is in flight waits on: a promise of
// null, or of the read's failure.
/** @type {Map<Blob, Promise<unknown>>} */
const reading = new Map();
let wholeReads = 0;

/**
 * Reads `file` whole into what is held, once however often it is asked.
 * @param {Blob} file
 * @returns {Promise<unknown>} null, or the read's failure
 */
export function readWhole(file) {
  let read = reading.get(file);
  if (!read) {
    ++wholeReads;
    read = file.arrayBuffer().then((buffer) => {
      readAhead.set(file, [{ at: 0, bytes: new Uint8Array(buffer) }]);
      return null;
    }, (error) => error).finally(() => reading.delete(file));
    reading.set(file, read);
  }
  return read;
}

/**
 * Reads `files` ahead, all at once, for the core's next reads of them:
 * what is held already is not read again, and a read in flight is waited
 * on. A read that fails fails this call with the browser's error.
 * @param {Blob[]} files
 */
export async function readFilesAhead(files) {
  await Promise.all(files.map(async (file) => {
    if (readAhead.has(file)) return;
    const shared = reading.has(file);
    let failure = await readWhole(file);
    // A read begun by another (the background's) that failed is made once
    // more, so that the failure is this read's own.
    if (failure && shared) failure = await readWhole(file);
    if (failure) throw failure;
  }));
}


/**
 * Whether `file` is held whole or in part, or being read whole.
 * @param {Blob} file
 */
export function heldOrReading(file) {
  return readAhead.has(file) || reading.has(file);
}

/** The whole files read so far, by anyone. */
export function wholeReadCount() {
  return wholeReads;
}

/** The core's reads answered from what was read ahead so far. */
export function answeredCount() {
  return answered;
}

/**
 * `window` of `file` is held for the core's reads.
 * @param {Blob} file
 * @param {Window} window
 */
export function holdWindow(file, window) {
  const windows = readAhead.get(file) || [];
  windows.push(window);
  readAhead.set(file, windows);
}

/**
 * `window` of `file` is held no longer.
 * @param {Blob} file
 * @param {Window} window
 */
export function dropWindow(file, window) {
  const windows = readAhead.get(file);
  if (!windows) return;
  const left = windows.filter((held) => held !== window);
  if (left.length) readAhead.set(file, left);
  else readAhead.delete(file);
}

/**
 * Nothing of `file` is held any longer.
 * @param {Blob} file
 */
export function dropFile(file) {
  readAhead.delete(file);
}

/**
 * The first `length` bytes of `file` where they are held already, else null.
 * @param {Blob} file
 * @param {number} length
 */
export function heldHead(file, length) {
  const window = (readAhead.get(file) || []).find((held) => held.at === 0 && held.bytes.length >= Math.min(length, file.size));
  return window ? window.bytes.subarray(0, length) : null;
}
