// The page's worker: everything that reads the user's files, runs the core
// or writes the disc happens here (the files of the origin's private
// folder in workers of their own that this one starts, writer.js), so that
// the page stays responsive and the core may read the picked files as the
// desktop reads its own (synchronously, through WORKERFS). Requests come
// as {id, op, ...}; the answer is {id, done: result} or {id, failed:
// {title, prompt}}, with {id, progress} and {id, frames} on the way.

import * as core from './core.js';
import { decodePictures, decodeSound, probe, VideoError } from './video.js';
import { ZipWriter } from './zip.js';

const BATCH = 64; // frames made and written at a time
// Of a Files folder, more at a time: each read of a picked file waits on the browser.
const FILES_BATCH = 256;
const ready = core.loadCore();

class Refusal extends Error {
  constructor(message) {
    super(message.prompt);
    this.message_ = message;
  }
}

const TRACK_NOT_WRITTEN = 'Track not written!';

function refuse(title, prompt) {
  throw new Refusal({ title, prompt });
}

// --- tracks, as pieces of their bytes -------------------------------------

// The Files folders on the page, by the key of their item: the entries
// their background read was given. The files of a request are copies of
// the page's, each message's its own, and what is read ahead is held by
// file: a track is made from these.
const filesFolders = new Map();
// The audio file of each, its start read ahead with the images, by key.
const audioStreams = new Map();

/** The part of a Files folder's audio file that its batch from frame `first` on reads, with room either side: {at, end}. */
function audioWindowOf(first) {
  return { at: Math.max(0, first * core.AUDIO_PER_FRAME - (1 << 16)), end: (first + FILES_BATCH) * core.AUDIO_PER_FRAME + (1 << 17) };
}

/** Of a Files folder's entries: its frame images by number, and its audio file. */
function filesOf(entries) {
  const images = new Map();
  let audio = null;
  for (const { path, file } of entries) {
    const parts = path.split('/');
    const number = parts.length === 2 ? /^(\d+)\.bmp$/i.exec(parts[1]) : null;
    if (number) images.set(Number(number[1]), file);
    if (parts.length === 2 && parts[1].toLowerCase() === 'audio.wav') audio = file;
  }
  return { images, audio };
}

/**
 * The bytes of the track of a Files folder, as Convert writes them. A
 * write takes over from the folder's background read, finds what that
 * holds or is reading, and lets go of it all at its end; with `keep` (a
 * preview), what the background read holds stays held for the write.
 */
async function* filesTrack(source, { keep = false } = {}) {
  const entries = filesFolders.get(source.key) || source.entries;
  if (!entries) refuse(TRACK_NOT_WRITTEN, `${source.name}: its files are no longer held: add the folder again.`);
  if (!keep) core.stopBackground(source.key);
  const checked = takeOpened(source.key);
  const mounted = checked ? checked.mounted : core.mount(entries);
  const buffer = new core.CoreBuffer(FILES_BATCH * core.FRAME_SIZE);
  // The frame images by number, read ahead a batch at a time (with the ten
  // after it, whatever frames the images stand for), and the window of the
  // audio file that batch reads. The browser reads picked files one by
  // one, a fraction of a millisecond each, so that its reads are what a
  // track waits on: the next two batches are always being read while one
  // is made and written.
  const { images, audio } = filesOf(entries);
  const audioBytes = audio && (audioStreams.get(source.key) || new core.FileStream(audio));
  const imagesOf = (first) => {
    const files = [];
    for (let k = first; k < first + FILES_BATCH + 10; ++k) if (images.has(k)) files.push(images.get(k));
    return files;
  };
  const held = new Set(audio ? [audio] : []);
  const ahead = new Map(); // of each batch read ahead, by its first frame: its audio window
  const readAhead = (first) => {
    const files = imagesOf(first);
    for (const file of files) held.add(file);
    const reads = [core.readFilesAhead(files)];
    if (audio) {
      const { at, end } = audioWindowOf(first);
      reads.push(audioBytes.window(at, end));
    }
    ahead.set(first, Promise.all(reads).then(([, window]) => window));
  };
  let handle = 0;
  readAhead(0);
  try {
    handle = checked ? checked.handle : core.filesOpen(mounted.path);
    if (!handle) throw new Refusal(core.result());
    readAhead(FILES_BATCH);
    for (let first = 0; ; first += FILES_BATCH) {
      const window = await ahead.get(first);
      ahead.delete(first);
      readAhead(first + 2 * FILES_BATCH);
      const made = core.filesTake(handle, buffer, FILES_BATCH);
      if (made < 0) throw new Refusal(core.result());
      if (made === 0) break;
      // This batch's images, but the ten the next one reads too.
      const done = [];
      for (let k = first; k < first + FILES_BATCH; ++k) if (images.has(k)) done.push(images.get(k));
      core.forgetFiles(done, { keepBackground: keep });
      for (const file of done) held.delete(file);
      if (window) core.forgetPart(audio, window);
      yield buffer.view(made);
    }
  } finally {
    await Promise.all(Array.from(ahead.values(), (read) => read.catch(() => {})));
    core.forgetFiles(held, { keepBackground: keep });
    if (!keep) {
      core.forgetBackground(source.key);
      filesFolders.delete(source.key);
      audioStreams.delete(source.key);
    }
    if (handle) core.close(handle);
    buffer.free();
    mounted.unmount();
  }
}

