// The page: the list of tracks and its plan, the settings, the buttons
// that write, preview and inspect. All the work is the worker's, and every
// rule and number of the disc the core's; the page shows what they say.

import { forgetList, openList, saveList, takeListVideos } from './disc_list.js';
import { downloadZip, startServiceWorker, writeIntoFolder } from './disc_output.js';
import { showFailure, showMessage } from './message_box.js';
import { addFilesFolder, addVideos, entriesOfList, fileOf, listen, page, readDropped, remove, replan, setSong, setTime, settings } from './page_state.js';
import { render, showReading } from './plan_table.js';
import { previewFolder, previewItems, previewTrackFile, startPlayer, stopPreview } from './player.js';
import { loadSettingValues } from './row_settings.js';
import { ask } from './worker_link.js';

/** @typedef {import('./protocol.js').Entry} Entry */
/** @typedef {import('./plan_table.js').RowActions} RowActions */

/** @param {string} id */
function element(id) {
  return /** @type {HTMLElement} */ (document.getElementById(id));
}

/** @param {string} id */
function input(id) {
  return /** @type {HTMLInputElement} */ (document.getElementById(id));
}

/** @type {RowActions} */
const rowActions = {
  async setTime(item, field, text) {
    if (!(await setTime(item, field, text))) {
      await showMessage({ title: 'Time not understood!', prompt: `${text} is no time: give seconds (75), or minutes and seconds under 60 (1:15.5), or hours, minutes and seconds (1:02:03).` });
      showPlan();
    }
  },
  remove: (item) => remove(item),
  preview: (index) => previewItems([index]),
  // A row's own setting changes what would be written; its sound, with a
  // song across the tracks, the plan too: which tracks play the song.
  async settingChanged(item, name, control) {
    element('written').hidden = true;
    if (name !== 'audio' || !page.song) return;
    const label = control.getAttribute('aria-label');
    await replan();
    const again = document.querySelector(`#plan [aria-label="${CSS.escape(label || '')}"]`);
    if (again instanceof HTMLElement) again.focus();
  },
  pageSettings: settings,
};

function showPlan() {
  render(rowActions);
}

// What was written is said until the plan changes: it then says nothing of the plan shown.
function planChanged() {
  element('written').hidden = true;
  showPlan();
}

/**
 * Checks a disc folder or a track file as razi inspect does, and shows the report.
 * @param {Entry[]} entries
 * @param {string} path the file's, within the folder; "" for the folder
 */
async function inspectEntries(entries, path) {
  const report = element('report');
  report.hidden = false;
  report.textContent = 'Checking…';
  try {
    const answer = await ask('inspect', { entries, path }).done;
    // As razi inspect prints it: the report, then what stopped it, where the report does not end with it.
    const stopped = answer.error && answer.lines[answer.lines.length - 1] !== answer.error ? [answer.error] : [];
    report.textContent = [...answer.lines, ...stopped].join('\n');
  } catch (error) {
    report.textContent = '';
    await showFailure(error);
  }
}

/**
 * What was dropped on the page: each folder a Files folder, the files videos.
 * @param {DataTransfer} dropped
 */
async function takeDropped(dropped) {
  const entries = Array.from(dropped.items, (item) => item.webkitGetAsEntry()).filter((entry) => entry !== null);
  /** @type {File[]} */
  const videos = [];
  for (const entry of entries) {
    if (entry.isDirectory) {
      /** @type {Entry[]} */
      const files = [];
      await readDropped(entry, entry.name, files);
      await addFilesFolder(files);
    } else {
      videos.push(await fileOf(/** @type {FileSystemFileEntry} */ (entry)));
    }
  }
  await addVideos(videos);
}

/**
 * The file input `id` runs `use` on what it picked, and is emptied for the
 * next pick; a folder picked that holds no file is said to hold none.
 * @param {string} id
 * @param {(files: File[]) => unknown} use
 */
function onPick(id, use) {
  const picker = input(id);
  picker.onchange = async () => {
    // Emptied at once, for the same pick again; its list goes with it.
    const files = Array.from(picker.files || []);
    picker.value = '';
    if (files.length) await use(files);
    else if (picker.webkitdirectory) await showMessage({ title: 'Folder empty!', prompt: 'The folder you picked holds no files: pick the folder that holds them (a Files folder holds the frame images 0.bmp, 1.bmp, ... and audio.wav; a disc folder holds 0.BIN, 1.BIN, ... and RAZI.cue).' });
  };
}

