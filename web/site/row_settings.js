// Each video's own settings, in a row of the plan under it: its fit, what
// a cropped picture keeps in view, its sound, levels, sharpening, dither
// and loudness, each "as the page's" unless the row gives its own. The
// names and values are the core's (a disc list's own words); a crop point
// typed in is checked by the core, as razi checks it.

import { showFailure } from './message_box.js';
import { ask } from './worker_link.js';

/** @typedef {import('./page_state.js').VideoItem} VideoItem */
/** @typedef {import('./protocol.js').Settings} Settings */

/**
 * What the row's settings do when one changes.
 * @typedef {object} SettingActions
 * @property {(item: VideoItem, name: string, control: HTMLElement) => void} settingChanged
 * @property {() => Settings} pageSettings the page's own, which a row's are over
 */

/** The values each setting takes, from the core; none until loaded. */
let values = /** @type {Record<string, string[]>} */ ({});

/** Loads the values the settings take, once, from the core. */
export async function loadSettingValues() {
  values = (await ask('list-settings', {}).done).values;
}

// The settings a row shows, in the order shown, with their words: what
// each is called, and each value as the page names it (a value with no
// words of its own shows as it is).
/** @type {{name: string, label: string, page: string | null, words: Record<string, string>}[]} */
const SHOWN = [
  { name: 'fit', label: 'Picture', page: 'as the page\'s', words: { pad: 'whole, with black bars (pad)', crop: 'fills the frame (crop)', stretch: 'stretched' } },
  { name: 'crop', label: 'Cropped, keeps', page: 'the middle', words: { middle: 'the middle', top: 'the top', bottom: 'the bottom', left: 'the left', right: 'the right' } },
  { name: 'audio', label: 'Sound', page: 'its own', words: { none: 'silence' } },
  { name: 'levels', label: 'Levels', page: 'as they are (as-is)', words: { 'as-is': 'as they are (as-is)', full: 'each picture stretched (full)', auto: 'stretched, followed over time (auto)' } },
  { name: 'sharpen', label: 'Sharpen', page: 'no', words: { off: 'no', on: 'yes, mildly' } },
  { name: 'dither', label: 'Greys between levels', page: 'as the page\'s', words: { ordered: 'ordered dither', diffusion: 'error diffusion', none: 'nearest level' } },
  { name: 'loudness', label: 'Loudness', page: 'as the page\'s', words: { '-16': '−16 LUFS', '-23': '−23 LUFS', off: 'as it is' } },
];

// The choice of a crop point of one's own, typed in, and of a sound of another file, picked.
const POINT = 'point';
const OTHER_FILE = '\u0000file';

/** Rows whose settings are open: they stay open when the plan is shown again. */
const opened = new Set();

/**
 * The row's own settings in words, for its summary.
 * @param {VideoItem} item
 */
function summary(item) {
  const words = Object.entries(item.own).map(([name, value]) => `${name}=${value}`);
  return words.length ? `Settings: ${words.join(' ')}` : 'Settings: the page\'s';
}

/**
 * A select of `shown`'s values for `item`.
 * @param {VideoItem} item
 * @param {typeof SHOWN[number]} shown
 * @param {(value: string, control: HTMLSelectElement) => void} onChoice
 */
function select(item, shown, onChoice) {
  const choice = document.createElement('select');
  choice.setAttribute('aria-label', `${shown.label} of ${item.name}`);
  /** @type {[string, string][]} */
  const options = [];
  // A value that is the page's own ("middle", "off") is its first choice.
  const offered = (values[shown.name] || []).filter((value) => shown.words[value] !== shown.page);
  if (shown.page) options.push(['', shown.page]);
  for (const value of offered) options.push([value, shown.words[value] || value]);
  if (shown.name === 'crop') options.push([POINT, 'a point of it…']);
  if (shown.name === 'audio') options.push([OTHER_FILE, 'another file…']);
  const own = item.own[shown.name];
  // A value the list gave that is none of those offered (a crop point, a loudness) is offered too.
  if (own != null && !options.some(([value]) => value === own) && shown.name !== 'crop') options.push([own, own]);
  for (const [value, text] of options) choice.add(new Option(text, value));
  choice.value = own == null ? '' : options.some(([value]) => value === own) ? own : POINT;
  choice.onchange = () => onChoice(choice.value, choice);
  return choice;
}

/**
 * The settings of `item`, a video, in a disclosure of their own.
 * @param {VideoItem} item
 * @param {SettingActions} actions
 */
