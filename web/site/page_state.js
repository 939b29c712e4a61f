// The tracks on the page: what each is made from, the settings they are
// made with and the plan the core makes of them; and adding videos and
// Files folders to them.

import { showFailure } from './message_box.js';
import { ask, tell } from './worker_link.js';

/** @typedef {import('./protocol.js').Entry} Entry */
/** @typedef {import('./protocol.js').Plan} Plan */
/** @typedef {import('./protocol.js').PlanPart} PlanPart */
/** @typedef {import('./protocol.js').ReadingState} ReadingState */
/** @typedef {import('./protocol.js').Settings} Settings */
/** @typedef {import('./protocol.js').Source} Source */

/**
 * A video on the page: the part of it from `start` on, `duration` seconds
 * long (null: to its end), each time as the user wrote it too; its
 * pictures from `picturesStart` to `picturesEnd`, in a player's seconds;
 * `silentFor`, the codec of a sound this browser cannot decode; `interlaced`,
 * whether its pictures are taken a field each; `own`, the settings it gives
 * of its own over the page's, as a disc list names them ({fit: 'crop'}),
 * and `audioFile`, the file its sound comes from when `own.audio` names one.
 * @typedef {{id: number, kind: 'video', name: string, file: File, seconds: number, picturesStart: number, picturesEnd: number, start: number, duration: number | null, startText: string, durationText: string, silentFor: string | null, interlaced: boolean, own: Record<string, string>, audioFile: File | null}} VideoItem
 */
/**
 * A Files folder on the page; `held` while the worker holds its entries,
 * until it lets the folder go; `reading`, how far it last said it read.
 * `where` says which folder it is: its path as picked, its images and audio file.
 * @typedef {{id: number, kind: 'files', name: string, where: string, entries: Entry[], frames: number, images: number, reading: ReadingState | null, held: boolean}} FilesItem
 */
/** @typedef {VideoItem | FilesItem} Item */

/** The tracks there are none of: of a folder that holds no disc. */
export const NO_TRACKS = Object.freeze({ tracks: 0, kilobytes: 0 });

export const page = {
  /** @type {Item[]} */
  items: [],
  /** @type {Plan | null} the plan of the items, after no tracks present */
  planned: null,
  /** whether the page is writing a disc */
  working: false,
  /** @type {File | null} the song that plays on across the tracks that give no sound of their own */
  song: null,
};

let itemNumber = 0;
/** @type {() => void} */
let changed = () => {};
/** @type {(item: FilesItem) => void} */
let readingChanged = () => {};

/**
 * Who is told when the plan changes, and when a Files folder's reading does.
 * @param {{plan: () => void, reading: (item: FilesItem) => void}} listeners
 */
export function listen({ plan, reading }) {
  changed = plan;
  readingChanged = reading;
}

/** @param {string} id */
function value(id) {
  return /** @type {HTMLInputElement | HTMLSelectElement} */ (document.getElementById(id)).value;
}

/** @returns {Settings} how the tracks are made, as the page's settings say */
export function settings() {
  const loudness = value('loudness');
  return {
    fit: /** @type {Settings['fit']} */ (value('fit')),
    dither: /** @type {Settings['dither']} */ (value('dither')),
    audioDither: /** @type {Settings['audioDither']} */ (value('audio-dither')),
    loudness: loudness === 'off' ? null : Number(loudness),
    pregap: /** @type {HTMLInputElement} */ (document.getElementById('pregap')).checked,
    song: page.song,
  };
}

/**
 * @param {Item} item
 * @returns {PlanPart}
 */
function partOf(item) {
  if (item.kind === 'files') return { kind: 'files', frames: item.frames };
  return { kind: 'video', picturesStart: item.picturesStart, picturesEnd: item.picturesEnd, start: item.start, duration: item.duration,
    across: page.song !== null && item.own.audio == null };
}

/**
 * The plan of the items after the tracks `present` (a folder's that the
 * disc is added to); none when there are no items.
 * @param {{tracks: number, kilobytes: number}} present
 * @returns {Promise<Plan | null>}
 */
