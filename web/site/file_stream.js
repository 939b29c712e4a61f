// A file read ahead for the core a stretch at a time, in order: an audio
// file, whose parts a track's batches read one after another.

import { dropFailure } from './failures.js';
import { dropWindow, holdWindow } from './read_ahead.js';

/** @typedef {import('./read_ahead.js').Window} Window */
/**
 * A stretch of a file a FileStream reads: bytes `at` to `end`, once read.
 * @typedef {{at: number, end: number, bytes: Uint8Array | null, users: number, read: Promise<Stretch>}} Stretch
 */

// The size of the stretches FileStreams read, in bytes.
let stretchSize = 8 << 20;

/**
 * Sets the size of the stretches FileStreams read, in bytes (for the page's tests).
 * @param {number} bytes
 */
export function setStretchSize(bytes) {
  stretchSize = bytes;
}

/**
 * A file read ahead for the core a stretch at a time, in order: a window
 * asked for is taken from a stretch read that holds it, and otherwise from
 * a new stretch of 8 MB or more, with one read of the browser's; once the
 * windows reach the second half of a stretch, the next is read. Each
 * slice of a picked file costs the worker about a millisecond before it is
 * even read: a few large ones cost little.
 */
export class FileStream {
  /** @param {Blob} file */
  constructor(file) {
    this.file = file;
    /** @type {Stretch[]} the last two read or being read */
    this.stretches = [];
  }

  /**
   * Bytes `at` to `end` (or to the file's end), held for the core until
   * forgetPart() lets go of them.
   * @param {number} at
   * @param {number} end
   * @returns {Promise<Stretch>}
   */
  window(at, end) {
    const stretch = this.stretch(at, end);
    stretch.users += 1;
    if (stretch.users === 1 && stretch.bytes) hold(this.file, stretch);
    if (at > stretch.at && end > (stretch.at + stretch.end) / 2 && stretch.end < this.file.size && stretch === this.stretches.at(-1)) {
      this.prefetch(at, end);
    }
    return stretch.read;
  }

  /**
   * Starts reading from `at` on for the windows asked for later, holding none of it for the core yet.
   * @param {number} at
   * @param {number} end
   */
  prefetch(at, end) {
    dropFailure(this.read(at, end).read, 'met later'); // by the window asked for
  }

  /**
   * @param {number} at
   * @param {number} end
   */
  stretch(at, end) {
    const { from, to } = this.clamp(at, end);
    // One read already is taken before one still being read.
    const holding = this.stretches.filter((stretch) => from >= stretch.at && to <= stretch.end);
    return holding.find((stretch) => stretch.bytes) || holding[0] || this.read(at, end);
  }

  /**
   * @param {number} at
   * @param {number} end
   * @returns {Stretch}
   */
  read(at, end) {
    const { from, to } = this.clamp(at, end);
    const stretchEnd = Math.min(this.file.size, Math.max(to, from + stretchSize));
    const stretch = /** @type {Stretch} */ ({ at: from, end: stretchEnd, bytes: null, users: 0 });
    stretch.read = this.file.slice(from, stretchEnd).arrayBuffer().then((buffer) => {
      stretch.bytes = new Uint8Array(buffer);
      if (stretch.users > 0) hold(this.file, stretch);
      return stretch;
    });
    const last = this.stretches.at(-1);
    this.stretches = last ? [last, stretch] : [stretch];
    return stretch;
  }

  /**
   * @param {number} at
   * @param {number} end
   */
  clamp(at, end) {
    const from = Math.min(at, this.file.size);
    return { from, to: Math.max(from, Math.min(end, this.file.size)) };
  }
}

/**
 * @param {Blob} file
 * @param {Stretch} stretch
 */
function hold(file, stretch) {
  holdWindow(file, /** @type {Window} */ (stretch));
}

/**
 * Lets go of a stretch a FileStream read.
 * @param {Blob} file
 * @param {Stretch} stretch
 */
export function forgetPart(file, stretch) {
  if (stretch.users > 1) {
    stretch.users -= 1;
    return;
  }
  stretch.users = 0;
  dropWindow(file, /** @type {Window} */ (stretch));
}