/**
 * Reads the images of a Files folder being added ahead, in frame order,
 * for the write of its track, as far as the budget allows, telling the
 * page how far it got ({reading: {state, read, of}}); answers once the
 * folder is let go (its track written, its item removed, or the folder
 * refused by its checks, which come next and find its entries under
 * `key`).
 */
async function readFolderAhead({ key, entries }, report) {
  WriterWorker.expectWrite();
  filesFolders.set(key, entries);
  const { images, audio } = filesOf(entries);
  if (audio) {
    const stream = new core.FileStream(audio);
    stream.prefetch(0, audioWindowOf(0).end);
    audioStreams.set(key, stream);
  }
  const files = [];
  for (let k = 0; images.has(k); ++k) files.push(images.get(k));
  let last = 0;
  let lastState = null;
  await core.readInBackground(key, files, (reading) => {
    // Every change of state is told; the count, ten times a second.
    const now = performance.now();
    if (reading.state === lastState && now - last < 100) return;
    last = now;
    lastState = reading.state;
    report({ reading });
  });
  return {};
}

function forgetFolder(key) {
  if (opened && opened.key === key) closeOpened();
  core.forgetBackground(key);
  filesFolders.delete(key);
  audioStreams.delete(key);
}

// The Files folder checked last, kept open from its check for the write of
// its track: {key, mounted, handle}. Opening a folder counts its images,
// opening each, thousands of them; a picked folder is a snapshot of its
// files, so the count of the check holds for the write.
let opened = null;

function closeOpened() {
  if (!opened) return;
  const { mounted, handle } = opened;
  opened = null;
  core.unkeepMount(mounted);
  core.close(handle);
  mounted.unmount();
}

// The folder the check of `key` left open, taken for its track; null when none is.
function takeOpened(key) {
  if (!opened || opened.key !== key) return null;
  const taken = opened;
  opened = null;
  core.unkeepMount(taken.mounted);
  return taken;
}

// For the page's tests, and for a look with the browser's own tools: what
// the background reads hold, and their budget set.
self.readAhead = {
  held: () => core.backgroundState(),
  budget: (bytes) => core.setBackgroundBudget(bytes),
  stretch: (bytes) => core.setStretchSize(bytes),
};
// Whether a folder of the origin's own is written in place, as it is
// unless the benchmark asks for the way a folder the user picks is written.
self.writing = { inPlace: true };

// Lets the browser's answers that wait for this worker in (a read, an
// opened file), as a long run of work whose awaits are all answered
// already would keep them waiting until it ends.
const turns = new MessageChannel();
const turnsWaiting = [];
turns.port1.onmessage = () => turnsWaiting.shift()();
function nextTurn() {
  return new Promise((resolve) => {
    turnsWaiting.push(resolve);
    turns.port2.postMessage(null);
  });
}

