// A Files folder's images read ahead in the background from the moment it
// is added, so that they are there when its track is written.

import { answeredCount, dropFile, heldOrReading, readWhole, wholeReadCount } from './read_ahead.js';

/**
 * A folder read in the background.
 * @typedef {object} BackgroundFolder
 * @property {Blob[]} files  its images, in frame order
 * @property {number} next  the next of them to read
 * @property {number} done  those read
 * @property {number} failed  those whose read failed
 * @property {number} reading  those being read
 * @property {boolean} stopped  no more are read
 * @property {boolean} waiting  on the budget
 * @property {boolean} forgotten
 * @property {(state: import('./protocol.js').ReadingState) => void} onChange
 * @property {() => void} resolve
 */

// The bytes that the background reads of all folders hold or are reading,
// together, at most. A picked file reaches the worker at about 0.3 ms a file
// however it is asked for, so that a Files folder's images are what a
// write of its track waits on; read ahead, they are waiting when the write
// starts. 128 MB holds the images of a folder of 6,500 frames (7 minutes
// of video) of 54-byte-header BMPs, 19,254 bytes each, or of 4,900 of
// 32-bit ones, whole, and leaves the page's process far below the 400 MB
// that a full disc's write from a video takes; the images of a longer
// track beyond it are read during its write, as they go.
let budget = 128 * 1024 * 1024;
let budgetUsed = 0;
// Reads in flight at a time, all folders together: few enough that a read
// asked for meanwhile (a video probe, a write's) waits on few of them.
const IN_FLIGHT = 32;
let inFlight = 0;
// The folders read, by key, in the order they came.
/** @type {Map<number, BackgroundFolder>} */
const folders = new Map();
// Of each file a background read holds, its folder.
/** @type {Map<Blob, BackgroundFolder>} */
const heldFor = new Map();

/** @param {Blob} file */
function release(file) {
  budgetUsed -= file.size;
  heldFor.delete(file);
}

/**
 * @param {BackgroundFolder} folder
 * @returns {import('./protocol.js').ReadingState}
 */
function stateOf(folder) {
  const finished = folder.next === folder.files.length && !folder.reading;
  const state = folder.waiting || (finished && folder.failed) ? 'partly' : finished ? 'read' : 'reading';
  return { state, read: folder.done, of: folder.files.length };
}

/**
 * The read of `file` for `folder` ended, with `failure` or none. A failure
 * is not told: the write reads the file again, and says why.
 * @param {BackgroundFolder} folder
 * @param {Blob} file
 * @param {unknown} failure
 */
function backgroundReadEnded(folder, file, failure) {
  --folder.reading;
  --inFlight;
  if (failure || folder.forgotten) {
    budgetUsed -= file.size;
    if (!failure) dropFile(file);
    else ++folder.failed;
  } else {
    heldFor.set(file, folder);
    ++folder.done;
  }
  if (!folder.forgotten) folder.onChange(stateOf(folder));
  readInTurn();
}

// Starts the next reads: the folders in the order they came, each in its
// files' order, so that the room that frees up goes to the tracks written
// first. A file held or being read already (by a write) is passed over.
function readInTurn() {
  for (const folder of folders.values()) {
    while (!folder.stopped && folder.next < folder.files.length) {
      if (inFlight >= IN_FLIGHT) return;
      const file = folder.files[folder.next];
      if (heldOrReading(file)) {
        ++folder.next;
        ++folder.done;
        continue;
      }
      if (budgetUsed + file.size > budget) {
        if (!folder.waiting) {
          folder.waiting = true;
          folder.onChange(stateOf(folder));
        }
        return;
      }
      folder.waiting = false;
      ++folder.next;
      ++folder.reading;
      ++inFlight;
      budgetUsed += file.size;
      readWhole(file).then((failure) => backgroundReadEnded(folder, file, failure));
    }
  }
}

/**
 * Reads `files` (a folder's images, in frame order) ahead in the
 * background, as the budget allows, under `key`; `onChange` hears how far
 * it got, 'partly' once the budget is spent or a read failed. Resolves
 * once the folder is forgotten.
 * @param {number} key
 * @param {Blob[]} files
 * @param {(state: import('./protocol.js').ReadingState) => void} onChange
 * @returns {Promise<void>}
 */
export function readInBackground(key, files, onChange) {
  return new Promise((resolve) => {
    /** @type {BackgroundFolder} */
    const folder = { files, next: 0, done: 0, failed: 0, reading: 0, stopped: false, waiting: false, forgotten: false, onChange, resolve };
    folders.set(key, folder);
    onChange(stateOf(folder));
    readInTurn();
  });
}

/**
 * Starts no more reads of the folder `key`: its write reads the rest itself.
 * @param {number} key
 */
export function stopBackground(key) {
  const folder = folders.get(key);
  if (folder) folder.stopped = true;
}

/**
 * Lets go of all the folder `key` holds, and reads no more of it.
 * @param {number} key
 */
export function forgetBackground(key) {
  const folder = folders.get(key);
  if (!folder) return;
  folders.delete(key);
  folder.stopped = true;
  folder.forgotten = true;
  for (const [file, owner] of heldFor) {
    if (owner !== folder) continue;
    release(file);
    dropFile(file);
  }
  folder.resolve();
  readInTurn();
}

/**
 * Sets the budget of the background reads, in bytes.
 * @param {number} bytes
 */
export function setBackgroundBudget(bytes) {
  budget = bytes;
  readInTurn();
}

/**
 * What the background reads hold or are reading: {bytes, files}; `reads`,
 * the whole files read so far by anyone, and `answered`, the core's reads
 * answered from what was read ahead.
 */
export function backgroundState() {
  return { bytes: budgetUsed, files: heldFor.size, reads: wholeReadCount(), answered: answeredCount() };
}

/**
 * Lets go of what was read ahead of `files`; with `keepBackground`, of
 * what a folder's background read holds, only when the folder is
 * forgotten.
 * @param {Iterable<Blob>} files
 * @param {{keepBackground?: boolean}} [options]
 */
export function forgetFiles(files, { keepBackground = false } = {}) {
  let freed = false;
  for (const file of files) {
    if (heldFor.has(file)) {
      if (keepBackground) continue;
      release(file);
      freed = true;
    }
    dropFile(file);
  }
  if (freed) readInTurn();
}

