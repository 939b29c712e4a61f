// The page's worker: everything that reads the user's files, runs the core
// or writes the disc happens here (the files of the origin's private
// folder in workers of their own that this one starts, writer.js), so that
// the page stays responsive and the core may read the picked files as the
// desktop reads its own (synchronously, through WORKERFS). Requests come
// as {id, op, ...}; the answer is {id, done: result} or {id, failed:
// {title, prompt}}, with {id, progress} on the way (protocol.js).

import { backgroundState, setBackgroundBudget } from './background_reads.js';
import * as core from './core.js';
import { PartlyWritten, Refusal, refuse, TRACK_NOT_WRITTEN } from './failures.js';
import { setStretchSize } from './file_stream.js';
import { WriterWorker, writing } from './file_writers.js';
import { checkFiles, forgetFolder, readFolderAhead } from './files_track.js';
import { readList, settingsOf, writeList } from './disc_list_core.js';
import { mount } from './mounts.js';
import { pacePreview, preview } from './preview_feed.js';
import { writeDisc } from './tracks.js';
import { probe, VideoError } from './video.js';

/** @typedef {import('./protocol.js').Operations} Operations */
/** @typedef {import('./protocol.js').Operation} Operation */
/** @typedef {import('./protocol.js').Message} Message */
/** @typedef {import('./protocol.js').SideMessage} SideMessage */

const ready = core.loadCore();

// For the page's tests, and for a look with the browser's own tools: what
// the background reads hold, their budget and stretches set, and whether a
// folder of the origin's own is written in place.
Object.assign(self, {
  readAhead: {
    held: () => backgroundState(),
    /** @param {number} bytes */
    budget: (bytes) => setBackgroundBudget(bytes),
    /** @param {number} bytes */
    stretch: (bytes) => setStretchSize(bytes),
  },
  writing,
});

/** @param {{file: File}} request */
async function probeVideo({ file }) {
  WriterWorker.expectWrite();
  try {
    return await probe(file);
  } catch (error) {
    if (error instanceof VideoError) refuse('Video not usable!', `The video ${file.name} cannot be used: ${error.message}.`);
    throw error;
  }
}

/**
 * A folder of the user's that the disc is to be written into, as a
 * conversion sees it: the tracks it holds and their kilobytes. Only its
 * track files and cue sheet are handed to the core.
 * @param {{folder: FileSystemDirectoryHandle}} request
 */
async function scanFolder({ folder }) {
  /** @type {import('./protocol.js').Entry[]} */
  const entries = [];
  // Listing a folder's entries: in Chromium's File System Access API, not yet in every browser's types.
  const listed = /** @type {FileSystemDirectoryHandle & {entries(): AsyncIterable<[string, FileSystemHandle]>}} */ (folder);
  for await (const [name, handle] of listed.entries()) {
    if (handle.kind !== 'file' || (core.trackNumber(name) < 0 && !core.sameName(name, core.format().cue_sheet))) continue;
    entries.push({ path: `${folder.name}/${name}`, file: await /** @type {FileSystemFileHandle} */ (handle).getFile() });
  }
  // A folder with no track files or cue sheet holds no disc.
  if (!entries.length) return { tracks: [], kilobytes: 0 };
  const mounted = mount(entries);
  try {
    const answer = core.scanDisc(mounted.path);
    if (!answer.ok) throw new Refusal(answer);
    return answer;
  } finally {
    mounted.unmount();
  }
}

/** @param {{entries: import('./protocol.js').Entry[], path: string}} request */
async function inspectEntries({ entries, path }) {
  const mounted = mount(entries);
  try {
    return core.inspect(path ? `${mounted.path}/${path}` : mounted.path);
  } finally {
    mounted.unmount();
  }
}

/**
 * An operation: what it does, and the title its failures have when they
 * are no refusal of its own, each operation in its own words, as the
 * desktop's operations have theirs.
 * @template {Operation} K
 * @typedef {object} Job
 * @property {(request: Operations[K]['fields'] & {id: number}, report: (progress: Operations[K]['progress']) => void) => Promise<Operations[K]['answer']>} run
 * @property {string} failure
 */

