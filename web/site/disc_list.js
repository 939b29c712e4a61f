// The disc list on the page: "Open a disc list…" reads a list razi wrote
// (or a person did) and asks for the videos it names and the files of
// their sound, which a browser cannot open by their names; "Save the disc list…" writes the plan as
// razi disc --list reads it. The list's words are read and written by the
// core (disc_list_core.js, in the worker).

import { showFailure, showMessage } from './message_box.js';
import { addVideos, page, setSong, settings } from './page_state.js';
import { ask } from './worker_link.js';

/** @typedef {import('./protocol.js').ListedVideo} ListedVideo */

/**
 * The list opened whose videos are being picked: its name, the videos it
 * names, and the file picked for each name so far.
 * @type {{name: string, videos: ListedVideo[], across: string | null, files: Map<string, File>} | null}
 */
let wanted = null;
/** The name of the list opened last, which the plan is saved under again. */
let listName = 'disc.txt';

/** @param {string} id */
function element(id) {
  return /** @type {HTMLElement} */ (document.getElementById(id));
}

/**
 * The file's name a list's path ends in: a list names its videos beside
 * it, or in folders there, written either way round.
 * @param {string} path
 */
function baseName(path) {
  return path.split(/[/\\]/).pop() || path;
}

/**
 * The file of a listed video's sound, when its settings name one.
 * @param {ListedVideo} video
 */
function soundName(video) {
  const { audio } = video.own;
  return audio != null && audio !== 'none' ? baseName(audio) : null;
}

/** The names the list names that no file picked has, in the list's order: videos, and files of their sound. */
function missing() {
  if (!wanted) return [];
  const { files } = wanted;
  const names = [...wanted.videos.flatMap((video) => [baseName(video.path), soundName(video)]), wanted.across && baseName(wanted.across)];
  return [...new Set(/** @type {string[]} */ (names.filter(Boolean)))].filter((name) => !files.has(name));
}

/** Shows what the list opened still wants, or nothing once it wants none. */
function showWanted() {
  const panel = element('list-wants');
  panel.hidden = !wanted;
  if (!wanted) return;
  const names = missing();
  element('list-wants-text').textContent = `The disc list ${wanted.name} names ${wanted.videos.length === 1 ? 'a video' : `${wanted.videos.length} tracks`}: pick ${names.length === 1 ? 'its file' : 'the files'} ${names.join(', ')} (a page cannot open a file by its name).`;
}

/**
 * Reads the list `file` and asks for the videos it names.
 * @param {File} file
 */
export async function openList(file) {
  try {
    const text = await file.text();
    const { videos, across } = await ask('list-read', { text, name: file.name }).done;
    wanted = { name: file.name, videos, across, files: new Map() };
    listName = file.name;
    showWanted();
    /** @type {HTMLElement} */ (element('list-wants').querySelector('button')).focus();
  } catch (error) {
    await showFailure(error);
  }
}

/**
 * Takes the videos picked for the list opened: each that it names by its
 * name (the same letters, else the same without regard to case). Once it
 * has them all, its tracks are added, each with its part and settings;
 * until then it says which are missing, by name.
 * @param {File[]} files
 */
export async function takeListVideos(files) {
  if (!wanted) return;
  const list = wanted;
  const names = missing();
  /** @type {string[]} */
  const unnamed = [];
  for (const file of files) {
    const name = names.find((n) => n === file.name) || names.find((n) => n.toLowerCase() === file.name.toLowerCase());
    if (name) list.files.set(name, file);
    else if (!list.files.has(file.name)) unnamed.push(file.name);
  }
  const left = missing();
  showWanted();
  if (left.length) {
    const others = unnamed.length ? ` ${unnamed.join(', ')} ${unnamed.length === 1 ? 'is' : 'are'} not in it.` : '';
    await showMessage({ title: 'Files missing!', prompt: `The disc list ${list.name} names ${left.length === 1 ? 'a file' : 'files'} not picked yet: ${left.join(', ')}.${others} Pick ${left.length === 1 ? 'it' : 'them'} with “Pick the files it names…”, or forget the list.` });
    return;
  }
  wanted = null;
  showWanted();
  const picked = list.videos.map((video) => /** @type {File} */ (list.files.get(baseName(video.path))));
  // The song across, before the videos: the plan says which of them play it.
  if (list.across) await setSong(list.files.get(baseName(list.across)) || null);
  await addVideos(picked, list.videos.map((video) => {
    const sound = soundName(video);
    return { ...video, audioFile: sound ? list.files.get(sound) || null : null };
  }));
}

/** Forgets the list opened, whose videos are not all picked. */
export function forgetList() {
  wanted = null;
  showWanted();
}

/**
 * Saves the plan as a disc list, as razi disc --plan --write-list writes
 * it: each planned video's part (a part the plan shortened, to the frames
 * it keeps) and the settings it is made with. A Files folder has no place
 * in one: the list is then not saved, and the page says why.
 */
export async function saveList() {
  const planned = page.planned;
  if (!planned) return;
  const folders = page.items.filter((item) => item.kind === 'files').map((item) => item.name);
  if (folders.length) {
    await showMessage({ title: 'List not saved!', prompt: `A disc list names videos, and ${folders.join(', ')} ${folders.length === 1 ? 'is a Files folder' : 'are Files folders'}: remove ${folders.length === 1 ? 'it' : 'them'} to save the list of the videos.` });
    return;
  }
  try {
    const format = await ask('format', {}).done;
    const videos = [];
    for (const [i, item] of page.items.entries()) {
      const track = planned.tracks[i];
      if (item.kind !== 'video' || !track || track.dropped) continue;
      // A part shortened keeps its start, and the frames it keeps from its first picture on.
      const duration = planned.share < 1 ? track.start - item.start + track.frames / format.frames_per_second : item.duration;
      videos.push({ path: item.name, start: item.start, duration, own: item.own });
    }
    const text = await ask('list-write', { videos, settings: settings(), across: page.song ? page.song.name : '' }).done;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    link.download = listName;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  } catch (error) {
    await showFailure(error);
  }
}
