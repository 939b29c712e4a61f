// The track of a Files folder, as Convert writes it: the folder's images
// read ahead from the moment it is added, checked as Convert checks it,
// and made into the track's bytes a batch at a time, the next batches'
// images and audio read while one is made and written.

import * as background from './background_reads.js';
import * as core from './core.js';
import { dropFailure, refuse, Refusal, TRACK_NOT_WRITTEN } from './failures.js';
import { FileStream, forgetPart } from './file_stream.js';
import { keepMount, mount, unkeepMount } from './mounts.js';
import { heldHead, readFilesAhead } from './read_ahead.js';

/** @typedef {import('./protocol.js').Entry} Entry */
/** @typedef {import('./protocol.js').FilesSource} FilesSource */
/** @typedef {import('./protocol.js').ReadingState} ReadingState */
/** @typedef {import('./mounts.js').Mounted} Mounted */
/** @typedef {import('./file_stream.js').Stretch} Stretch */

// Frames made at a time: more than a video's, for each read of a picked
// file waits on the browser.
const FILES_BATCH = 256;
// The images read beyond a batch: the last ten are never frames, and which
// images a batch's frames stand for is the core's to say.
const SPARE_IMAGES = 10;
// Audio bytes read either side of a batch's part of the audio file.
const AUDIO_BEFORE = 1 << 16;
const AUDIO_AFTER = 1 << 17;

// The Files folders on the page, by the key of their item: the entries
// their background read was given. The files of a request are copies of
// the page's, each message's its own, and what is read ahead is held by
// file: a track is made from these.
/** @type {Map<number, Entry[]>} */
const filesFolders = new Map();
// The audio file of each, its start read ahead with the images, by key.
/** @type {Map<number, FileStream>} */
const audioStreams = new Map();
// Who hears of each what its background read finds, by key.
/** @type {Map<number, (progress: {reading?: ReadingState, refused?: import('./protocol.js').Message}) => void>} */
const reporters = new Map();

// The bytes of a frame image's head that its check reads, and the reads of
// heads in flight at a time.
const HEAD_BYTES = 138;
const HEADS_IN_FLIGHT = 16;

/**
 * The part of a Files folder's audio file that its batch from frame
 * `first` on reads, with room either side.
 * @param {number} first
 */
function audioWindowOf(first) {
  const perFrame = core.format().audio_bytes_per_frame;
  return { at: Math.max(0, first * perFrame - AUDIO_BEFORE), end: (first + FILES_BATCH) * perFrame + AUDIO_AFTER };
}

/**
 * Of a Files folder's entries: its frame images by number, and its audio
 * file, named as the core names them.
 * @param {Entry[]} entries
 */
function filesOf(entries) {
  /** @type {Map<number, File>} */
  const images = new Map();
  /** @type {File | null} */
  let audio = null;
  for (const { path, file } of entries) {
    const parts = path.split('/');
    if (parts.length !== 2) continue;
    const number = core.imageNumber(parts[1]);
    if (number >= 0) images.set(number, file);
    else if (core.sameName(parts[1], core.format().audio_file)) audio = file;
  }
  return { images, audio };
}

/**
 * The images and the audio of a track's batches, read ahead two batches
 * at a time, and let go of as each batch is made.
 */
class BatchReader {
  /**
   * @param {Entry[]} entries
   * @param {FileStream | undefined} audioStream the audio file's, read ahead with the images
   * @param {boolean} keep whether what the background read holds stays held
   */
  constructor(entries, audioStream, keep) {
    const { images, audio } = filesOf(entries);
    this.images = images;
    this.audio = audio;
    this.audioStream = audio && (audioStream || new FileStream(audio));
    this.keep = keep;
    /** @type {Set<File>} all read ahead and not let go of */
    this.held = new Set(audio ? [audio] : []);
    /** @type {Map<number, Promise<Stretch | undefined>>} of each batch read ahead, by its first frame: its audio window */
    this.ahead = new Map();
  }

  /**
   * The images of frames `first` on, `count` of them, that the folder holds.
   * @param {number} first
   * @param {number} count
   */
  imagesOf(first, count) {
    /** @type {File[]} */
    const files = [];
    for (let k = first; k < first + count; ++k) {
      const image = this.images.get(k);
      if (image) files.push(image);
    }
    return files;
  }

