// The preview: tracks played on the page's screen as the player shows
// them, their pictures in the 16 levels and their sound, at the disc's
// pace, from the frames the worker takes out of the tracks' bytes.

import { showFailure } from './message_box.js';
import { page, settings, sourcesOfPlan } from './page_state.js';
import { ask, tell } from './worker_link.js';

/** @typedef {import('./protocol.js').Format} Format */
/** @typedef {import('./protocol.js').PreviewItem} PreviewItem */
/** @typedef {import('./protocol.js').PreviewFrame} PreviewFrame */
/** @typedef {import('./protocol.js').Entry} Entry */

// The sound is started this long after the player, so that the first
// frames are there in time.
const START_DELAY = 0.3;
// Seconds of frames the worker is asked to keep ahead of what plays.
const SECONDS_AHEAD = 3;
const FEED_EVERY_MS = 100;

/** @param {string} id */
function element(id) {
  return /** @type {HTMLElement} */ (document.getElementById(id));
}

/** Plays frames on the page's screen, with their sound, as they come. */
class Player {
  /** @param {Format} format */
  constructor(format) {
    this.format = format;
    this.context = new AudioContext({ sampleRate: format.sample_rate });
    const screen = /** @type {HTMLCanvasElement} */ (element('screen'));
    this.screen = screen;
    this.canvas = /** @type {CanvasRenderingContext2D} */ (screen.getContext('2d'));
    this.picture = new ImageData(format.frame_width, format.frame_height);
    this.small = new OffscreenCanvas(format.frame_width, format.frame_height);
    /** @type {{at: number, levels: Uint8Array}[]} */
    this.queue = [];
    this.start = this.context.currentTime + START_DELAY;
    this.frames = 0;
    this.stopped = false;
    this.draw = this.draw.bind(this);
    requestAnimationFrame(this.draw);
  }

  /** @param {PreviewFrame[]} frames */
  add(frames) {
    const { audio_bytes_per_frame: perFrame, sample_rate: rate, silent_byte: silent } = this.format;
    const sound = this.context.createBuffer(1, frames.length * perFrame, rate);
    const samples = sound.getChannelData(0);
    frames.forEach((frame, k) => {
      for (let i = 0; i < perFrame; ++i) samples[k * perFrame + i] = (frame.audio[i] - silent) / silent;
      this.queue.push({ at: this.frames + k, levels: frame.levels });
    });
    const source = this.context.createBufferSource();
    source.buffer = sound;
    source.connect(this.context.destination);
    source.start(this.start + this.frames / this.format.frames_per_second);
    this.frames += frames.length;
  }

  /**
   * A pregap: black and silence.
   * @param {number} seconds
   */
  silence(seconds) {
    const frames = seconds * this.format.frames_per_second;
    const black = new Uint8Array(this.format.picture_bytes);
    for (let k = 0; k < frames; ++k) this.queue.push({ at: this.frames + k, levels: black });
    this.frames += frames;
  }

  /** The frames there are beyond what plays now. */
  ahead() {
    return this.frames - (this.context.currentTime - this.start) * this.format.frames_per_second;
  }

  draw() {
    if (this.stopped) return;
    const now = (this.context.currentTime - this.start) * this.format.frames_per_second;
    let shown = null;
    while (this.queue.length && this.queue[0].at <= now) shown = this.queue.shift();
    if (shown) this.show(shown.levels);
    requestAnimationFrame(this.draw);
  }

  /** @param {Uint8Array} levels */
  show(levels) {
    const pixels = this.picture.data;
    for (let p = 0; p < levels.length; ++p) {
      const grey = this.format.level_grey * levels[p];
      pixels[4 * p] = pixels[4 * p + 1] = pixels[4 * p + 2] = grey;
      pixels[4 * p + 3] = 255;
    }
    /** @type {OffscreenCanvasRenderingContext2D} */ (this.small.getContext('2d')).putImageData(this.picture, 0, 0);
    this.canvas.imageSmoothingEnabled = false;
    this.canvas.drawImage(this.small, 0, 0, this.screen.width, this.screen.height);
  }

  stop() {
    this.stopped = true;
    this.context.close();
  }
}

/** @type {Promise<Format> | null} */
let formatReady = null;
/** @type {{player: Player, id: number} | null} */
let playing = null;

/** @param {Promise<Format>} format the disc's numbers, from the core */
export function startPlayer(format) {
  formatReady = format;
}

/**
 * Plays `items`, shown as `label`.
 * @param {PreviewItem[]} items
 * @param {string} label
 */
async function play(items, label) {
  stopPreview();
  if (!formatReady) return;
  const format = await formatReady;
  const player = new Player(format);
  const text = element('preview-text');
  const request = ask('preview', { items, settings: settings() }, {
    // Before its first frames a track's loudness is measured: that is said, not "Playing".
    onProgress: (progress) => {
      if (progress.step && progress.step.phase === 'loudness') {
        text.textContent = `Measuring the loudness of ${progress.making}: ${Math.floor(100 * progress.step.share)}%`;
      }
    },
    onFrames: (said) => {
      if (said.pregap) player.silence(said.pregap);
      else if (said.frames) {
        player.add(said.frames);
        if (text.textContent !== `Playing ${said.track}`) text.textContent = `Playing ${said.track}`;
      }
    },
  });
  playing = { player, id: request.id };
  /** @type {HTMLButtonElement} */ (element('preview-stop')).disabled = false;
  text.textContent = `Preparing ${label}…`;
  const rate = format.frames_per_second;
  const feed = setInterval(() => {
    if (player.stopped) return clearInterval(feed);
    const wanted = Math.ceil(SECONDS_AHEAD * rate - player.ahead());
    if (wanted > 0) tell({ op: 'preview-credit', preview: request.id, credit: wanted });
  }, FEED_EVERY_MS);
  try {
    await request.done;
  } catch (error) {
    await showFailure(error);
  } finally {
    clearInterval(feed);
  }
}

export function stopPreview() {
  if (!playing) return;
  tell({ op: 'preview-stop', preview: playing.id });
  playing.player.stop();
  playing = null;
  /** @type {HTMLButtonElement} */ (element('preview-stop')).disabled = true;
}

/**
 * Plays the planned tracks of the items `indexes`, a pregap between them
 * when the settings ask for one.
 * @param {number[]} indexes
 */
export function previewItems(indexes) {
  /** @type {PreviewItem[]} */
  const chosen = [];
  const sources = sourcesOfPlan();
  let k = 0;
  page.items.forEach((_, i) => {
    const track = page.planned && page.planned.tracks[i];
    if (!track || track.dropped) return;
    if (indexes.includes(i)) {
      if (chosen.length && settings().pregap) chosen.push({ kind: 'pregap' });
      chosen.push(sources[k]);
    }
    ++k;
  });
  if (chosen.length) play(chosen, indexes.length === 1 ? page.items[indexes[0]].name : 'the disc');
}

/** @param {File} file a track file */
export function previewTrackFile(file) {
  play([{ kind: 'bin', name: file.name, file }], file.name);
}

/**
 * Plays the disc in a picked folder: its tracks as its cue sheet lists
 * them, or its run of tracks.
 * @param {Entry[]} entries
 */
export function previewFolder(entries) {
  if (!entries.length) return;
  const name = entries[0].path.split('/')[0];
  play([{ kind: 'folder', name, entries }], name);
}