/** @type {{[K in Operation]: Job<K>}} */
const operations = {
  'format': { run: async () => core.format(), failure: 'Page not started!' },
  'parse-time': { run: async ({ text }) => core.parseTime(text), failure: 'Time not understood!' },
  'plan': {
    run: async ({ parts, tracksPresent, kilobytesPresent, fit }) => {
      const videoParts = parts.map((part) => part.kind === 'video' ? core.videoPart(part.picturesStart, part.picturesEnd, part.start, part.duration) : null);
      const frames = parts.map((part, i) => part.kind === 'files' ? part.frames : /** @type {{frames: number}} */ (videoParts[i]).frames);
      const plan = core.plan(frames, tracksPresent, kilobytesPresent, fit);
      if (!plan.ok) throw new Refusal(plan);
      plan.tracks.forEach((/** @type {import('./protocol.js').PlannedTrack} */ track, /** @type {number} */ i) => {
        const part = videoParts[i];
        track.start = part ? part.start : 0;
        track.part = part ? core.partText(part.start, track.frames) : '';
        track.song_from = null;
      });
      // The song across plays on over the tracks that take it, from where the one before left it.
      const across = plan.tracks.filter((/** @type {import('./protocol.js').PlannedTrack} */ track, /** @type {number} */ i) => {
        const part = parts[i];
        return part.kind === 'video' && part.across && !track.dropped;
      });
      const starts = core.songStarts(across.map((/** @type {import('./protocol.js').PlannedTrack} */ track) => track.frames)) || [];
      across.forEach((/** @type {import('./protocol.js').PlannedTrack} */ track, /** @type {number} */ k) => { track.song_from = starts[k]; });
      // How long the song plays over them all: to the last one's end, and a frame on, as a track's sound is measured.
      const last = across.length - 1;
      plan.song_seconds = last < 0 ? 0 : starts[last] + (across[last].frames + 1) / core.format().frames_per_second;
      return plan;
    },
    failure: 'Plan not made!',
  },
  'read-ahead': { run: readFolderAhead, failure: 'Files folder not read!' },
  'check-files': { run: checkFiles, failure: 'Files folder not read!' },
  'probe-video': { run: probeVideo, failure: 'Video not usable!' },
  'write': { run: writeDisc, failure: TRACK_NOT_WRITTEN },
  'scan-folder': { run: scanFolder, failure: 'Folder not read!' },
  'inspect': { run: inspectEntries, failure: 'Disc not checked!' },
  'preview': { run: preview, failure: 'Preview stopped!' },
  'list-read': { run: async (request) => readList(request), failure: 'List not read!' },
  'list-write': { run: async (request) => writeList(request), failure: 'List not written!' },
  'list-settings': { run: async () => core.listSettings(), failure: 'Page not started!' },
  'settings-of': { run: async ({ settings, own, name }) => settingsOf(settings, own, name), failure: 'Setting not taken!' },
};

/**
 * What the user is told of a failure of the operation titled `title`: a
 * refusal as it is, memory that ran out as the desktop tells it, anything
 * else under the operation's title with the browser's own words.
 * @param {unknown} error
 * @param {string} title
 * @returns {Message}
 */
function messageOf(error, title) {
  if (error instanceof PartlyWritten) return partlyWritten(error, messageOf(error.failure, title));
  if (error instanceof Refusal) return error.shown;
  const text = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
  // The core's memory could not grow (its abort), or the browser's ran out.
  if (core.isLoaded() && /Aborted\(OOM\)|out of memory|Array buffer allocation failed/i.test(text)) return core.format().out_of_memory;
  return { title, prompt: /[.!?]$/.test(text) ? text : `${text}.` };
}

/**
 * What is told of a write that failed, `failed`, after the tracks it kept:
 * which they are, and how to finish the disc, as razi disc tells it.
 * @param {PartlyWritten} error
 * @param {Message} failed
 * @returns {Message}
 */
function partlyWritten({ kept, folder }, failed) {
  const tracks = kept.map(({ name, source }) => `${name} (${source})`).join(', ');
  const said = failed.prompt.replace(/ ?Nothing was written[^.]*\./, '');
  return {
    title: failed.title,
    prompt: `${said}\n\nThe tracks before it are done and kept in ${folder}: ${tracks}. The disc is not finished: its cue sheet and filler are not written. To finish it, remove ${kept.length === 1 ? 'that video' : 'those'} from the list here, mend what stopped the next, then write into ${folder} again with “after the tracks the folder holds” ticked.`,
  };
}

/** @param {SideMessage} message */
function takeSideMessage(message) {
  if (message.op === 'forget-ahead') forgetFolder(message.key);
  else if (message.op === 'preview-credit') pacePreview(message.preview, { credit: message.credit });
  else pacePreview(message.preview, { stop: true });
}

const SIDE_MESSAGES = ['forget-ahead', 'preview-credit', 'preview-stop'];

onmessage = async ({ data }) => {
  if (SIDE_MESSAGES.includes(data.op)) {
    takeSideMessage(data);
    return;
  }
  const { id, op } = data;
  const job = Object.hasOwn(operations, op) ? operations[/** @type {Operation} */ (op)] : null;
  try {
    await ready;
    if (!job) throw new Refusal({ title: 'Work stopped!', prompt: `The page asked its worker for “${op}”, which it does not do.` });
    const done = await job.run(data, (/** @type {unknown} */ progress) => postMessage({ id, progress }));
    postMessage({ id, done });
  } catch (error) {
    postMessage({ id, failed: messageOf(error, job ? job.failure : 'Work stopped!') });
  }
};
