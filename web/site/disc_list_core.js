// The worker's side of the disc list and of each row's own settings: the
// settings a track is made with, its own over the disc's, and the list
// read and written, all by razi's own rules in the core. The page holds
// settings as a list names them ({fit: 'crop', crop: 'top'}).

import * as core from './core.js';
import { Refusal, refuse } from './failures.js';

/** @typedef {import('./protocol.js').Settings} Settings */
/** @typedef {import('./protocol.js').MadeSettings} MadeSettings */
/** @typedef {import('./protocol.js').ListedVideo} ListedVideo */
/** @typedef {import('./protocol.js').ListToWrite} ListToWrite */

// The settings the page makes a track with as razi does; a list may give
// the others (razi disc makes them), which the page then refuses to make.
const MADE_HERE = ['fit', 'crop', 'levels', 'sharpen', 'dither', 'audio-dither', 'loudness', 'fade'];

/**
 * The disc's settings, as the page's own settings give them, as a list's words.
 * @param {Settings} settings
 * @returns {Record<string, string>}
 */
export function discWords(settings) {
  return { fit: settings.fit, dither: settings.dither, 'audio-dither': settings.audioDither,
    loudness: settings.loudness == null ? 'off' : String(settings.loudness) };
}

/**
 * A list of one track with `settings` (the core's handle; closed by the caller).
 * @param {Record<string, string>} settings
 * @param {string} name whose settings they are, as a refusal names them
 */
function settingsList(settings, name) {
  const list = new core.ListWriter();
  list.track(name, 0, null);
  for (const [setting, value] of Object.entries(settings)) {
    if (!list.setting(setting, value)) {
      const { prompt } = core.result();
      list.close();
      refuse('Setting not taken!', `${name}: ${prompt}`);
    }
  }
  return list;
}

/**
 * Every setting a track of `name` is made with: its own over the disc's.
 * @param {Settings} settings the disc's
 * @param {Record<string, string>} own
 * @param {string} name
 * @returns {Record<string, string>}
 */
export function settingsOf(settings, own, name) {
  const disc = settingsList(discWords(settings), 'the page\'s settings');
  try {
    const mine = settingsList(own, name);
    try {
      return core.trackSettings(disc, mine);
    } finally {
      mine.close();
    }
  } finally {
    disc.close();
  }
}

/**
 * How a video's track is made: its own settings over the disc's. Refused,
 * naming the video, where it gives one the page cannot make as razi does.
 * @param {Settings} settings
 * @param {Record<string, string>} own
 * @param {string} name
 * @returns {MadeSettings}
 */
export function madeSettings(settings, own, name) {
  for (const setting of Object.keys(own)) {
    if (setting !== 'audio' && !MADE_HERE.includes(setting)) {
      refuse('Setting not taken!', `${name}: ${setting}=${own[setting]} is made by razi disc, not by this page: make the disc with razi disc on a computer, or remove the setting.`);
    }
  }
  const made = settingsOf(settings, own, name);
  return {
    fit: /** @type {MadeSettings['fit']} */ (made.fit),
    crop: made.crop,
    levels: made.levels,
    sharpen: made.sharpen === 'on',
    dither: /** @type {MadeSettings['dither']} */ (made.dither),
    audioDither: /** @type {MadeSettings['audioDither']} */ (made['audio-dither']),
    loudness: made.loudness === 'off' ? null : Number(made.loudness),
    silent: made.audio === 'none',
    soundFile: made.audio != null && made.audio !== 'none',
    fade: made.fade !== 'off',
  };
}

/**
 * Reads the disc list `text`, the file `name`, as razi disc --list reads
 * it. Refused, naming the list and the line, where it cannot be read or
 * holds what the page does not make: a slide show, a setting razi alone makes.
 * @param {{text: string, name: string}} request
 * @returns {{videos: ListedVideo[], across: string | null}}
 */
export function readList({ text, name }) {
  const read = core.listRead(text, name);
  if (!read.ok) throw new Refusal(read);
  const cannot = (/** @type {string} */ why) => refuse('List not read!', `The disc list ${name} asks for ${why}, which this page does not make: make the disc with razi disc --list on a computer.`);
  /** @type {ListedVideo[]} */
  const videos = [];
  for (const track of read.tracks) {
    if (track.parts.length > 1) cannot(`a slide show (the line ${track.line})`);
    for (const [setting, value] of Object.entries(/** @type {Record<string, string>} */ (track.settings))) {
      if (setting !== 'audio' && !MADE_HERE.includes(setting)) cannot(`${setting}=${value} (the line ${track.line})`);
    }
    const [part] = track.parts;
    videos.push({ path: part.path, start: part.start, duration: part.duration, own: track.settings, line: track.line });
  }
  return { videos, across: read.audio_across };
}

/**
 * The disc list of the page's plan, as razi disc --write-list writes it:
 * each video's part and the settings it is made with.
 * @param {ListToWrite} request
 * @returns {string}
 */
export function writeList({ videos, settings, across }) {
  const disc = settingsList(discWords(settings), 'the page\'s settings');
  const list = new core.ListWriter();
  try {
    for (const video of videos) {
      if (!list.track(video.path, video.start, video.duration)) refuse('List not written!', `${video.path}: ${core.result().prompt}`);
      for (const [setting, value] of Object.entries(video.own)) {
        if (!list.setting(setting, value)) refuse('List not written!', `${video.path}: ${core.result().prompt}`);
      }
      list.madeWith(disc);
    }
    list.across(across);
    return list.text();
  } finally {
    list.close();
    disc.close();
  }
}
