// Videos read in the worker: demuxed by mediabunny, which reads MP4, MOV,
// WebM, Matroska, Ogg, MPEG-TS and more from a File a part at a time,
// keeping only their indexes, and decoded by the browser's own decoders
// (WebCodecs). Times are a player's: 0:00 where the file's first stream
// starts, each stream at its own start time (and edit list), so that
// sound and pictures keep the step a player keeps.

import { dropFailure } from './failures.js';
import { ALL_FORMATS, AudioSampleSink, BlobSource, EncodedPacketSink, Input, VideoSampleSink } from './vendor/mediabunny/mediabunny.min.mjs';

/** @typedef {import('./vendor/mediabunny/mediabunny.min.mjs').InputVideoTrack} InputVideoTrack */
/** @typedef {import('./vendor/mediabunny/mediabunny.min.mjs').InputAudioTrack} InputAudioTrack */
/** @typedef {import('./vendor/mediabunny/mediabunny.min.mjs').VideoSample} VideoSample */
/** @typedef {import('./vendor/mediabunny/mediabunny.min.mjs').AudioSample} AudioSample */

/** A video the page cannot use: its message says why, and what to do. */
export class VideoError extends Error {}

const READ_BY_RAZI = 'make the disc from it with razi disc on a computer, which reads every file ffmpeg reads';
const NOT_A_VIDEO = `it is not a video file this page can read (MP4, MOV, M4V, WebM, Matroska, Ogg or MPEG-TS): ${READ_BY_RAZI}`;
const DAMAGED = `its index cannot be read: the file is damaged or cut short. Play it in a player to see; copy it again, or ${READ_BY_RAZI}`;

// The codecs' names as people know them, by mediabunny's names.
/** @type {Record<string, string>} */
const CODEC_NAMES = { avc: 'H.264', hevc: 'HEVC (H.265)', vp8: 'VP8', vp9: 'VP9', av1: 'AV1', aac: 'AAC', opus: 'Opus',
  mp3: 'MP3', vorbis: 'Vorbis', flac: 'FLAC', ac3: 'AC-3', eac3: 'E-AC-3' };

/** @param {string | null} codec */
function codecName(codec) {
  return codec ? CODEC_NAMES[codec] || codec : 'an unknown codec';
}

/**
 * What to do with a video whose pictures this browser cannot decode.
 * @param {string | null} codec
 */
function otherWay(codec) {
  const browsers = codec === 'hevc' ? ' or open this page in a browser that decodes HEVC (Safari, or Chrome and Edge on Windows and macOS)' : '';
  return `this browser cannot decode its pictures (${codecName(codec)}): make the disc from it with razi disc on a computer${browsers}`;
}

/**
 * A video opened: its tracks, and where a player's 0:00 lies in its own
 * times (`origin`, seconds). Close it with dispose().
 * @typedef {object} OpenedVideo
 * @property {Input} input
 * @property {InputVideoTrack} video
 * @property {InputAudioTrack | null} audio  null: none this browser decodes
 * @property {number} origin
 * @property {() => void} dispose
 */

/**
 * `promise`, its failure a VideoError: a file that makes the demuxer fail
 * is damaged, whatever it says of itself.
 * @template T
 * @param {Promise<T>} promise
 * @returns {Promise<T>}
 */
async function readable(promise) {
  try {
    return await promise;
  } catch (error) {
    if (error instanceof VideoError) throw error;
    throw new VideoError(DAMAGED);
  }
}

/**
 * Opens `file`: a VideoError when it is no video, or none this browser
 * decodes the pictures of.
 * @param {Blob} file
 * @returns {Promise<OpenedVideo>}
 */
export async function openVideo(file) {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    if (!(await dropFailure(input.canRead(), 'a failure is no'))) throw new VideoError(NOT_A_VIDEO);
    const video = await readable(input.getPrimaryVideoTrack());
    // A file of no streams at all lost its index: a download cut short, as a rule.
    if (!video && !(await readable(input.getTracks())).length) throw new VideoError(DAMAGED);
    if (!video) throw new VideoError('it holds no pictures: add a video, or put this sound under pictures with razi disc --audio on a computer');
    if (!(await dropFailure(video.canDecode(), 'a failure is no'))) throw new VideoError(otherWay((await dropFailure(video.getCodec(), 'a failure is no')) || null));
    const sound = await readable(input.getPrimaryAudioTrack());
    const audio = sound && (await dropFailure(sound.canDecode(), 'a failure is no')) ? sound : null;
    const tracks = audio ? [video, audio] : [video];
    // A player's 0:00: where the first stream starts, or 0 where an edit
    // list leaves what comes before it out.
    const origin = Math.max(0, await readable(input.getFirstTimestamp(tracks)));
    return { input, video, audio, origin, dispose: () => input.dispose() };
  } catch (error) {
    input.dispose();
    throw error;
  }
}

/**
 * What a video holds, in a player's seconds: its length, where its
 * pictures start and end, and its sound's codec where this browser cannot
 * decode it.
 * @param {Blob} file
 */
export async function probe(file) {
  const opened = await openVideo(file);
  try {
    const { input, video, audio, origin } = opened;
    const seconds = (await readable(input.computeDuration(audio ? [video, audio] : [video]))) - origin;
    const picturesStart = (await readable(video.getFirstTimestamp())) - origin;
    const picturesEnd = (await readable(video.computeDuration())) - origin;
    const sound = await readable(input.getPrimaryAudioTrack());
    const soundCodec = sound && !audio ? codecName((await dropFailure(sound.getCodec(), 'a failure is no')) || null) : null;
    if (!(seconds > 0) || !(picturesEnd > picturesStart)) throw new VideoError(DAMAGED);
    return { seconds, picturesStart, picturesEnd, codec: codecName(await video.getCodec()), silentFor: soundCodec };
  } finally {
    opened.dispose();
  }
}

