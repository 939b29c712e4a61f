// Where the disc goes: a folder, written a file at a time, each named only
// once it is whole, or one zip streamed to the page's service worker as a
// download. Both take the disc's files in the order writeDisc gives them.

import * as core from './core.js';
import { dropFailure, refuse } from './failures.js';
import { openForWriting, writing } from './file_writers.js';
import { nextTurn, Waiter } from './waiting.js';
import { ZipWriter } from './zip.js';

/** @typedef {import('./file_writers.js').OpenedFile} OpenedFile */

/**
 * What writeDisc writes a disc into.
 * @typedef {object} Target
 * @property {(names: string[]) => void} prepare  the files `names` are to come: opened ahead where that saves time
 * @property {(name: string, pieces: AsyncIterable<Uint8Array>) => Promise<void>} track  returns once the track is written, perhaps before it is named
 * @property {(text: string) => Promise<void>} sheet
 * @property {(name: string, length: number) => Promise<void>} filler  `length` zero bytes
 * @property {() => Promise<void>} finish  waits until every file is in place
 * @property {(message: string) => Promise<void>} abandon  after a failure: removes what was begun
 */

// Bytes made while a file is being opened, at most.
const EARLY_BYTES = 8 << 20;

/**
 * The name a file is written under until it is whole.
 * @param {string} name
 */
function partName(name) {
  return `.${name}.razi-part`;
}

/** @param {string} text */
async function* textPieces(text) {
  yield new TextEncoder().encode(text);
}

/**
 * A folder the user picked, written through the File System Access API.
 * Each file is written under a name of its own and named only once it is
 * whole, on the disk, and every file begun before it is named: nothing
 * half-written is ever named as a track, and the files are named in the
 * order they were begun. A file's close and naming go on while the next
 * is written; finish() waits for them all.
 * @implements {Target}
 */
export class FolderTarget {
  /** @param {FileSystemDirectoryHandle} folder */
  constructor(folder) {
    this.folder = folder;
    // Only the origin's private folder lets a worker write a file in place.
    this.inPlace = writing.inPlace && typeof FileSystemSyncAccessHandle === 'function';
    /** @type {Promise<void>} settles once each file begun so far is named, or has failed and is gone */
    this.named = Promise.resolve();
    /** @type {Map<string, Promise<OpenedFile>>} the files opened ahead, by name: their openings */
    this.prepared = new Map();
    /** @type {string[]} the files named so far, whole */
    this.namedFiles = [];
    /** @type {Set<string>} the names of the tracks */
    this.trackNames = new Set();
    /** @type {() => void} */
    this.markOpened = () => {};
    // Settles once the first file is open, or could not be opened: then
    // it is known whether the folder is written in place.
    /** @type {Promise<void>} */
    this.firstOpened = new Promise((resolve) => {
      this.markOpened = resolve;
    });
  }

  /**
   * Opens the files `names` once the first file is open, for their saves
   * to come: the browser makes and opens them while the tracks are made,
   * not after.
   * @param {string[]} names
   */
  prepare(names) {
    for (const name of names) {
      const opening = this.firstOpened.then(() => openForWriting(this.folder, partName(name), this));
      dropFailure(opening, 'met later'); // by its save, or let go of by abandon()
      this.prepared.set(name, opening);
    }
  }

  /**
   * Writes `pieces` as `name`; `length` sets the file's length at the
   * end, zeros filling it out. Returns once the file is written, before
   * it is closed and named.
   * @param {string} name
   * @param {AsyncIterable<Uint8Array> | null} pieces
   * @param {{length?: number}} [options]
   */
  async save(name, pieces, { length } = {}) {
    const saved = new SavedFile(this, name);
    const opened = await saved.write(pieces, length);
    saved.closeAndName(opened);
  }

  /**
   * @param {string} name
   * @param {AsyncIterable<Uint8Array>} pieces
   */
  async track(name, pieces) {
    this.trackNames.add(name);
    await this.save(name, pieces);
  }

  /** @param {string} text */
  async sheet(text) {
    await this.save(core.format().cue_sheet, textPieces(text));
  }

  /**
   * @param {string} name
   * @param {number} length
   */
  async filler(name, length) {
    await this.save(name, null, { length });
  }

  async finish() {
    await this.named;
  }

  /** The tracks named in the folder, whole. */
  get namedTracks() {
    return this.namedFiles.filter((name) => this.trackNames.has(name));
  }

  async abandon() {
    // What is still being closed is closed, and goes, before the failure
    // is told; so do the files opened ahead.
    await dropFailure(this.named, 'only waited for');
    for (const [name, opening] of this.prepared) {
      const opened = await dropFailure(opening, 'undoing');
      if (opened) await opened.file.abort();
      await dropFailure(this.folder.removeEntry(partName(name)), 'undoing');
    }
    this.prepared.clear();
  }
}

/**
 * One file of a FolderTarget being saved: written under its part name,
 * then closed and named once the files begun before it are, or removed.
 */
class SavedFile {
  /**
   * @param {FolderTarget} target
   * @param {string} name
   */
  constructor(target, name) {
    this.target = target;
    this.name = name;
    this.temporary = partName(name);
    this.before = target.named;
    /** @type {unknown} a file begun before this one that failed: this one will not be named */
    this.failedBefore = null;
    this.before.catch((error) => {
      this.failedBefore = error;
    });
    /** @type {() => void} */
    this.resolve = () => {};
    /** @type {(error: unknown) => void} */
    this.reject = () => {};
    target.named = new Promise((resolve, reject) => {
      this.resolve = resolve;
      this.reject = reject;
    });
    dropFailure(target.named, 'met later'); // by finish() or abandon()
  }