// Waits until `condition()` holds, looking again whenever `wake` is called.
class Waiter {
  constructor() {
    this.resolve = null;
  }
  wake() {
    if (this.resolve) {
      const resolve = this.resolve;
      this.resolve = null;
      resolve();
    }
  }
  async until(condition) {
    while (!condition()) await new Promise((resolve) => { this.resolve = resolve; });
  }
  next() {
    return new Promise((resolve) => { this.resolve = resolve; });
  }
}

// Interleaved float samples of an AudioData piece, into the core's memory.
function copySound(data, first, moments, buffer) {
  const channels = data.numberOfChannels;
  const floats = buffer.floats(moments * channels);
  try {
    data.copyTo(floats, { planeIndex: 0, format: 'f32', frameOffset: first, frameCount: moments });
  } catch {
    const plane = new Float32Array(moments);
    for (let c = 0; c < channels; ++c) {
      data.copyTo(plane, { planeIndex: c, format: 'f32-planar', frameOffset: first, frameCount: moments });
      for (let i = 0; i < moments; ++i) floats[i * channels + c] = plane[i];
    }
  }
}

/** The gain that matches the sound of a part to the loudness asked for. */
async function loudnessGain(file, start, seconds, target) {
  let meter = 0;
  let buffer = null;
  const found = await decodeSound(file, start, seconds, (data, first, moments) => {
    if (!meter) meter = core.meterOpen(data.sampleRate, data.numberOfChannels);
    if (!buffer || buffer.size < moments * data.numberOfChannels * 4) {
      if (buffer) buffer.free();
      buffer = new core.CoreBuffer(moments * data.numberOfChannels * 4);
    }
    copySound(data, first, moments, buffer);
    core.meterAdd(meter, buffer, moments);
  });
  if (buffer) buffer.free();
  if (!found || !meter) return 0;
  const figures = core.meterFigures(meter, target);
  core.close(meter);
  return figures.gain;
}

/**
 * The bytes of a video's track: its pictures fitted, dithered and in the
 * 16 levels, its sound matched in loudness, resampled and rounded to
 * 8 bits, as razi prepare makes them, then converted.
 */