/**
 * Where a part that starts at `time` (the video's own seconds) really
 * starts: at the first picture shown at or after it, as razi disc starts
 * it, so that its sound starts where its pictures do. Found from the times
 * of the packets near there, read without their bytes: from the key
 * picture before it, in decode order, to a second past it.
 * @param {OpenedVideo} opened
 * @param {number} time
 */
export async function firstPictureAt(opened, time) {
  const sink = new EncodedPacketSink(opened.video);
  const options = { metadataOnly: true };
  const key = await readable(sink.getKeyPacket(time, options));
  let first = Infinity;
  if (key) {
    for await (const packet of sink.packets(key, undefined, options)) {
      if (packet.timestamp >= time - 1e-4) first = Math.min(first, packet.timestamp);
      if (packet.timestamp > time + 1) break;
    }
  }
  return Number.isFinite(first) ? Math.max(time, first) : time;
}

/**
 * The pictures of a video from `from` (its own seconds) on: for each time
 * asked for, in order, the picture a player shows then.
 */
export class PictureFeed {
  /**
   * @param {OpenedVideo} opened
   * @param {number} from
   */
  constructor(opened, from) {
    this.samples = new VideoSampleSink(opened.video).samples(from);
    /** @type {VideoSample | null} the picture shown at the last time asked for */
    this.current = null;
    /** @type {VideoSample | null} the one after it */
    this.next = null;
    this.started = false;
    this.ended = false;
  }

  async pull() {
    const next = await readable(this.samples.next());
    if (next.done) {
      this.ended = true;
      return null;
    }
    return next.value;
  }

  /**
   * The picture shown at `time` (the video's own seconds), and whether it
   * is another than the one before; null once the pictures have ended.
   * @param {number} time
   * @returns {Promise<{picture: VideoSample, changed: boolean} | null>}
   */
  async at(time) {
    if (!this.started) {
      this.started = true;
      // The first picture stands for the times before it, if any.
      this.current = await this.pull();
      this.next = this.current && (await this.pull());
      if (!this.current) return null;
      return this.advance(time, true);
    }
    return this.advance(time, false);
  }

  /**
   * @param {number} time
   * @param {boolean} changed
   */
  async advance(time, changed) {
    while (this.next && this.next.timestamp <= time + 1e-6) {
      this.current?.close();
      this.current = this.next;
      this.next = await this.pull();
      changed = true;
    }
    const current = /** @type {VideoSample} */ (this.current);
    // The last picture shows for its own length.
    if (!this.next && time >= current.timestamp + Math.max(current.duration, 1e-3) - 1e-6) return null;
    return { picture: current, changed };
  }

  close() {
    this.current?.close();
    this.next?.close();
    this.current = this.next = null;
    dropReturn(this.samples);
  }
}

/**
 * The sound of a video from `from` (its own seconds) on, a decoded piece
 * at a time, each as the stretch of moments it holds from `from` on:
 * pieces that begin before it are cut, and a gap before a piece (the
 * sound starts late, or skips) is told as silence.
 */
export class SoundFeed {
  /**
   * @param {OpenedVideo} opened
   * @param {number} from
   */
  constructor(opened, from) {
    this.from = from;
    // A little before, so that the decoder has what comes before the
    // first piece used, as a player's has.
    this.samples = opened.audio ? new AudioSampleSink(opened.audio).samples(Math.max(0, from - 0.5)) : null;
    /** the moments told so far, at the rate of the pieces */
    this.moments = 0;
    this.rate = 0;
    this.ended = !this.samples;
  }

  /**
   * The next piece: its sample (to be closed), the silence before it and
   * the stretch of its moments to use; null at the end.
   * @returns {Promise<{sample: AudioSample, silence: number, first: number, count: number} | null>}
   */
  async next() {
    while (this.samples && !this.ended) {
      const next = await readable(this.samples.next());
      if (next.done) {
        this.ended = true;
        return null;
      }
      const sample = next.value;
      if (!this.rate) this.rate = sample.sampleRate;
      // Where the piece lies, in moments from `from`, against where the
      // sound told so far ends: a gap or an overlap under 5 ms is none,
      // as ffmpeg's resampler keeps a sound in step.
      const at = Math.round((sample.timestamp - this.from) * this.rate);
      const slip = Math.round(0.005 * this.rate);
      let silence = 0;
      let first = 0;
      if (at - this.moments > slip) silence = at - this.moments;
      else if (this.moments - at > slip || at < 0) first = Math.min(sample.numberOfFrames, this.moments - at);
      const count = sample.numberOfFrames - first;
      if (count <= 0) {
        sample.close();
        continue;
      }
      this.moments += silence + count;
      return { sample, silence, first, count };
    }
    return null;
  }

  close() {
    if (this.samples) dropReturn(this.samples);
  }
}

/**
 * Ends an iteration of mediabunny's, which lets go of what it decoded.
 * @param {AsyncGenerator<unknown>} iteration
 */
function dropReturn(iteration) {
  dropFailure(iteration.return(undefined), 'only waited for');
}
