// The plan on the page: a row for each track, with what it is made from
// and what the core planned of it, the notice of what does not fit, and
// the buttons that write and preview the disc.

import { page } from './page_state.js';
import { rowSettings } from './row_settings.js';

/** @typedef {import('./protocol.js').Plan} Plan */
/** @typedef {import('./protocol.js').PlannedTrack} PlannedTrack */
/** @typedef {import('./page_state.js').Item} Item */
/** @typedef {import('./page_state.js').VideoItem} VideoItem */
/** @typedef {import('./page_state.js').FilesItem} FilesItem */

/**
 * What the rows do when used.
 * @typedef {object} RowActions
 * @property {(item: VideoItem, field: 'start' | 'duration', text: string) => void} setTime
 * @property {(item: Item) => void} remove
 * @property {(index: number) => void} preview
 * @property {(item: VideoItem, name: string, control: HTMLElement) => void} settingChanged
 * @property {() => import('./protocol.js').Settings} pageSettings
 */

/** @param {string} id */
function element(id) {
  return /** @type {HTMLElement} */ (document.getElementById(id));
}

/**
 * Why the plan does not fit, beside the tracks `present`.
 * @param {Plan} plan
 * @param {{tracks: number}} present
 */
export function whyItDoesNotFit(plan, present) {
  if (plan.too_many_tracks) {
    return `The tracks do not fit on one disc: with the ${present.tracks} tracks present they make more than the ${plan.most_tracks} tracks a disc holds. Remove some, or choose to leave out the last ones.`;
  }
  return `The tracks do not fit on one disc: they are ${plan.kilobytes_over} KB over what it holds beside the tracks present. Choose to shorten each by the same share, or to leave out the last ones, or remove some.`;
}

/**
 * The first planned track too short for a burner to take: a video's part
 * is refused, as razi disc refuses it; a Files folder's track is written,
 * as Convert writes it, with a warning.
 * @param {Plan | null} plan
 */
export function tooShort(plan) {
  if (!plan) return null;
  const i = plan.tracks.findIndex((track) => track.too_short);
  if (i < 0) return null;
  const track = plan.tracks[i], item = page.items[i];
  const minimum = `a track on a CD must last at least ${plan.shortest_seconds} seconds, ${plan.shortest_frames} frames`;
  if (item.kind === 'video') {
    return { refused: true, text: `${item.name} would make a track of ${track.frames} frames, and ${minimum}: give a longer part.` };
  }
  return { refused: false, text: `${track.name} from ${item.name} will hold ${track.frames} frames, and ${minimum}: a burner refuses a shorter one.` };
}

/**
 * How far the worker has read a Files folder's images ahead, in its row.
 * @param {FilesItem} item
 * @param {Element | null} [span]
 */
export function showReading(item, span = document.querySelector(`#plan tbody tr[data-item="${item.id}"] .reading`)) {
  if (!(span instanceof HTMLElement)) return;
  const reading = item.reading;
  span.dataset.state = reading ? reading.state : '';
  if (!reading) span.textContent = '';
  else if (reading.state === 'read') span.textContent = 'images read';
  else if (reading.state === 'reading') span.textContent = `reading its images, ${Math.floor((100 * reading.read) / Math.max(reading.of, 1))}%`;
  else span.textContent = `${reading.read} of ${reading.of} images read, the rest when written`;
}

// The names of the plan's columns, which a phone shows beside each value.
const COLUMNS = ['track', 'part used', 'start', 'duration', 'frames', 'playing', 'kilobytes', 'room left', 'source', ''];

/**
 * A cell of `row` that shows `text`, named by its column.
 * @param {HTMLTableRowElement} row
 * @param {string} text
 * @param {string} [className]
 */
function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  const label = COLUMNS[td.cellIndex];
  if (label) td.dataset.label = label;
  return td;
}

/**
 * The start or the duration of a video's part, as the user wrote it.
 * @param {VideoItem} item
 * @param {'start' | 'duration'} field
 * @param {RowActions} actions
 */
function timeInput(item, field, actions) {
  const input = document.createElement('input');
  input.value = field === 'start' ? item.startText : item.durationText;
  input.placeholder = field === 'start' ? '0:00.00' : 'to the end';
  input.setAttribute('aria-label', `${field} of ${item.name}`);
  input.inputMode = 'decimal';
  input.onchange = () => actions.setTime(item, field, input.value);
  return input;
}

/**
 * The cells of what a track is made from: a video's part and its times,
 * or a Files folder's images.
 * @param {HTMLTableRowElement} row
 * @param {Item} item
 * @param {PlannedTrack | undefined} track
 * @param {RowActions} actions
 */
