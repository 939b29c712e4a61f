// The disc's tracks and the writing of a disc. A track's bytes come a
// batch at a time, each piece lent: a view of the core's memory that holds
// its bytes until the next piece is asked for or the core is called again
// (its memory may move when it grows), so that whoever keeps one, or
// waits on anything with it, copies it first.

import * as core from './core.js';
import { PartlyWritten } from './failures.js';
import { filesTrack } from './files_track.js';
import { FolderTarget, ZipTarget } from './targets.js';
import { videoTrack } from './video_track.js';

/** @typedef {import('./protocol.js').Source} Source */
/** @typedef {import('./protocol.js').Settings} Settings */
/** @typedef {import('./protocol.js').WriteProgress} WriteProgress */
/** @typedef {import('./protocol.js').TrackProgress} TrackProgress */
/** @typedef {import('./protocol.js').Operations['write']} Write */

/**
 * The bytes of a track.
 * @param {Source} source
 * @param {Settings} settings
 * @param {{keep?: boolean, onProgress?: (progress: TrackProgress) => void}} [options] for a Files
 *   folder: keep what its background read holds (a preview); for a video: who hears how far it is
 * @returns {AsyncGenerator<Uint8Array>}
 */
export function trackOf(source, settings, options = {}) {
  return source.kind === 'files' ? filesTrack(source, options) : videoTrack(source, settings, options.onProgress);
}

/**
 * `pieces`, each told to `onBytes` as it passes.
 * @param {AsyncIterable<Uint8Array>} pieces
 * @param {(length: number) => void} onBytes
 */
async function* counted(pieces, onBytes) {
  for await (const piece of pieces) {
    onBytes(piece.length);
    yield piece;
  }
}

/**
 * Writes the disc: each source as the next track after the tracks present,
 * then the cue sheet, then the filler, as Finalize Disc writes them.
 * @param {Write['fields']} request
 * @param {(progress: WriteProgress) => void} report
 * @returns {Promise<Write['answer']>}
 */
export async function writeDisc(request, report) {
  const { tracks, settings, present = { tracks: 0, kilobytes: 0 } } = request;
  const target = request.target.kind === 'folder' ? new FolderTarget(request.target.folder) : new ZipTarget(request.target.port);
  const frameBytes = core.format().frame_bytes;
  const total = tracks.reduce((sum, track) => sum + track.frames, 0);
  let done = 0;
  let kilobytes = present.kilobytes;
  /** @type {string[]} */
  const names = [];
  const files = present.tracks + tracks.length + 1;
  const fillerName = core.trackName(files - 1);
  /** @type {string[]} what the user is told of how the tracks were made */
  const notes = [];
  try {
    for (let i = 0; i < tracks.length; ++i) {
      const name = core.trackName(present.tracks + i);
      const source = tracks[i];
      let bytes = 0;
      /** @param {TrackProgress} step */
      const tell = (step) => report({ track: i, tracks: tracks.length, name, source: source.name, step,
        done: (done + Math.min(source.frames, bytes / frameBytes)) / Math.max(total, 1) });
      const onProgress = (/** @type {TrackProgress} */ step) => {
        if (step.phase === 'held back') notes.push(`${name} from ${source.name}: its sound reaches ${(step.reaches || 0).toFixed(1)} LUFS, not ${step.target}, as its peaks leave no room (razi disc limits them, this page does not)`);
        tell(step);
      };
      const pieces = counted(trackOf(source, settings, { onProgress }), (length) => {
        bytes += length;
        tell({ phase: 'writing', share: Math.min(1, bytes / frameBytes / Math.max(source.frames, 1)) });
      });
      const written = target.track(name, pieces);
      // The cue sheet and the filler are opened once the first track is.
      if (i === 0) target.prepare([core.format().cue_sheet, fillerName]);
      await written;
      done += tracks[i].frames;
      kilobytes += core.countedKilobytes(bytes);
      names.push(name);
    }
    await target.sheet(core.cueSheet(files, settings.pregap));
    await target.filler(fillerName, core.fillerLength(kilobytes));
    await target.finish();
    report({ done: 1, finished: true });
    return { names, filler: fillerName, kilobytes, notes };
  } catch (error) {
    await target.abandon(error instanceof Error ? error.message : String(error));
    // Whole tracks named in a folder stay there, as razi disc leaves them.
    const kept = target instanceof FolderTarget ? target.namedTracks : [];
    if (kept.length) throw new PartlyWritten(error, kept.map((name) => ({ name, source: tracks[names.indexOf(name)]?.name || name })), request.target.kind === 'folder' ? request.target.folder.name : '');
    throw error;
  }
}