export function rowSettings(item, actions) {
  const details = document.createElement('details');
  details.className = 'row-settings';
  details.open = opened.has(item.id);
  details.ontoggle = () => (details.open ? opened.add(item.id) : opened.delete(item.id));
  const title = document.createElement('summary');
  title.textContent = summary(item);
  title.setAttribute('aria-label', `${summary(item)}, of ${item.name}`);
  const fields = document.createElement('div');
  fields.className = 'setting-fields';
  /** @type {(name: string, control: HTMLElement) => void} */
  const changed = (name, control) => {
    title.textContent = summary(item);
    title.setAttribute('aria-label', `${summary(item)}, of ${item.name}`);
    actions.settingChanged(item, name, control);
  };
  for (const shown of SHOWN) {
    const label = document.createElement('label');
    label.append(`${shown.label} `);
    if (shown.name === 'crop') {
      label.append(cropChoice(item, shown, actions, changed));
    } else if (shown.name === 'audio') {
      label.append(soundChoice(item, shown, changed));
    } else {
      label.append(select(item, shown, (value, control) => {
        if (value) item.own[shown.name] = value;
        else delete item.own[shown.name];
        changed(shown.name, control);
      }));
    }
    fields.append(label);
  }
  details.append(title, fields);
  return details;
}

/**
 * What a cropped picture keeps in view: an edge, the middle, or a point
 * typed in as shares of its width and height ("0.3,0.5"), which the core
 * checks as razi does.
 * @param {VideoItem} item
 * @param {typeof SHOWN[number]} shown
 * @param {SettingActions} actions
 * @param {(name: string, control: HTMLElement) => void} changed
 */
function cropChoice(item, shown, actions, changed) {
  const span = document.createElement('span');
  span.className = 'crop-choice';
  const point = document.createElement('input');
  point.setAttribute('aria-label', `Crop point of ${item.name}, across and down as shares of its width and height (0.5,0.5 is the middle)`);
  point.placeholder = '0.5,0.3';
  point.inputMode = 'decimal';
  point.size = 8;
  const own = item.own.crop;
  const choice = select(item, shown, (value, control) => {
    point.hidden = value !== POINT;
    if (value === POINT) {
      point.focus();
      return;
    }
    if (value) item.own.crop = value;
    else delete item.own.crop;
    changed('crop', control);
  });
  point.hidden = choice.value !== POINT;
  if (choice.value === POINT) point.value = own;
  point.onchange = async () => {
    const text = point.value.trim();
    try {
      await ask('settings-of', { settings: actions.pageSettings(), own: { crop: text }, name: item.name }).done;
      item.own.crop = text;
      point.removeAttribute('aria-invalid');
      changed('crop', point);
    } catch (error) {
      point.setAttribute('aria-invalid', 'true');
      await showFailure(error);
      point.focus();
    }
  };
  span.append(choice, point);
  return span;
}

/**
 * Where a video's sound comes from: its own, silence, or another file
 * picked (a song, another video), played from its start as razi disc plays it.
 * @param {VideoItem} item
 * @param {typeof SHOWN[number]} shown
 * @param {(name: string, control: HTMLElement) => void} changed
 */
function soundChoice(item, shown, changed) {
  const span = document.createElement('span');
  span.className = 'sound-choice';
  const picker = document.createElement('input');
  picker.type = 'file';
  picker.accept = 'audio/*,video/*,.ogg,.oga,.opus,.mp3,.m4a,.wav,.flac,.mp4,.m4v,.mov,.webm,.mkv';
  picker.hidden = true;
  // A button of its own opens the file chooser: a browser opens none for
  // a select's change, which is no press of the user's.
  const pick = document.createElement('button');
  pick.type = 'button';
  pick.textContent = 'Pick its sound…';
  pick.setAttribute('aria-label', `Pick the file of the sound of ${item.name}…`);
  pick.onclick = () => picker.click();
  const choice = select(item, shown, (value, control) => {
    pick.hidden = value !== OTHER_FILE;
    if (value === OTHER_FILE) {
      pick.focus();
      return;
    }
    if (value) item.own.audio = value;
    else delete item.own.audio;
    if (value === 'none' || !value) item.audioFile = null;
    changed('audio', control);
  });
  pick.hidden = true;
  picker.onchange = () => {
    const file = picker.files && picker.files[0];
    picker.value = '';
    if (!file) return;
    item.own.audio = file.name;
    item.audioFile = file;
    if (!Array.from(choice.options).some((option) => option.value === file.name)) choice.add(new Option(file.name, file.name), choice.options.length - 1);
    choice.value = file.name;
    pick.hidden = true;
    changed('audio', choice);
    choice.focus();
  };
  span.append(choice, pick, picker);
  return span;
}