async function* videoTrack(source, settings) {
  const { file, start, frames } = source;
  const seconds = frames / 15;
  const gain = settings.loudness == null ? 0 : await loudnessGain(file, start, seconds + 1 / 15, settings.loudness);
  const handle = core.pushedOpen(frames, settings.dither);
  const out = new core.CoreBuffer(BATCH * core.FRAME_SIZE + core.CLOSING_RUN);
  const sound8 = new core.CoreBuffer(1 << 16);
  let luma = null;
  const grey = new core.CoreBuffer(core.GREY_FRAME);
  let soundBuffer = null;
  let sound = 0;
  let pictures = 0;
  let soundFrames = 0;
  let failure = null;
  const waiter = new Waiter();
  // Neither the sound nor the pictures are decoded more than a few batches
  // ahead of the frames made: the core would hold them all.
  let taken = 0;
  const AHEAD = 4 * BATCH;
  const soundRoom = new Waiter();
  const pictureRoom = new Waiter();
  const moveSound = () => {
    for (let got; (got = core.soundTake(sound, sound8, sound8.size)) > 0;) {
      core.pushedSound(handle, sound8, got);
      soundFrames += got / core.AUDIO_PER_FRAME;
    }
  };
  // Once the track has failed or ended, the decoders' pieces are let go:
  // the buffers they would go into are freed.
  const soundDone = decodeSound(file, start, seconds, (data, first, moments) => {
    if (failure) return;
    if (!sound) sound = core.soundOpen(data.sampleRate, data.numberOfChannels, gain, settings.audioDither);
    const bytes = moments * data.numberOfChannels * 4;
    if (!soundBuffer || soundBuffer.size < bytes) {
      if (soundBuffer) soundBuffer.free();
      soundBuffer = new core.CoreBuffer(bytes);
    }
    copySound(data, first, moments, soundBuffer);
    core.soundAdd(sound, soundBuffer, moments);
    moveSound();
    waiter.wake();
  }, () => soundRoom.until(() => soundFrames - taken < AHEAD || failure)).then(() => {
    if (sound) {
      core.soundFinish(sound);
      moveSound();
    }
  });
  const picturesDone = decodePictures(file, start, frames, (frame, count) => {
    if (failure) return;
    const width = frame.visibleRect.width;
    const height = frame.visibleRect.height;
    const yuv = ['I420', 'I420A', 'I422', 'I444', 'NV12'].includes(frame.format);
    if (yuv) {
      const size = frame.allocationSize({ rect: frame.visibleRect });
      if (!luma || luma.size < size) {
        if (luma) luma.free();
        luma = new core.CoreBuffer(size);
      }
      frame.copyTo(luma.view(size), { rect: frame.visibleRect });
      core.fitPicture(luma, width, height, width, !(frame.colorSpace && frame.colorSpace.fullRange), settings.fit, grey);
    } else {
      // Pictures of red, green and blue: their luma, from a canvas.
      const canvas = new OffscreenCanvas(width, height);
      const context = canvas.getContext('2d');
      context.drawImage(frame, 0, 0);
      const rgba = context.getImageData(0, 0, width, height).data;
      if (!luma || luma.size < width * height) {
        if (luma) luma.free();
        luma = new core.CoreBuffer(width * height);
      }
      const view = luma.view(width * height);
      for (let i = 0; i < width * height; ++i) {
        view[i] = Math.round(0.299 * rgba[4 * i] + 0.587 * rgba[4 * i + 1] + 0.114 * rgba[4 * i + 2]);
      }
      core.fitPicture(luma, width, height, width, false, settings.fit, grey);
    }
    for (let i = 0; i < count; ++i) core.pushedPicture(handle, grey);
    pictures += count;
    waiter.wake();
  }, () => pictureRoom.until(() => pictures - taken < AHEAD || failure));
  let soundFinished = false;
  let picturesFinished = false;
  const fail = (error) => {
    failure = failure || error;
    waiter.wake();
    soundRoom.wake();
    pictureRoom.wake();
  };
  soundDone.then(() => { soundFinished = true; waiter.wake(); }, fail);
  picturesDone.then(() => { picturesFinished = true; waiter.wake(); }, fail);
  try {
    for (;;) {
      if (failure) throw failure;
      const finishing = soundFinished && picturesFinished;
      // Frames are taken a batch at a time, once the pictures and the sound
      // of a batch are there (or all there will be): a frame at a time,
      // each piece and its write leave more behind for the collector to
      // free than the frame itself holds.
      const ready = (picturesFinished || pictures - taken >= BATCH) && (soundFinished || soundFrames - taken >= BATCH);
      if (!ready) {
        await waiter.next();
        continue;
      }
      const made = core.pushedTake(handle, out, BATCH, finishing);
      if (made > 0) {
        taken += Math.floor(made / core.FRAME_SIZE);
        soundRoom.wake();
        pictureRoom.wake();
        yield out.view(made);
        continue;
      }
      if (finishing) {
        // A video that gives fewer pictures than its part holds (cut
        // short, or read wrongly) makes no track: a short one would pass
        // for the part asked for.
        if (pictures < frames) {
          refuse(TRACK_NOT_WRITTEN, `${source.name}: the video gave ${pictures} of the ${frames} frames of its part.`);
        }
        break;
      }
      await waiter.next();
    }
  } catch (error) {
    if (error instanceof VideoError) refuse(TRACK_NOT_WRITTEN, `${source.name}: ${error.message}.`);
    throw error;
  } finally {
    // Decoding that goes on after the track ends (a stopped preview, a
    // failure) waits on no room.
    if (!failure) fail(new Error('the track ended'));
    core.close(handle);
    if (sound) core.close(sound);
    for (const buffer of [out, sound8, grey, luma, soundBuffer]) if (buffer) buffer.free();
  }
}

// A track's bytes, a batch at a time. Each piece is lent, a view of the
// core's memory: it holds its bytes until the next piece is asked for or
// the core is called again (its memory may move when it grows), so that
// whoever keeps one, or waits on anything with it, copies it first.
function trackOf(source, settings, options) {
  return source.kind === 'files' ? filesTrack(source, options) : videoTrack(source, settings);
}