/** Each button that picks files opens its file input, by keyboard as by mouse. */
function wirePickButtons() {
  for (const button of document.querySelectorAll('button[data-picks]')) {
    const picker = input(/** @type {string} */ (/** @type {HTMLElement} */ (button).dataset.picks));
    /** @type {HTMLButtonElement} */ (button).onclick = () => picker.click();
  }
}

function wireDrop() {
  const drop = element('drop');
  drop.ondragover = (event) => {
    event.preventDefault();
    drop.classList.add('over');
  };
  drop.ondragleave = () => drop.classList.remove('over');
  drop.ondrop = (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    if (event.dataTransfer) takeDropped(event.dataTransfer);
  };
}

function wire() {
  const canWriteFolders = typeof (/** @type {{showDirectoryPicker?: unknown}} */ (window)).showDirectoryPicker === 'function';
  element('write-folder').hidden = !canWriteFolders;
  element('append-label').hidden = !canWriteFolders;
  element('write-folder').classList.toggle('primary', canWriteFolders);
  element('write-zip').classList.toggle('primary', !canWriteFolders);
  wirePickButtons();
  onPick('pick-videos', (files) => addVideos(files));
  onPick('pick-files', (files) => addFilesFolder(entriesOfList(files)));
  onPick('pick-list', (files) => openList(files[0]));
  onPick('pick-list-videos', (files) => takeListVideos(files));
  element('forget-list').onclick = forgetList;
  element('save-list').onclick = saveList;
  onPick('pick-song', (files) => setSong(files[0]));
  element('song-none').onclick = () => setSong(null);
  element('plan-fit').onchange = replan;
  element('write-folder').onclick = () => writeIntoFolder(showPlan);
  element('write-zip').onclick = () => downloadZip(showPlan);
  element('preview-disc').onclick = () => previewItems(page.items.map((_, i) => i));
  element('preview-stop').onclick = stopPreview;
  onPick('pick-bin', (files) => previewTrackFile(files[0]));
  // Of a disc folder, the files in it: none of its Files folder's images.
  onPick('pick-bin-folder', (files) => previewFolder(entriesOfList(files, 'disc').filter((entry) => entry.path.split('/').length === 2)));
  onPick('inspect-folder', (files) => inspectEntries(entriesOfList(files, 'disc'), ''));
  onPick('inspect-file', (files) => inspectEntries([{ path: `picked/${files[0].name}`, file: files[0] }], files[0].name));
  wireDrop();
  startServiceWorker();
  listen({ plan: planChanged, reading: (item) => showReading(item) });
  showPlan();
  // The rows' settings offer the values the core names.
  loadSettingValues().then(showPlan, showFailure);
}

/**
 * Adds the videos another app shared with the installed page, which its
 * service worker kept under shared/ID: the page is opened with ?shared=ID.
 */
async function takeShared() {
  const id = new URLSearchParams(location.search).get('shared');
  if (!id) return;
  history.replaceState(null, '', location.pathname);
  if (id === 'failed' || !('caches' in window)) {
    await showMessage({ title: 'Videos not taken!', prompt: 'The videos shared with the page could not be taken. Add them here with “Add videos…”.' });
    return;
  }
  const cache = await caches.open('zezoreduz-shared');
  /** @type {File[]} */
  const files = [];
  for (const request of await cache.keys()) {
    if (!new URL(request.url).pathname.includes(`/shared/${id}/`)) continue;
    const response = await cache.match(request);
    if (response) {
      const name = decodeURIComponent(response.headers.get('X-File-Name') || 'shared video');
      files.push(new File([await response.blob()], name, { type: response.headers.get('Content-Type') || '' }));
    }
    await cache.delete(request);
  }
  await addVideos(files);
}

wire();
takeShared().catch(showFailure);
// The disc's numbers, which the player needs, come from the core as it loads.
const format = ask('format', {}).done;
startPlayer(format);
format.catch(showFailure);
