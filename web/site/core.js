// The core in WebAssembly, as the worker calls it: the functions of
// web_api.h with strings and JSON answers, the picked folders mounted read
// only (WORKERFS) so that the core reads them as the desktop reads its
// files, and buffers in the core's memory.

import createRaziCore from './razi_core.js';

let core = null;

// The contents of picked files read ahead, by file, as windows of their
// bytes ({at, bytes}): WORKERFS reads each file with one synchronous read,
// a round trip to the browser of a millisecond or more, which thousands of
// frame images would pay in turn. A read that no window holds whole goes
// to the file itself.
const readAhead = new Map();

// A read of the core's that no window holds reads a few megabytes from
// there on, kept for the reads that follow: each read of a picked file
// waits on the browser, and the core reads tracks and fillers a frame or
// 64 KB at a time. The last two files read are kept, a window each, until
// their folder is unmounted.
const LAST_READ_SIZE = 4 << 20;
const lastReads = [];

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

export async function loadCore() {
  if (!core) {
    core = await createRaziCore();
    const read = core.WORKERFS.stream_ops.read;
    core.WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
      const end = Math.min(position + length, stream.node.size);
      const ahead = (readAhead.get(stream.node.contents) || []).find((window) =>
        position >= window.at && end <= window.at + window.bytes.length);
      const held = ahead || lastRead(stream.node.contents, position, end);
      if (!held) return read.call(this, stream, buffer, offset, length, position);
      const chunk = held.bytes.subarray(position - held.at, end - held.at);
      buffer.set(chunk, offset);
      return chunk.length;
    };
    // A mounted folder does not change while it is mounted: each path in
    // it is looked up once. A track's images are opened and their sizes
    // asked for thousands of times, and each lookup walks the path anew,
    // which took about a third of the time of making a track.
    const lookupPath = core.FS.lookupPath;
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
  return core;
}

// Of each point where a folder is mounted, the paths looked up in it.
const lookupsOf = new Map();

// Whole files being read into readAhead, each by one read of the
// browser's that whoever asks while it is in flight waits on: a promise of
// null, or of the read's failure.
const reading = new Map();
let wholeReads = 0;