function partCells(row, item, track, actions) {
  if (item.kind === 'files') {
    cell(row, `images 0-${item.images - 1}`);
    cell(row, '');
    cell(row, '');
    return;
  }
  cell(row, track ? track.part : '');
  cell(row, '').append(timeInput(item, 'start', actions));
  cell(row, '').append(timeInput(item, 'duration', actions));
}

/**
 * The row of item `i`.
 * @param {HTMLTableSectionElement} body
 * @param {number} i
 * @param {RowActions} actions
 */
function addRow(body, i, actions) {
  const item = page.items[i];
  const track = page.planned ? page.planned.tracks[i] : undefined;
  const row = body.insertRow();
  row.dataset.item = String(item.id);
  if (track && track.dropped) row.className = 'dropped';
  cell(row, track ? (track.dropped ? '--' : track.name) : '');
  partCells(row, item, track, actions);
  cell(row, track ? String(track.frames) : '', 'number');
  cell(row, track ? track.playing : '');
  cell(row, track ? String(track.kilobytes) : '', 'number');
  cell(row, track ? String(track.room_left) : '', 'number');
  const source = cell(row, item.kind === 'video' ? item.name : `${item.name} (Files folder)`, 'source');
  const where = document.createElement('span');
  where.className = 'where quiet';
  if (item.kind === 'files') {
    where.textContent = item.where;
    const reading = document.createElement('span');
    reading.className = 'reading quiet';
    source.append(where, reading);
    showReading(item, reading);
  } else {
    const notes = [];
    if (item.interlaced) notes.push('interlaced: each picture\'s first field is taken, one moment of it (razi disc deinterlaces both)');
    if (item.silentFor) notes.push(`its sound (${item.silentFor}) cannot be decoded in this browser: the track is silent; razi disc plays it`);
    if (track && track.song_from != null && page.song) notes.push(`plays the song ${page.song.name} from ${track.song_from.toFixed(2)} s on`);
    where.textContent = notes.join('; ');
    if (notes.length) source.append(where);
    // Its own settings, under its name.
    source.append(rowSettings(item, actions));
  }
  const which = track && !track.dropped ? `${track.name}, ${item.name}` : item.name;
  const play = document.createElement('button');
  play.type = 'button';
  play.textContent = 'Preview';
  play.setAttribute('aria-label', `Preview ${which}`);
  play.disabled = !track || track.dropped;
  play.onclick = () => actions.preview(i);
  const remove = document.createElement('button');
  remove.type = 'button';
  remove.textContent = 'Remove';
  remove.setAttribute('aria-label', `Remove ${which}`);
  remove.onclick = () => actions.remove(item);
  const buttons = document.createElement('div');
  buttons.className = 'row-actions';
  buttons.append(play, remove);
  cell(row, '').append(buttons);
}

/** The notice of what does not fit, or of what the plan shortened. */
function showNotice() {
  const { planned } = page;
  const fits = element('fits');
  const short = tooShort(planned);
  fits.hidden = !planned || (planned.fits && planned.share >= 1 && !short);
  if (planned && !planned.fits) {
    fits.className = 'notice refused';
    fits.textContent = whyItDoesNotFit(planned, { tracks: 0 });
  } else if (short) {
    fits.className = short.refused ? 'notice refused' : 'notice';
    fits.textContent = short.text;
  } else if (planned && planned.share < 1) {
    fits.className = 'notice';
    fits.textContent = `Each video keeps ${(100 * planned.share).toFixed(1)}% of its part, so that the disc holds them all.`;
  }
}

/** The buttons that write and preview the disc, usable with a plan that fits. */
function showButtons() {
  const { planned } = page;
  const short = tooShort(planned);
  const usable = Boolean(planned && planned.fits && !(short && short.refused) && !page.working);
  for (const id of ['write-folder', 'write-zip', 'preview-disc']) /** @type {HTMLButtonElement} */ (element(id)).disabled = !usable;
  // A list of a plan that does not fit would not make the disc it names.
  /** @type {HTMLButtonElement} */ (element('save-list')).disabled = !(planned && planned.fits && !page.working);
}

/**
 * Shows the items and their plan.
 * @param {RowActions} actions
 */
export function render(actions) {
  const body = /** @type {HTMLTableElement} */ (element('plan')).tBodies[0];
  body.replaceChildren();
  element('empty').hidden = page.items.length > 0;
  for (let i = 0; i < page.items.length; ++i) addRow(body, i, actions);
  showNotice();
  showButtons();
}