  /**
   * Starts reading the batch from frame `first` on.
   * @param {number} first
   */
  read(first) {
    const files = this.imagesOf(first, FILES_BATCH + SPARE_IMAGES);
    for (const file of files) this.held.add(file);
    const images = readFilesAhead(files);
    if (!this.audioStream) {
      this.ahead.set(first, images.then(() => undefined));
      return;
    }
    const { at, end } = audioWindowOf(first);
    this.ahead.set(first, Promise.all([images, this.audioStream.window(at, end)]).then(([, window]) => window));
  }

  /**
   * Waits for the batch from frame `first` on, and starts reading the one
   * after the next: the audio window it holds, if any.
   * @param {number} first
   */
  async take(first) {
    const window = await this.ahead.get(first);
    this.ahead.delete(first);
    this.read(first + 2 * FILES_BATCH);
    return window;
  }

  /**
   * The batch from frame `first` on is made: its images (but the ten the
   * next one reads too) and its audio window are let go of.
   * @param {number} first
   * @param {Stretch | undefined} window
   */
  made(first, window) {
    const done = this.imagesOf(first, FILES_BATCH);
    background.forgetFiles(done, { keepBackground: this.keep });
    for (const file of done) this.held.delete(file);
    if (window && this.audio) forgetPart(this.audio, window);
  }

  /** Waits for the reads in flight, and lets go of all that is held. */
  async end() {
    await Promise.all(Array.from(this.ahead.values(), (read) => dropFailure(read, 'only waited for')));
    background.forgetFiles(this.held, { keepBackground: this.keep });
  }
}

/**
 * The bytes of the track of a Files folder, as Convert writes them. A
 * write takes over from the folder's background read, finds what that
 * holds or is reading, and lets go of it all at its end; with `keep` (a
 * preview), what the background read holds stays held for the write.
 * @param {FilesSource} source
 * @param {{keep?: boolean}} [options]
 * @returns {AsyncGenerator<Uint8Array>}
 */
export async function* filesTrack(source, { keep = false } = {}) {
  const entries = filesFolders.get(source.key) || source.entries;
  if (!entries) refuse(TRACK_NOT_WRITTEN, `${source.name}: its files are no longer held: add the folder again.`);
  if (!keep) background.stopBackground(source.key);
  const checked = takeOpened(source.key);
  const mounted = checked ? checked.mounted : mount(entries);
  const buffer = new core.CoreBuffer(FILES_BATCH * core.format().frame_bytes);
  const batches = new BatchReader(entries, audioStreams.get(source.key), keep);
  let handle = 0;
  batches.read(0);
  try {
    handle = checked ? checked.handle : core.filesOpen(mounted.path);
    if (!handle) throw new Refusal(core.result());
    batches.read(FILES_BATCH);
    for (let first = 0; ; first += FILES_BATCH) {
      const window = await batches.take(first);
      const made = core.filesTake(handle, buffer, FILES_BATCH);
      if (made < 0) throw new Refusal(core.result());
      if (made === 0) break;
      batches.made(first, window);
      yield buffer.view(made);
    }
  } finally {
    await batches.end();
    if (!keep) letGo(source.key);
    if (handle) core.close(handle);
    buffer.free();
    mounted.unmount();
  }
}

/**
 * Reads the images of a Files folder being added ahead, in frame order,
 * for the write of its track, as far as the budget allows, telling how
 * far it got; answers once the folder is let go (its track written, its
 * item removed, or the folder refused by its checks, which come next and
 * find its entries under `key`).
 * @param {{key: number, entries: Entry[]}} request
 * @param {(progress: {reading?: ReadingState, refused?: import("./protocol.js").Message}) => void} report
 */