export async function planAfter(present) {
  if (!page.items.length) return null;
  const fit = /** @type {'refuse' | 'shorten' | 'drop'} */ (value('plan-fit'));
  return ask('plan', { parts: page.items.map(partOf), tracksPresent: present.tracks, kilobytesPresent: present.kilobytes, fit }).done;
}

/**
 * The song that plays on across the tracks that give no sound of their
 * own, or none; the plan says where it plays on each.
 * @param {File | null} file
 */
export async function setSong(file) {
  page.song = file;
  const name = /** @type {HTMLElement} */ (document.getElementById('song-name'));
  name.textContent = file ? file.name : 'none';
  /** @type {HTMLElement} */ (document.getElementById('song-none')).hidden = !file;
  /** @type {HTMLElement} */ (document.getElementById('song-pick')).textContent = file ? 'Another song…' : 'Pick a song…';
  await replan();
}

/** Plans the items again, after no tracks present, and shows the plan. */
export async function replan() {
  page.planned = await planAfter(NO_TRACKS);
  changed();
}

/**
 * Sets the start or the duration of a video's part to the time `text`
 * gives, as razi reads it ("" for a duration: to the end); false for a
 * text that is no time.
 * @param {VideoItem} item
 * @param {'start' | 'duration'} field
 * @param {string} text
 */
export async function setTime(item, field, text) {
  const blank = text.trim() === '';
  const seconds = blank ? (field === 'duration' ? null : 0) : await ask('parse-time', { text: text.trim() }).done;
  if (seconds === null && !blank) return false;
  if (field === 'start') {
    item.start = seconds || 0;
    item.startText = text.trim();
  } else {
    // A duration of nothing is to the end.
    item.duration = seconds || null;
    item.durationText = seconds ? text.trim() : '';
  }
  await replan();
  return true;
}

/** @param {Item} item */
export async function remove(item) {
  page.items.splice(page.items.indexOf(item), 1);
  if (item.kind === 'files') tell({ op: 'forget-ahead', key: item.id });
  await replan();
}

/**
 * The sources of the planned tracks, those left out aside.
 * @returns {Source[]}
 */
export function sourcesOfPlan() {
  const planned = page.planned;
  if (!planned) return [];
  /** @type {Source[]} */
  const sources = [];
  const across = planned.tracks.filter((track) => track.song_from != null);
  page.items.forEach((item, i) => {
    const track = planned.tracks[i];
    if (!track || track.dropped) return;
    // The entries go again only once the worker has let them go (a write
    // does): sending thousands of picked files takes the browser a while.
    if (item.kind === 'files') sources.push({ kind: 'files', key: item.id, name: item.name, entries: item.held ? null : item.entries, frames: track.frames });
    else sources.push({ kind: 'video', name: item.name, file: item.file, start: track.start, frames: track.frames, own: item.own, audioFile: item.audioFile,
      song: track.song_from == null ? null : { from: track.song_from, seconds: planned.song_seconds, first: track === across[0], last: track === across[across.length - 1] } });
  });
  return sources;
}

/**
 * The part of a video and its own settings, as a disc list gives them,
 * and the file its sound comes from when they name one.
 * @typedef {{start: number, duration: number | null, own: Record<string, string>, audioFile?: File | null}} Listed
 */

/**
 * Adds `files`, videos, one after another, each once the worker has
 * looked into it; each with the part and settings `listed` gives it, when
 * a disc list does. Whether all were added.
 * @param {File[]} files
 * @param {(Listed | undefined)[]} [listed]
 */
export async function addVideos(files, listed = []) {
  let all = true;
  for (const [i, file] of files.entries()) {
    try {
      const info = await ask('probe-video', { file }).done;
      const { start = 0, duration = null, own = {}, audioFile = null } = listed[i] || {};
      page.items.push({ id: ++itemNumber, kind: 'video', name: file.name, file, seconds: info.seconds, picturesStart: info.picturesStart,
        picturesEnd: info.picturesEnd, start, duration, startText: start ? String(start) : '', durationText: duration != null ? String(duration) : '',
        silentFor: info.silentFor, interlaced: info.interlaced, own: { ...own }, audioFile });
      await replan();
    } catch (error) {
      all = false;
      await showFailure(error);
    }
  }
  return all;
}

