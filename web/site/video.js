// Videos read in the worker: a file of the MP4 family through the page's
// own index (mp4_source.js), any other container through mediabunny
// (mediabunny_source.js), decoded by the browser's own decoders
// (WebCodecs). Times are a player's: 0:00 where the file's first stream
// starts, each stream at its own start time (and edit list), so that sound
// and pictures keep the step a player keeps.

import { avcInterlaced } from './avc_fields.js';
import { dequeued } from './decoder_queue.js';
import { dropFailure } from './failures.js';
import { openMedia } from './mediabunny_source.js';
import { isMp4, openMp4 } from './mp4_source.js';
import { cannotDecode, codecName, DAMAGED, NO_PICTURES, READ_BY_RAZI, VideoError } from './video_errors.js';

export { VideoError };

/**
 * A stream of a file, as its source hands it over: its codec and decoder
 * configuration, its first and last times (the file's own seconds), its
 * samples' shape and turn (pictures), its chunks from the one a decoder
 * starts at for a time, the times of its samples from there (pictures),
 * and for sound no decoder takes, its decoded pieces.
 * @typedef {object} Stream
 * @property {string} codec
 * @property {VideoDecoderConfig | AudioDecoderConfig} config
 * @property {number} first
 * @property {number} end
 * @property {{num: number, den: number}} pixel
 * @property {number} turns
 * @property {(time: number) => AsyncGenerator<EncodedVideoChunk | EncodedAudioChunk>} chunksFrom
 * @property {(time: number) => AsyncGenerator<number>} timesFrom
 * @property {(time: number, until: number) => AsyncGenerator<number>} keysFrom  the times of its key pictures, from the one at or before `time` to `until`
 * @property {(time: number) => AsyncGenerator<SoundPiece>} [samplesFrom]
 */

/**
 * A file opened by its source: its streams and length, or, where it has
 * no pictures, whether it has streams at all, and its sound when it has.
 * @typedef {{video: Stream, audio: Stream | null, seconds: number, dispose: () => void} | {noPictures: boolean, video?: undefined, audio?: Stream, seconds?: number, dispose?: () => void}} Opened
 */

/**
 * A video opened: its streams (`audio` null when this browser decodes no
 * sound of it, `silentFor` then its codec's name), and where a player's
 * 0:00 lies in its own times (`origin`, seconds), and whether its pictures
 * may be interlaced (H.264 that says so).
 * @typedef {{video: Stream, audio: Stream | null, silentFor: string | null, origin: number, seconds: number, interlaced: boolean, dispose: () => void}} OpenedVideo
 */

/**
 * Opens `file`: a VideoError when it is no video, or none this browser
 * decodes the pictures of.
 * @param {Blob} file
 * @returns {Promise<OpenedVideo>}
 */
export async function openVideo(file) {
  const head = new Uint8Array(await file.slice(0, 16).arrayBuffer());
  const opened = isMp4(head) ? await openMp4(file) : await openMedia(file);
  if (!opened.video) {
    if (opened.dispose) opened.dispose();
    throw new VideoError(opened.noPictures ? NO_PICTURES : DAMAGED);
  }
  try {
    const { video, audio } = opened;
    const supported = (/** @type {{supported?: boolean} | undefined} */ (await dropFailure(VideoDecoder.isConfigSupported(/** @type {VideoDecoderConfig} */ (video.config)), 'a failure is no')));
    if (!video.config.codec || !(supported && supported.supported)) throw new VideoError(cannotDecode(video.codec));
    let decodable = null;
    if (audio) {
      const sound = audio.samplesFrom ? { supported: true } : await dropFailure(AudioDecoder.isConfigSupported(/** @type {AudioDecoderConfig} */ (audio.config)), 'a failure is no');
      if (audio.config.codec && sound && sound.supported) decodable = audio;
    }
    const first = Math.min(video.first, decodable ? decodable.first : Infinity);
    // A player's 0:00: where the first stream starts, or 0 where an edit
    // list leaves what comes before it out.
    const origin = Math.max(0, first);
    const interlaced = /^avc/.test(video.codec) && avcInterlaced(/** @type {BufferSource | undefined} */ (/** @type {VideoDecoderConfig} */ (video.config).description)) === true;
    return { video, audio: decodable, silentFor: audio && !decodable ? codecName(audio.codec) : null, origin, seconds: opened.seconds, interlaced, dispose: opened.dispose };
  } catch (error) {
    opened.dispose();
    throw error;
  }
}