// --- where the disc goes ---------------------------------------------------

// The workers that write the files of the origin's private folder
// (writer.js), each one file at a time: started when such a folder is to
// be written, and those whose file is closed kept for the next.
const idleWriters = [];

class WriterWorker {
  constructor() {
    this.worker = new Worker(new URL('./writer.js', import.meta.url), { type: 'module' });
    this.answers = [];
    this.failure = null;
    this.worker.onmessage = ({ data }) => {
      const { resolve, reject } = this.answers.shift();
      if (data.failed) reject(Object.assign(new Error(data.failed.message), { name: data.failed.name }));
      else resolve(data);
    };
    // A writer that cannot run fails all it was asked and all it is asked
    // from then on, and is not kept: the next file is given to a new one.
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.failure = new Error(`the writer stopped: ${event.message || 'it could not be loaded'}`);
      for (const { reject } of this.answers.splice(0)) reject(this.failure);
      this.worker.terminate();
    };
  }

  static take() {
    return idleWriters.pop() || new WriterWorker();
  }

  // Starts writers until `count` wait, so that a file opened soon need not
  // wait for one to load.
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

  ask(request, transfer = []) {
    if (this.failure) return Promise.reject(this.failure);
    return new Promise((resolve, reject) => {
      this.answers.push({ resolve, reject });
      this.worker.postMessage(request, transfer);
    });
  }
}

// Pieces handed to a writer and not yet written, at most: each is a
// batch of frames, megabytes, made while the one before is written.
const WRITES_ON_THE_WAY = 2;

/**
 * The file `name` of `folder`, made (or emptied) and opened for writing
 * from the start: {handle, file: {write(bytes), truncate(length),
 * close(), abort()}}. Where the browser lets a worker have the file
 * itself (the origin's private folder; `target.inPlace` says whether to
 * try, and is cleared when that fails), a writer worker writes it in
 * place, synchronously, while this worker makes the next piece: each
 * piece is copied into a buffer that is handed over, not copied again,
 * and handed back once written, for the piece after next. Elsewhere (a
 * folder the user picked) it is written through a writable stream, which
 * the browser copies into the file when it is closed. Either way the next
 * piece is taken while the last is written, a failure is met by a later
 * write or the close, and the bytes handed to write() are the caller's
 * again once it returns.
 */
async function openForWriting(folder, name, target) {
  // The writer is taken at once: files opened one after another get the
  // writers that wait in that order.
  const writer = target.inPlace ? WriterWorker.take() : null;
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
  const writable = await handle.createWritable();
  const writes = [];
  const written = async () => {
    while (writes.length) await writes.shift();
  };
  return {
    handle,
    file: {
      async write(bytes) {
        const copy = bytes.slice();
        if (writes.length >= WRITES_ON_THE_WAY) await writes.shift();
        const write = writable.write(copy);
        // A failure is met by a later write or the close; none goes unheard.
        write.catch(() => {});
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
        await writable.abort().catch(() => {});
      },
    },
  };
}

// The file `writer` has open, as openForWriting() gives it.
function writtenBy(writer) {
  const writes = [];
  const free = [];
  const settled = () => Promise.all(writes.splice(0).map((write) => write.catch(() => {})));
  // A written buffer comes back for reuse: a new one is zeroed, page by
  // page, as it is first written, which takes longer than the copy.
  const handedBack = async (write) => {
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
      write.catch(() => {});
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
      await settled();
      await writer.ask({ op: 'abort' }).catch(() => {});
      writer.giveBack();
    },
  };
}

// Bytes made while a file is being opened, at most.
const EARLY_BYTES = 8 << 20;

/**
 * A folder the user picked, written through the File System Access API.
 * Each file is written under a name of its own and named only once it is
 * whole, on the disk, and every file begun before it is named: nothing
 * half-written is ever named as a track, and the files are named in the
 * order they were begun. A file's close and naming go on while the next
 * is written; finish() waits for them all.
 */