/**
 * Convert: the Files folder of `entries` becomes the next track, once it
 * passes Convert's checks. The worker starts reading its images before the
 * checks, so that they are there when the track is written; a folder
 * refused lets go of them.
 * @param {Entry[]} entries
 */
export async function addFilesFolder(entries) {
  if (!entries.length) return;
  /** @type {FilesItem} */
  const item = { id: ++itemNumber, kind: 'files', name: entries[0].path.split('/')[0], where: '', entries, frames: 0, images: 0, reading: null, held: true };
  const letGo = () => {
    item.reading = null;
    item.held = false;
    readingChanged(item);
  };
  // The entries go to the worker once: the browser takes about 0.3 ms a
  // picked file to send it the first time.
  /** @type {Error | null} */
  let refused = null;
  ask('read-ahead', { key: item.id, entries }, {
    onProgress: (progress) => {
      if (progress.refused) {
        // An image found no frame as it was read: the folder is refused,
        // as Convert refuses it, whether or not it is in the plan yet.
        refused = Object.assign(new Error(progress.refused.prompt), { shown: progress.refused });
        if (page.items.includes(item)) {
          showFailure(refused);
          remove(item);
        }
        return;
      }
      if (progress.reading) item.reading = progress.reading;
      readingChanged(item);
    },
  }).done.then(letGo, letGo);
  try {
    const checked = await ask('check-files', { key: item.id }).done;
    if (refused) throw refused;
    item.frames = checked.frames;
    item.images = checked.images;
    item.where = whereIs(item, checked.audio);
    page.items.push(item);
    await replan();
  } catch (error) {
    await showFailure(error);
  }
}

/**
 * Which Files folder `item` is, in words: the folder picked (and the Files
 * folder in it), its images and its audio file.
 * @param {FilesItem} item
 * @param {{name: string, size: number} | null} audio
 */
function whereIs(item, audio) {
  const files = item.entries.find((entry) => entry.path.split('/').length === 3);
  const picked = files ? `${item.name}/${files.path.split('/')[1]}` : item.name;
  const sound = audio ? `, ${audio.name} of ${Math.round(audio.size / 1024).toLocaleString('en')} KB` : '';
  return `the folder ${picked}: images 0-${item.images - 1}${sound}`;
}

/**
 * The entries of a picked folder: the path from the folder's own name on.
 * Files picked one by one, where a browser picks no folders (a phone's),
 * are taken as the files of a folder named `folder`.
 * @param {FileList | File[]} files
 * @param {string} [folder]
 * @returns {Entry[]}
 */
export function entriesOfList(files, folder = 'Files') {
  const list = Array.from(files);
  const inFolder = list.some((file) => file.webkitRelativePath);
  return list.map((file) => ({ path: inFolder ? file.webkitRelativePath || file.name : `${folder}/${file.name}`, file }));
}

/**
 * The files under a dropped `entry`, at `path`, into `into`.
 * @param {FileSystemEntry} entry
 * @param {string} path
 * @param {Entry[]} into
 */
export async function readDropped(entry, path, into) {
  if (entry.isFile) {
    into.push({ path, file: await fileOf(/** @type {FileSystemFileEntry} */ (entry)) });
    return;
  }
  const reader = /** @type {FileSystemDirectoryEntry} */ (entry).createReader();
  for (;;) {
    /** @type {FileSystemEntry[]} */
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!batch.length) break;
    for (const child of batch) await readDropped(child, `${path}/${child.name}`, into);
  }
}

/**
 * @param {FileSystemFileEntry} entry
 * @returns {Promise<File>}
 */
export function fileOf(entry) {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}