/**
 * The sound of `file`, a video's or a file of sound alone, for the track
 * of another video: its sound stream, and a player's 0:00 in its own
 * times. A VideoError when this browser decodes no sound of it.
 * @param {Blob} file
 * @returns {Promise<{audio: Stream, origin: number, dispose: () => void}>}
 */
export async function openSound(file) {
  const head = new Uint8Array(await file.slice(0, 16).arrayBuffer());
  const opened = isMp4(head) ? await openMp4(file) : await openMedia(file);
  const dispose = opened.dispose || (() => {});
  const { audio } = opened;
  try {
    if (!audio) throw new VideoError(opened.video || opened.noPictures ? 'it holds no sound' : DAMAGED);
    const sound = audio.samplesFrom ? { supported: true } : await dropFailure(AudioDecoder.isConfigSupported(/** @type {AudioDecoderConfig} */ (audio.config)), 'a failure is no');
    if (!audio.config.codec || !(sound && sound.supported)) throw new VideoError(`this browser cannot decode its sound (${codecName(audio.codec)})`);
    // A player's 0:00: where its first stream starts.
    const first = opened.video ? Math.min(opened.video.first, audio.first) : audio.first;
    return { audio, origin: Math.max(0, first), dispose };
  } catch (error) {
    dispose();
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
    const { video, audio, origin, silentFor, interlaced } = opened;
    const seconds = Math.max(video.end, audio ? audio.end : 0) - origin;
    const picturesStart = video.first - origin;
    const picturesEnd = video.end - origin;
    if (!(seconds > 0) || !(picturesEnd > picturesStart)) throw new VideoError(DAMAGED);
    return { seconds, picturesStart, picturesEnd, codec: codecName(video.codec), silentFor, interlaced };
  } finally {
    opened.dispose();
  }
}

/**
 * Where a part that starts at `time` (the video's own seconds) really
 * starts: at the first picture shown at or after it, as razi disc starts
 * it, so that its sound starts where its pictures do. Found from the times
 * of the samples near there: from the key picture before it, in decode
 * order, to a second past it.
 * @param {OpenedVideo} opened
 * @param {number} time
 */
export async function firstPictureAt(opened, time) {
  let first = Infinity;
  const times = opened.video.timesFrom(time);
  try {
    for await (const at of times) {
      if (at >= time - 1e-4) first = Math.min(first, at);
      if (at > time + 1) break;
    }
  } finally {
    dropFailure(times.return(undefined), 'only waited for');
  }
  return Number.isFinite(first) ? Math.max(time, first) : time;
}

/**
 * Waits until `decoder` takes fewer than `most` chunks, or `failed()`.
 * @param {VideoDecoder | AudioDecoder} decoder
 * @param {number} most
 * @param {() => boolean} failed
 */
async function room(decoder, most, failed) {
  while (decoder.decodeQueueSize >= most && !failed()) await dequeued(decoder);
}

/**
 * A piece of decoded sound: its time in the video's own seconds, its
 * moments, and its samples, copied out as AudioData copies them.
 * @typedef {object} SoundPiece
 * @property {number} timestamp
 * @property {number} numberOfFrames
 * @property {number} sampleRate
 * @property {number} numberOfChannels
 * @property {(destination: Float32Array, options: AudioDataCopyToOptions) => void} copyTo
 * @property {() => void} close
 */

// Chunks in a sound decoder's queue at most: one handed many decodes them
// all ahead, each piece of sound waiting in memory.
const SOUND_QUEUE = 16;

/** A piece of decoded sound from the browser's decoder. @implements {SoundPiece} */
class DecodedPiece {
  /** @param {AudioData} data */
  constructor(data) {
    this.data = data;
    this.timestamp = data.timestamp / 1e6;
    this.numberOfFrames = data.numberOfFrames;
    this.sampleRate = data.sampleRate;
    this.numberOfChannels = data.numberOfChannels;
  }