class FolderTarget {
  constructor(folder) {
    this.folder = folder;
    // Only the origin's private folder lets a worker write a file in place.
    this.inPlace = self.writing.inPlace && typeof FileSystemSyncAccessHandle === 'function';
    // Settles once each file begun so far is named, or has failed and is gone.
    this.named = Promise.resolve();
    // The files opened ahead, by name: their openings.
    this.prepared = new Map();
    // Settles once the first file is open, or could not be opened: then
    // it is known whether the folder is written in place.
    this.firstOpened = new Promise((resolve) => { this.markOpened = resolve; });
  }

  // Opens the files `names` once the first file is open, for their saves
  // to come: the browser makes and opens them while the tracks are made,
  // not after.
  prepare(names) {
    for (const name of names) {
      const opening = this.firstOpened.then(() => openForWriting(this.folder, partName(name), this));
      opening.catch(() => {}); // met by its save, or let go of by abandon()
      this.prepared.set(name, opening);
    }
  }

  // Writes `pieces` as `name`; `length` sets the file's length at the
  // end, zeros filling it out. Returns once the file is written, before
  // it is closed and named.
  async save(name, pieces, { length } = {}) {
    const temporary = partName(name);
    const before = this.named;
    let failed = null;
    before.catch((error) => { failed = error; });
    let naming;
    this.named = new Promise((resolve, reject) => { naming = { resolve, reject }; });
    this.named.catch(() => {});
    // A file that failed goes; its failure is told once those begun
    // before it are settled, so that finish() and abandon() wait on the last.
    const giveUp = async (error) => {
      await this.folder.removeEntry(temporary).catch(() => {});
      await before.catch(() => {});
      naming.reject(error);
    };
    // The first pieces are made while the browser makes and opens the
    // file, and copied: the worker may run the core meanwhile.
    const iterator = pieces ? pieces[Symbol.asyncIterator]() : null;
    let isOpen = false;
    const opening = (this.prepared.get(name) || openForWriting(this.folder, temporary, this)).finally(() => {
      isOpen = true;
      this.markOpened();
    });
    this.prepared.delete(name);
    opening.catch(() => {}); // met below
    let opened = null;
    try {
      const early = [];
      let earlyBytes = 0;
      let ended = !iterator;
      while (!ended) {
        const next = await iterator.next();
        if (next.done) {
          ended = true;
        } else {
          early.push(next.value.slice());
          earlyBytes += next.value.length;
        }
        if (isOpen || earlyBytes >= EARLY_BYTES) break;
        await nextTurn();
      }
      opened = await opening;
      for (const piece of early) await opened.file.write(piece);
      if (!ended) {
        for (let next = await iterator.next(); !next.done; next = await iterator.next()) {
          // A file before this one failed: this one will not be named.
          if (failed) throw failed;
          await opened.file.write(next.value);
        }
      }
      if (length != null) await opened.file.truncate(length);
    } catch (error) {
      // The pieces' maker lets go of what it holds, whether it failed or not.
      if (iterator) await iterator.return().catch(() => {});
      // A file still being opened is opened first, then let go of.
      if (!opened) opened = await opening.catch(() => null);
      if (opened) await opened.file.abort();
      await giveUp(error);
      throw error;
    }
    const closing = opened.file.close();
    closing.catch(() => {});
    (async () => {
      try {
        await closing;
      } catch (error) {
        await opened.file.abort();
        throw error;
      }
      await before;
      await opened.handle.move(name);
    })().then(naming.resolve, giveUp);
  }

  async track(name, pieces) {
    await this.save(name, pieces);
  }
  async sheet(text) {
    await this.save('RAZI.cue', (async function* () { yield new TextEncoder().encode(text); })());
  }
  async filler(name, length) {
    await this.save(name, null, { length });
  }
  async finish() {
    await this.named;
  }
  async abandon() {
    // What is still being closed is closed, and goes, before the failure
    // is told; so do the files opened ahead.
    await this.named.catch(() => {});
    for (const [name, opening] of this.prepared) {
      const opened = await opening.catch(() => null);
      if (opened) await opened.file.abort();
      await this.folder.removeEntry(partName(name)).catch(() => {});
    }
    this.prepared.clear();
  }
}