function readWhole(file) {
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
 * A file read ahead for the core a stretch at a time, in order: a window
 * asked for is taken from a stretch read that holds it, and otherwise from
 * a new stretch of 8 MB or more, with one read of the browser's; once the
 * windows reach the second half of a stretch, the next is read.
 * Each slice of a picked file costs the worker about a millisecond before
 * it is even read: a few large ones cost little.
 */
let stretchSize = 8 << 20;

/** Sets the size of the stretches FileStreams read, in bytes (for the page's tests). */
export function setStretchSize(bytes) {
  stretchSize = bytes;
}

export class FileStream {
  constructor(file) {
    this.file = file;
    this.stretches = []; // the last two read or being read: {at, end, bytes, users, read}
  }

  /**
   * Bytes `at` to `end` (or to the file's end), held for the core until
   * forgetPart() lets go of them: a promise of the window, {at, bytes}.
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

  /** Starts reading from `at` on for the windows asked for later, holding none of it for the core yet. */
  prefetch(at, end) {
    this.read(at, end).read.catch(() => {}); // met by the window asked for
  }

  stretch(at, end) {
    const { from, to } = this.clamp(at, end);
    // One read already is taken before one still being read.
    const holding = this.stretches.filter((stretch) => from >= stretch.at && to <= stretch.end);
    return holding.find((stretch) => stretch.bytes) || holding[0] || this.read(at, end);
  }

  read(at, end) {
    const { from, to } = this.clamp(at, end);
    const stretchEnd = Math.min(this.file.size, Math.max(to, from + stretchSize));
    const stretch = { at: from, end: stretchEnd, bytes: null, users: 0, read: null };
    stretch.read = this.file.slice(from, stretchEnd).arrayBuffer().then((buffer) => {
      stretch.bytes = new Uint8Array(buffer);
      if (stretch.users > 0) hold(this.file, stretch);
      return stretch;
    });
    this.stretches = [this.stretches.at(-1), stretch].filter(Boolean);
    return stretch;
  }

  clamp(at, end) {
    const from = Math.min(at, this.file.size);
    return { from, to: Math.max(from, Math.min(end, this.file.size)) };
  }
}

function hold(file, window) {
  if (!readAhead.has(file)) readAhead.set(file, []);
  readAhead.get(file).push(window);
}

/** Lets go of a window a FileStream read. */
export function forgetPart(file, window) {
  if (window.users > 1) {
    window.users -= 1;
    return;
  }
  window.users = 0;
  const windows = readAhead.get(file);
  if (!windows) return;
  const left = windows.filter((held) => held !== window);
  if (left.length) readAhead.set(file, left);
  else readAhead.delete(file);
}

/**
 * Lets go of what was read ahead of `files`; with `keepBackground`, of
 * what a folder's background read holds, only when the folder is
 * forgotten.
 */
export function forgetFiles(files, { keepBackground = false } = {}) {
  let freed = false;
  for (const file of files) {
    if (heldFor.has(file)) {
      if (keepBackground) continue;
      release(file);
      freed = true;
    }
    readAhead.delete(file);
  }
  if (freed) readInTurn();
}

// --- Files folders read ahead from the moment they are added ---------------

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
// The folders read, by key, in the order they came: {files, next, done,
// failed, reading, stopped, waiting, onChange, resolve}.
const folders = new Map();
// Of each file a background read holds, its folder.
const heldFor = new Map();

function release(file) {
  budgetUsed -= file.size;
  heldFor.delete(file);
}

function stateOf(folder) {
  const finished = folder.next === folder.files.length && !folder.reading;
  const state = folder.waiting || (finished && folder.failed) ? 'partly' : finished ? 'read' : 'reading';
  return { state, read: folder.done, of: folder.files.length };
}

// Starts the next reads: the folders in the order they came, each in its
// files' order, so that the room that frees up goes to the tracks written
// first. A file held or being read already (by a write) is passed over.
function readInTurn() {
  for (const folder of folders.values()) {
    while (!folder.stopped && folder.next < folder.files.length) {
      if (inFlight >= IN_FLIGHT) return;
      const file = folder.files[folder.next];
      if (readAhead.has(file) || reading.has(file)) {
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
      if (folder.waiting) folder.waiting = false;
      ++folder.next;
      ++folder.reading;
      ++inFlight;
      budgetUsed += file.size;
      readWhole(file).then((failure) => {
        --folder.reading;
        --inFlight;
        // A failure is dropped: the write reads the file again, and says why.
        if (failure || folder.forgotten) {
          budgetUsed -= file.size;
          if (!failure) readAhead.delete(file);
          else ++folder.failed;
        } else {
          heldFor.set(file, folder);
          ++folder.done;
        }
        if (!folder.forgotten) folder.onChange(stateOf(folder));
        readInTurn();
      });
    }
  }
}

/**
 * Reads `files` (a folder's images, in frame order) ahead in the
 * background, as the budget allows, under `key`; `onChange({state, read,
 * of})` hears how far it got, `state` 'reading', 'read' or 'partly' (the
 * budget is spent, or a read failed). Resolves once the folder is
 * forgotten.
 */
export function readInBackground(key, files, onChange) {
  return new Promise((resolve) => {
    const folder = { files, next: 0, done: 0, failed: 0, reading: 0, stopped: false, waiting: false, forgotten: false, onChange, resolve };
    folders.set(key, folder);
    onChange(stateOf(folder));
    readInTurn();
  });
}

/** Starts no more reads of the folder `key`: its write reads the rest itself. */
export function stopBackground(key) {
  const folder = folders.get(key);
  if (folder) folder.stopped = true;
}

/** Lets go of all the folder `key` holds, and reads no more of it. */
export function forgetBackground(key) {
  const folder = folders.get(key);
  if (!folder) return;
  folders.delete(key);
  folder.stopped = true;
  folder.forgotten = true;
  for (const [file, owner] of heldFor) {
    if (owner !== folder) continue;
    release(file);
    readAhead.delete(file);
  }
  folder.resolve();
  readInTurn();
}

/** Sets the budget of the background reads, in bytes. */
export function setBackgroundBudget(bytes) {
  budget = bytes;
  readInTurn();
}

/**
 * What the background reads hold or are reading: {bytes, files}, and
 * `reads`, the whole files read so far by anyone.
 */
export function backgroundState() {
  return { bytes: budgetUsed, files: heldFor.size, reads: wholeReads };
}

function withStrings(strings, call) {
  const pointers = strings.map((text) => {
    const size = core.lengthBytesUTF8(text) + 1;
    const pointer = core._malloc(size);
    core.stringToUTF8(text, pointer, size);
    return pointer;
  });
  try {
    return call(...pointers);
  } finally {
    pointers.forEach((pointer) => core._free(pointer));
  }
}

/** The JSON object the last call left. */
export function result() {
  return JSON.parse(core.UTF8ToString(core._razi_result()));
}

/** A buffer of `size` bytes in the core's memory; its view is taken afresh
 * after each call, for the memory may have grown. */
export class CoreBuffer {
  constructor(size) {
    this.size = size;
    this.pointer = core._malloc(size);
  }
  view(length = this.size) {
    return core.HEAPU8.subarray(this.pointer, this.pointer + length);
  }
  floats(count) {
    return new Float32Array(core.HEAPU8.buffer, this.pointer, count);
  }
  free() {
    core._free(this.pointer);
    this.pointer = 0;
  }
}

export const FRAME_SIZE = 11760;
export const CLOSING_RUN = 81620;
export const AUDIO_PER_FRAME = 2940;
export const GREY_FRAME = 6400;

let mounts = 0;
// A mount kept after the operation that made it, and the function that
// lets it go: called before another mount takes its point.
let kept = null;

/** Keeps `mounted` until `release` is called, or another mount needs its point. */
export function keepMount(mounted, release) {
  kept = { path: mounted.path, release };
}

/** `mounted` is no longer kept: whoever took it unmounts it. */
export function unkeepMount(mounted) {
  if (kept && kept.path === mounted.path) kept = null;
}

/**
 * Mounts `entries` ({path, file}: paths relative to a folder of the user's,
 * the first part its name) read only, at "/" + that name; returns the
 * folder's path and the function that unmounts it.
 */
export function mount(entries) {
  const top = entries.length ? entries[0].path.split('/')[0] : `folder${++mounts}`;
  const point = `/${top}`;
  if (kept && kept.path === point) kept.release();
  try {
    core.FS.mkdir(point);
  } catch {
    // made by an earlier mount
  }
  const blobs = entries.map(({ path, file }) => ({ name: path.split('/').slice(1).join('/'), data: file }));
  core.FS.mount(core.WORKERFS, { blobs: blobs.filter((blob) => blob.name) }, point);
  lookupsOf.set(point, new Map());
  return {
    path: point,
    unmount() {
      lookupsOf.delete(point);
      core.FS.unmount(point);
      // What was read last of its files goes with them.
      const files = new Set(blobs.map((blob) => blob.data));
      for (let i = lastReads.length - 1; i >= 0; --i) if (files.has(lastReads[i].file)) lastReads.splice(i, 1);
    },
  };
}

export function filesOpen(folder) {
  return withStrings([folder], (path) => core._razi_files_open(path));
}
export function filesTake(handle, buffer, frames) {
  return core._razi_files_take(handle, buffer.pointer, frames);
}
export function close(handle) {
  core._razi_close(handle);
}

export function pushedOpen(frames, dither) {
  return withStrings([dither], (name) => core._razi_pushed_open(frames, name));
}
export function pushedPicture(handle, grey) {
  core._razi_pushed_picture(handle, grey.pointer);
}
export function pushedSound(handle, buffer, count) {
  core._razi_pushed_sound(handle, buffer.pointer, count);
}
export function pushedTake(handle, buffer, frames, finishing) {
  return core._razi_pushed_take(handle, buffer.pointer, frames, finishing ? 1 : 0);
}

export function fitPicture(luma, width, height, stride, limited, fit, grey) {
  return withStrings([fit], (name) =>
    core._razi_fit_picture(luma.pointer, width, height, stride, limited ? 1 : 0, name, grey.pointer));
}

export function meterOpen(rate, channels) {
  return core._razi_meter_open(rate, channels);
}
export function meterAdd(handle, samples, moments) {
  core._razi_meter_add(handle, samples.pointer, moments);
}
export function meterFigures(handle, target) {
  return JSON.parse(core.UTF8ToString(core._razi_meter_figures(handle, target)));
}

export function soundOpen(rate, channels, gain, dither) {
  return withStrings([dither], (name) => core._razi_sound_open(rate, channels, gain, name));
}
export function soundAdd(handle, samples, moments) {
  return core._razi_sound_add(handle, samples.pointer, moments);
}
export function soundFinish(handle) {
  return core._razi_sound_finish(handle);
}
export function soundTake(handle, buffer, max) {
  return core._razi_sound_take(handle, buffer.pointer, max);
}

export function plan(frames, tracksPresent, kilobytesPresent, fit) {
  const buffer = core._malloc(Math.max(1, frames.length) * 8);
  try {
    new Float64Array(core.HEAPU8.buffer, buffer, frames.length).set(frames);
    return withStrings([fit], (name) =>
      JSON.parse(core.UTF8ToString(core._razi_plan(buffer, frames.length, tracksPresent, kilobytesPresent, name))));
  } finally {
    core._free(buffer);
  }
}

export function cueSheet(files, pregap) {
  return core.UTF8ToString(core._razi_cue_sheet(files, pregap ? 1 : 0));
}
export function fillerLength(kilobytes) {
  return core._razi_filler_length(kilobytes);
}
export function trackLength(frames) {
  return core._razi_track_length(frames);
}
export function trackKilobytes(frames) {
  return core._razi_track_kilobytes(frames);
}
export function playingTime(frames) {
  return core.UTF8ToString(core._razi_playing_time(frames));
}

export function readFrame(bytes, frame, levels, audio) {
  return core._razi_read_frame(bytes.pointer, frame, levels.pointer, audio.pointer);
}

export function inspect(path) {
  withStrings([path], (name) => core._razi_inspect(name));
  return result();
}

export function scanDisc(folder) {
  withStrings([folder], (name) => core._razi_scan_disc(name));
  return result();
}