  /**
   * @param {Float32Array} destination
   * @param {AudioDataCopyToOptions} options
   */
  copyTo(destination, options) {
    this.data.copyTo(destination, options);
  }

  close() {
    this.data.close();
  }
}

/**
 * @param {AudioData} data
 * @param {number} [late] seconds its time is to be moved on by
 */
function pieceOf(data, late = 0) {
  const piece = new DecodedPiece(data);
  piece.timestamp += late;
  return piece;
}

/**
 * The decoded sound of a video's audio stream from its chunk at or before
 * `from` on, decoded by the browser a few chunks at a time, or as its
 * source decodes it.
 * @param {Stream} audio
 * @param {number} from
 * @returns {AsyncGenerator<SoundPiece>}
 */
async function* decodedSound(audio, from) {
  if (audio.samplesFrom) {
    yield* audio.samplesFrom(from);
    return;
  }
  /** @type {AudioData[]} */
  const decoded = [];
  /** @type {unknown} */
  let failure = null;
  const decoder = new AudioDecoder({ output: (data) => decoded.push(data), error: (error) => { failure = failure || error; } });
  decoder.configure(/** @type {AudioDecoderConfig} */ (audio.config));
  const chunks = audio.chunksFrom(from);
  const failed = () => new VideoError(`its sound cannot be decoded (${/** @type {Error} */ (failure).message}): it may be damaged; ${READ_BY_RAZI}`);
  // A Vorbis decoder gives nothing of the first chunk after it starts (that
  // chunk only primes the overlap of the next), and one that times what it
  // gives from the first chunk's time on (Chromium's) gives each piece the
  // time of the chunk before: where the first piece comes at the first
  // chunk's time, every piece is moved on by the first chunk's length.
  /** @type {number[]} */
  const firstTimes = [];
  /** @type {number | null} */
  let late = /^vorbis$/i.test(audio.config.codec) ? null : 0;
  /** @param {AudioData} data */
  const timed = (data) => {
    if (late === null) late = firstTimes.length > 1 && data.timestamp === firstTimes[0] ? (firstTimes[1] - firstTimes[0]) / 1e6 : 0;
    return pieceOf(data, late);
  };
  try {
    for (;;) {
      while (decoded.length) yield timed(/** @type {AudioData} */ (decoded.shift()));
      if (failure) throw failed();
      const next = await chunks.next();
      if (next.done || !next.value) break;
      const chunk = /** @type {EncodedAudioChunk} */ (next.value);
      if (firstTimes.length < 2) firstTimes.push(chunk.timestamp);
      await room(decoder, SOUND_QUEUE, () => failure !== null);
      if (!failure && decoder.state === 'configured') decoder.decode(chunk);
    }
    if (decoder.state === 'configured') await decoder.flush().catch((error) => { failure = failure || error; });
    while (decoded.length) yield timed(/** @type {AudioData} */ (decoded.shift()));
    if (failure) throw failed();
  } finally {
    for (const data of decoded) data.close();
    if (decoder.state !== 'closed') decoder.close();
    dropFailure(chunks.return(undefined), 'only waited for');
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
   * @param {{audio: Stream | null}} opened a video, or another file's sound
   * @param {number} from
   */
  constructor(opened, from) {
    this.from = from;
    // A little before, so that the decoder has what comes before the
    // first piece used, as a player's has.
    this.samples = opened.audio ? decodedSound(opened.audio, Math.max(0, from - 0.5)) : null;
    /** the moments told so far, at the rate of the pieces */
    this.moments = 0;
    this.rate = 0;
    this.ended = !this.samples;
  }

  /**
   * The next piece: its sample (to be closed), the silence before it and
   * the stretch of its moments to use; null at the end.
   * @returns {Promise<{sample: SoundPiece, silence: number, first: number, count: number} | null>}
   */
  async next() {
    while (this.samples && !this.ended) {
      const next = await this.samples.next();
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
    if (this.samples) dropFailure(this.samples.return(undefined), 'only waited for');
  }
}