export async function readFolderAhead({ key, entries }, report) {
  filesFolders.set(key, entries);
  reporters.set(key, report);
  const { images, audio } = filesOf(entries);
  if (audio) {
    const stream = new FileStream(audio);
    stream.prefetch(0, audioWindowOf(0).end);
    audioStreams.set(key, stream);
  }
  /** @type {File[]} */
  const files = [];
  for (let k = 0, image; (image = images.get(k)); ++k) files.push(image);
  let last = 0;
  /** @type {string | null} */
  let lastState = null;
  await background.readInBackground(key, files, (reading) => {
    // Every change of state is told; the count, ten times a second.
    const now = performance.now();
    if (reading.state === lastState && now - last < 100) return;
    last = now;
    lastState = reading.state;
    report({ reading });
  });
  return {};
}

/**
 * What the worker holds of the folder `key` goes: its entries, its
 * background read and its audio file's stream.
 * @param {number} key
 */
function letGo(key) {
  reporters.delete(key);
  background.forgetBackground(key);
  filesFolders.delete(key);
  audioStreams.delete(key);
}

/**
 * Checks the heads of the frame images of the folder `key` that its track
 * of `frames` frames uses, as a conversion checks each before it reads it,
 * from what is read ahead where it can: an image that can be no frame is
 * told at once, the folder refused, before any track is written.
 * @param {number} key
 * @param {Entry[]} entries
 * @param {number} frames
 */
async function checkHeads(key, entries, frames) {
  const { images } = filesOf(entries);
  const prefix = entries.length ? entries[0].path.split('/')[0] : '';
  let next = 0;
  let refused = false;
  const checkNext = async () => {
    while (!refused && next < frames && reporters.has(key)) {
      const k = next++;
      const image = images.get(k);
      if (!image) continue;
      const head = heldHead(image, HEAD_BYTES) || new Uint8Array(await image.slice(0, HEAD_BYTES).arrayBuffer());
      const problem = core.checkFrameImage(head, image.size, `/${prefix}/${image.name}`);
      const report = reporters.get(key);
      if (problem && report && !refused) {
        refused = true;
        report({ refused: problem });
      }
    }
  };
  await Promise.all(Array.from({ length: HEADS_IN_FLIGHT }, checkNext));
}

/**
 * The folder `key` is removed from the page.
 * @param {number} key
 */
export function forgetFolder(key) {
  if (opened && opened.key === key) closeOpened();
  letGo(key);
}

// The Files folder checked last, kept open from its check for the write of
// its track. Opening a folder counts its images, opening each, thousands
// of them; a picked folder is a snapshot of its files, so the count of the
// check holds for the write.
/** @type {{key: number, mounted: Mounted, handle: number} | null} */
let opened = null;

function closeOpened() {
  if (!opened) return;
  const { mounted, handle } = opened;
  opened = null;
  unkeepMount(mounted);
  core.close(handle);
  mounted.unmount();
}

/**
 * The folder the check of `key` left open, taken for its track; null when none is.
 * @param {number} key
 */
function takeOpened(key) {
  if (!opened || opened.key !== key) return null;
  const taken = opened;
  opened = null;
  unkeepMount(taken.mounted);
  return taken;
}

/**
 * Convert's checks of the Files folder whose images are being read ahead
 * under `key`; a folder that does not pass them is let go, what was read
 * ahead of it with it.
 * @param {{key: number}} request
 * @returns {Promise<{frames: number, images: number, audio: {name: string, size: number} | null}>}
 */
export async function checkFiles({ key }) {
  closeOpened();
  let passed = false;
  try {
    const entries = filesFolders.get(key);
    if (!entries) refuse('Files folder not read!', 'The folder is no longer held: add it again.');
    const mounted = mount(entries);
    let handle = 0;
    try {
      handle = core.filesOpen(mounted.path);
      const answer = core.result();
      if (!answer.ok) throw new Refusal(answer);
      opened = { key, mounted, handle };
      keepMount(mounted, closeOpened);
      passed = true;
      const { audio } = filesOf(entries);
      dropFailure(checkHeads(key, entries, answer.frames), 'only waited for'); // what it finds it tells
      return { frames: answer.frames, images: answer.images, audio: audio ? { name: audio.name, size: audio.size } : null };
    } finally {
      if (!passed) {
        if (handle) core.close(handle);
        mounted.unmount();
      }
    }
  } finally {
    if (!passed) letGo(key);
  }
}