  /**
   * The file goes; its failure is told once those begun before it are
   * settled, so that finish() and abandon() wait on the last.
   * @param {unknown} error
   */
  async giveUp(error) {
    await dropFailure(this.target.folder.removeEntry(this.temporary), 'undoing');
    await dropFailure(this.before, 'only waited for');
    this.reject(error);
  }

  /**
   * Writes `pieces` into the file, and its `length`: the file, still open.
   * @param {AsyncIterable<Uint8Array> | null} pieces
   * @param {number | undefined} length
   */
  async write(pieces, length) {
    const { target, name } = this;
    const iterator = pieces ? pieces[Symbol.asyncIterator]() : null;
    let isOpen = false;
    const opening = (target.prepared.get(name) || openForWriting(target.folder, this.temporary, target)).finally(() => {
      isOpen = true;
      target.markOpened();
    });
    target.prepared.delete(name);
    dropFailure(opening, 'met later'); // below
    /** @type {OpenedFile | undefined} */
    let opened;
    try {
      const { early, ended } = await takeEarly(iterator, () => isOpen);
      opened = await opening;
      for (const piece of early) await opened.file.write(piece);
      if (iterator && !ended) {
        for (let next = await iterator.next(); !next.done; next = await iterator.next()) {
          if (this.failedBefore) throw this.failedBefore;
          await opened.file.write(next.value);
        }
      }
      if (length != null) await opened.file.truncate(length);
      return opened;
    } catch (error) {
      // The pieces' maker lets go of what it holds, whether it failed or not.
      if (iterator && iterator.return) await dropFailure(iterator.return(undefined), 'undoing');
      // A file still being opened is opened first, then let go of.
      if (!opened) opened = await dropFailure(opening, 'undoing');
      if (opened) await opened.file.abort();
      await this.giveUp(error);
      throw error;
    }
  }

  /**
   * Closes the file and names it, once the files begun before it are
   * named; a failure removes it.
   * @param {OpenedFile} opened
   */
  closeAndName(opened) {
    const closing = opened.file.close();
    dropFailure(closing, 'met later'); // below
    (async () => {
      try {
        await closing;
      } catch (error) {
        await opened.file.abort();
        throw error;
      }
      await this.before;
      // Naming a file in place: in Chromium's File System Access API, not yet in every browser's types.
      await /** @type {FileSystemFileHandle & {move(name: string): Promise<void>}} */ (opened.handle).move(this.name);
      this.target.namedFiles.push(this.name);
    })().then(this.resolve, (error) => this.giveUp(error));
  }
}

/**
 * The first pieces, made while the browser makes and opens the file, and
 * copied: the worker may run the core meanwhile. Takes pieces until the
 * file is open or EARLY_BYTES are made.
 * @param {AsyncIterator<Uint8Array> | null} iterator
 * @param {() => boolean} isOpen
 */
async function takeEarly(iterator, isOpen) {
  /** @type {Uint8Array[]} */
  const early = [];
  let earlyBytes = 0;
  let ended = !iterator;
  while (iterator && !ended) {
    const next = await iterator.next();
    if (next.done) {
      ended = true;
    } else {
      early.push(next.value.slice());
      earlyBytes += next.value.length;
    }
    if (isOpen() || earlyBytes >= EARLY_BYTES) break;
    await nextTurn();
  }
  return { early, ended };
}

/**
 * One zip, streamed to the page's service worker as a download.
 * @implements {Target}
 */
export class ZipTarget {
  /** @param {MessagePort} port */
  constructor(port) {
    this.port = port;
    this.credit = 0;
    this.cancelled = false;
    this.waiter = new Waiter();
    port.onmessage = ({ data }) => {
      if (data.pull) this.credit += data.pull;
      if (data.cancel) this.cancelled = true;
      this.waiter.wake();
    };
    this.zip = new ZipWriter((bytes) => this.send(bytes));
    /** @type {Uint8Array[]} */
    this.pending = [];
    this.pendingSize = 0;
  }

  /**
   * Pieces go out as the download takes them, a megabyte or so at a time.
   * @param {Uint8Array} bytes
   */
  async send(bytes) {
    this.pending.push(bytes.slice());
    this.pendingSize += bytes.length;
    if (this.pendingSize >= 1 << 20) await this.flush();
  }

  async flush() {
    await this.waiter.until(() => this.credit > 0 || this.cancelled);
    if (this.cancelled) refuse('Disc not written!', 'The download was cancelled. Nothing was written.');
    const joined = new Uint8Array(this.pendingSize);
    let at = 0;
    for (const piece of this.pending) {
      joined.set(piece, at);
      at += piece.length;
    }
    this.pending = [];
    this.pendingSize = 0;
    this.credit -= 1;
    this.port.postMessage({ chunk: joined }, [joined.buffer]);
  }

  // A zip's entries are written one after another, each when its turn comes.
  prepare() {}

  /**
   * @param {string} name
   * @param {AsyncIterable<Uint8Array>} pieces
   */
  async track(name, pieces) {
    await this.zip.addStored(name, pieces);
  }

  /** @param {string} text */
  async sheet(text) {
    await this.zip.addStored(core.format().cue_sheet, textPieces(text));
  }

  /**
   * @param {string} name
   * @param {number} length
   */
  async filler(name, length) {
    await this.zip.addZeros(name, length);
  }

  async finish() {
    await this.zip.finish();
    await this.flush();
    this.port.postMessage({ done: true });
  }

  /** @param {string} message */
  async abandon(message) {
    this.port.postMessage({ error: message });
  }
}
