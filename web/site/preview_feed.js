// Plays tracks as the player shows them: each frame's levels and audio
// bytes sent to the page as they are taken from the track's bytes, paced
// by the page, which asks for more as it plays.

import * as core from './core.js';
import { refuse, Refusal } from './failures.js';
import { mount } from './mounts.js';
import { trackOf } from './tracks.js';
import { Waiter } from './waiting.js';

/** @typedef {import('./protocol.js').PreviewItem} PreviewItem */
/** @typedef {import('./protocol.js').PreviewFrame} PreviewFrame */
/** @typedef {import('./protocol.js').Settings} Settings */
/** @typedef {import('./protocol.js').Operations['preview']} Preview */

// Frames of a track file read at a time.
const FILE_BATCH = 64;

/** The pace of one preview: the frames the page may take, and its stop. */
class Pacing {
  constructor() {
    this.credit = 0;
    this.stopped = false;
    this.waiter = new Waiter();
  }

  /** @param {number} frames */
  give(frames) {
    this.credit += frames;
    this.waiter.wake();
  }

  stop() {
    this.stopped = true;
    this.waiter.wake();
  }

  /**
   * Waits until `frames` may be sent; false once the preview is stopped.
   * @param {number} frames
   */
  async take(frames) {
    await this.waiter.until(() => this.credit > 0 || this.stopped);
    if (this.stopped) return false;
    this.credit -= frames;
    return true;
  }
}

/** @type {Map<number, Pacing>} the previews playing, by request */
const previews = new Map();

/**
 * What the page says of preview `id`: more frames it may send, or its end.
 * @param {number} id
 * @param {{credit?: number, stop?: boolean}} said
 */
export function pacePreview(id, { credit, stop }) {
  const pacing = previews.get(id);
  if (!pacing) return;
  if (stop) pacing.stop();
  else if (credit) pacing.give(credit);
}

/**
 * The bytes of a track file, read a batch of frames at a time.
 * @param {File} file
 */
async function* fileBytes(file) {
  const step = FILE_BATCH * core.format().frame_bytes;
  for (let at = 0; at < file.size; at += step) yield new Uint8Array(await file.slice(at, at + step).arrayBuffer());
}

/**
 * The frames of a track's pieces, in whole frames (a frame may lie across
 * two pieces), up to its closing run: each batch of them as the pieces
 * give them.
 * @param {AsyncIterable<Uint8Array>} pieces
 * @param {string} name the track's, for its faults
 * @returns {AsyncGenerator<PreviewFrame[]>}
 */
async function* framesOf(pieces, name) {
  const { frame_bytes, picture_bytes, audio_bytes_per_frame, header_marker } = core.format();
  const levels = new core.CoreBuffer(picture_bytes);
  const audio = new core.CoreBuffer(audio_bytes_per_frame);
  const frame = new core.CoreBuffer(frame_bytes);
  let number = 0;
  let carry = new Uint8Array(0);
  try {
    for await (const lent of pieces) {
      const piece = new Uint8Array(carry.length + lent.length);
      piece.set(carry);
      piece.set(lent, carry.length);
      let at = 0;
      /** @type {PreviewFrame[]} */
      const batch = [];
      for (; at + frame_bytes <= piece.length; at += frame_bytes) {
        const bytes = piece.subarray(at, at + frame_bytes);
        // The closing run is no frame: a track's frames end where it starts.
        if (bytes[0] !== header_marker) break;
        frame.view().set(bytes);
        if (core.readFrame(frame, number, levels, audio) !== 0) refuse('Track not playable!', `${name}: ${core.result().prompt}.`);
        batch.push({ levels: levels.view().slice(), audio: audio.view().slice() });
        ++number;
      }
      carry = piece.slice(at);
      if (batch.length) yield batch;
    }
  } finally {
    levels.free();
    audio.free();
    frame.free();
  }
}

/**
 * The items a preview plays, a disc's folder as its tracks with their
 * pregaps, as the core finds them.
 * @param {PreviewItem[]} items
 * @param {Settings} settings
 * @returns {PreviewItem[]}
 */
function itemsToPlay(items, settings) {
  return items.flatMap((item) => {
    if (item.kind !== 'folder') return [item];
    const mounted = mount(item.entries);
    try {
      const disc = core.discTracks(mounted.path, settings.pregap);
      if (!disc.ok) throw new Refusal(disc);
      if (!disc.tracks.length) refuse('BIN file not found!', `${item.name} holds no track files to play.`);
      return disc.tracks.flatMap((/** @type {{name: string, pregap: boolean}} */ track) => {
        const entry = item.entries.find((e) => e.path === `${item.name}/${track.name}`);
        if (!entry) return [];
        /** @type {PreviewItem[]} */
        const played = [{ kind: 'bin', name: track.name, file: entry.file }];
        return track.pregap ? [{ kind: 'pregap' }, ...played] : played;
      });
    } finally {
      mounted.unmount();
    }
  });
}

/**
 * Plays `items` for the page, frames as it asks for them.
 * @param {Preview['fields'] & {id: number}} request
 * @param {(progress: Preview['progress']) => void} report
 * @returns {Promise<Preview['answer']>}
 */
export async function preview({ id, items, settings }, report) {
  const pacing = new Pacing();
  previews.set(id, pacing);
  try {
    for (const item of itemsToPlay(items, settings)) {
      if (pacing.stopped) break;
      if (item.kind === 'pregap') {
        postMessage({ id, pregap: core.format().pregap_seconds });
        continue;
      }
      if (item.kind === 'folder') continue;
      const onProgress = (/** @type {import('./protocol.js').TrackProgress} */ step) => report({ making: item.name, step });
      const pieces = item.kind === 'bin' ? fileBytes(item.file) : trackOf(item, settings, { keep: true, onProgress });
      for await (const frames of framesOf(pieces, item.name)) {
        if (!(await pacing.take(frames.length))) break;
        postMessage({ id, frames, track: item.name });
      }
      report({ played: item.name });
    }
    return { stopped: pacing.stopped };
  } finally {
    previews.delete(id);
  }
}