// The name a file is written under until it is whole.
function partName(name) {
  return `.${name}.razi-part`;
}

/** One zip, streamed to the page's service worker as a download. */
class ZipTarget {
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
    this.pending = [];
    this.pendingSize = 0;
  }

  // Pieces go out as the download takes them, a megabyte or so at a time.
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
  async track(name, pieces) {
    await this.zip.addStored(name, pieces);
  }
  async sheet(text) {
    await this.zip.addStored('RAZI.cue', (async function* () { yield new TextEncoder().encode(text); })());
  }
  async filler(name, length) {
    await this.zip.addZeros(name, length);
  }
  async finish() {
    await this.zip.finish();
    await this.flush();
    this.port.postMessage({ done: true });
  }
  async abandon(message) {
    this.port.postMessage({ error: message });
  }
}

// --- operations --------------------------------------------------------------

function progressOf(id) {
  let last = 0;
  return (progress) => {
    const now = performance.now();
    if (now - last < 100 && progress.done < 1) return;
    last = now;
    postMessage({ id, progress });
  };
}

async function* counted(pieces, onBytes) {
  for await (const piece of pieces) {
    onBytes(piece.length);
    yield piece;
  }
}

/**
 * Writes the disc: each source as the next track after the tracks present,
 * then the cue sheet, then the filler, as Finalize Disc writes them.
 */
async function writeDisc(request, report) {
  const { tracks, settings, present = { tracks: 0, kilobytes: 0 } } = request;
  const target = request.target.kind === 'folder' ? new FolderTarget(request.target.folder) : new ZipTarget(request.target.port);
  const total = tracks.reduce((sum, track) => sum + track.frames, 0);
  let done = 0;
  let kilobytes = present.kilobytes;
  const names = [];
  const files = present.tracks + tracks.length + 1;
  const fillerName = `${files - 1}.BIN`;
  try {
    for (let i = 0; i < tracks.length; ++i) {
      const number = present.tracks + i;
      const name = `${number}.BIN`;
      let bytes = 0;
      const pieces = counted(trackOf(tracks[i], settings), (length) => {
        bytes += length;
        report({ track: i, name, done: (done + Math.min(tracks[i].frames, bytes / core.FRAME_SIZE)) / Math.max(total, 1) });
      });
      const written = target.track(name, pieces);
      // The cue sheet and the filler are opened once the first track is.
      if (i === 0) target.prepare(['RAZI.cue', fillerName]);
      await written;
      done += tracks[i].frames;
      kilobytes += bytes < 1024 ? bytes : Math.floor(bytes / 1024);
      names.push(name);
    }
    await target.sheet(core.cueSheet(files, settings.pregap));
    await target.filler(fillerName, core.fillerLength(kilobytes));
    await target.finish();
    report({ done: 1, finished: true });
    return { names, filler: fillerName, kilobytes };
  } catch (error) {
    await target.abandon(error.message);
    throw error;
  }
}

// Convert's checks of the Files folder whose images are being read ahead
// under `key`; a folder that does not pass them is let go, what was read
// ahead of it with it.
async function checkFiles({ key }) {
  let passed = false;
  try {
    closeOpened();
    const mounted = core.mount(filesFolders.get(key));
    let handle = 0;
    try {
      handle = core.filesOpen(mounted.path);
      const answer = core.result();
      if (!answer.ok) throw new Refusal(answer);
      opened = { key, mounted, handle };
      core.keepMount(mounted, closeOpened);
      passed = true;
      return answer;
    } finally {
      if (!passed) {
        if (handle) core.close(handle);
        mounted.unmount();
      }
    }
  } finally {
    if (!passed) forgetFolder(key);
  }
}

async function probeVideo({ file }) {
  WriterWorker.expectWrite();
  try {
    return await probe(file);
  } catch (error) {
    if (error instanceof VideoError) refuse('Video not usable!', `The video ${file.name} cannot be used: ${error.message}.`);
    throw error;
  }
}

async function inspectEntries({ entries, path }) {
  const mounted = core.mount(entries);
  try {
    return core.inspect(path ? `${mounted.path}/${path}` : mounted.path);
  } finally {
    mounted.unmount();
  }
}

async function scanFolder({ entries }) {
  const mounted = core.mount(entries);
  try {
    const answer = core.scanDisc(mounted.path);
    if (!answer.ok) throw new Refusal(answer);
    return answer;
  } finally {
    mounted.unmount();
  }
}

/**
 * Plays tracks as the player shows them: each frame's levels and audio
 * bytes sent to the page as they are taken from the track's bytes, paced
 * by the page, which asks for more as it plays.
 */
const previews = new Map();
async function preview({ id, items, settings }, report) {
  const levels = new core.CoreBuffer(core.GREY_FRAME);
  const audio = new core.CoreBuffer(core.AUDIO_PER_FRAME);
  const frame = new core.CoreBuffer(core.FRAME_SIZE);
  const state = { credit: 0, stopped: false, waiter: new Waiter() };
  previews.set(id, state);
  try {
    for (const item of items) {
      if (state.stopped) break;
      if (item.pregap) {
        postMessage({ id, pregap: item.pregap });
        continue;
      }
      let pieces;
      if (item.kind === 'bin') {
        pieces = (async function* () {
          for (let at = 0; at < item.file.size; at += BATCH * core.FRAME_SIZE) {
            yield new Uint8Array(await item.file.slice(at, at + BATCH * core.FRAME_SIZE).arrayBuffer());
          }
        })();
      } else {
        pieces = trackOf(item, settings, { keep: true });
      }
      let number = 0;
      let carry = new Uint8Array(0);
      for await (let piece of pieces) {
        piece = piece.slice();
        if (carry.length) {
          const joined = new Uint8Array(carry.length + piece.length);
          joined.set(carry);
          joined.set(piece, carry.length);
          piece = joined;
        }
        let at = 0;
        const batch = [];
        for (; at + core.FRAME_SIZE <= piece.length; at += core.FRAME_SIZE) {
          const bytes = piece.subarray(at, at + core.FRAME_SIZE);
          // The closing run is no frame: a track's frames end where it starts.
          if (bytes[0] !== 225) break;
          frame.view().set(bytes);
          if (core.readFrame(frame, number, levels, audio) !== 0) {
            refuse('Track not playable!', `${item.name}: ${core.result().prompt}.`);
          }
          batch.push({ levels: levels.view().slice(), audio: audio.view().slice() });
          ++number;
        }
        carry = piece.subarray(at).slice();
        if (batch.length) {
          await state.waiter.until(() => state.credit > 0 || state.stopped);
          if (state.stopped) break;
          state.credit -= batch.length;
          postMessage({ id, frames: batch, track: item.name });
        }
      }
      report({ played: item.name });
    }
    return { stopped: state.stopped };
  } finally {
    previews.delete(id);
    levels.free();
    audio.free();
    frame.free();
  }
}

const operations = {
  'check-files': checkFiles,
  'probe-video': probeVideo,
  'plan': async ({ frames, tracksPresent, kilobytesPresent, fit }) => core.plan(frames, tracksPresent, kilobytesPresent, fit),
  'track-kilobytes': async ({ frames }) => core.trackKilobytes(frames),
  'write': writeDisc,
  'inspect': inspectEntries,
  'scan-folder': scanFolder,
  'preview': preview,
  'read-ahead': readFolderAhead,
};

onmessage = async ({ data }) => {
  const { id, op } = data;
  if (op === 'preview-credit' || op === 'preview-stop') {
    const state = previews.get(data.preview);
    if (state) {
      if (op === 'preview-credit') state.credit += data.credit;
      else state.stopped = true;
      state.waiter.wake();
    }
    return;
  }
  if (op === 'forget-ahead') {
    forgetFolder(data.key);
    return;
  }
  try {
    await ready;
    const done = await operations[op](data, (progress) => postMessage({ id, progress }));
    postMessage({ id, done });
  } catch (error) {
    if (error instanceof Refusal) {
      postMessage({ id, failed: error.message_ });
    } else {
      postMessage({ id, failed: { title: TRACK_NOT_WRITTEN, prompt: `${error.name}: ${error.message}` } });
    }
  }
};
