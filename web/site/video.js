// Videos read in the worker: the MP4 family (MP4, MOV, M4V), indexed by
// mp4index and decoded by the browser's own decoders through WebCodecs.
// The pictures are taken at exact multiples of a frame's time of media
// time: frame k of a part from START shows what the video shows at START +
// k / the frames a second.

import { readIndex, samplesOf, VideoError } from './mp4index.js';
import { DataStream, Endianness } from './vendor/mp4box/mp4box.all.mjs';

export { VideoError };

/** @typedef {import('./mp4index.js').Track} Track */
/** @typedef {() => Promise<unknown>} Hold */

/**
 * The codec's own description of a track, as WebCodecs wants it: the body
 * of its configuration box.
 * @param {Track} track
 * @returns {Uint8Array | undefined}
 */
function description(track) {
  const { entry } = track;
  const box = entry.avcC || entry.hvcC || entry.vpcC || entry.av1C;
  if (box) {
    const stream = new DataStream(undefined, 0, Endianness.BIG_ENDIAN);
    box.write(stream);
    return new Uint8Array(stream.buffer, 8);
  }
  const esds = entry.esds;
  if (esds && esds.esd) {
    const decoderConfig = esds.esd.descs && esds.esd.descs[0];
    const specific = decoderConfig && decoderConfig.descs && decoderConfig.descs[0];
    if (specific && specific.data) return new Uint8Array(specific.data);
  }
  return undefined;
}

// The index of a file, read once for each File the worker is handed.
/** @type {WeakMap<Blob, ReturnType<typeof readIndex>>} */
const indexes = new WeakMap();
/** @param {Blob} file */
function indexOf(file) {
  let index = indexes.get(file);
  if (!index) {
    index = readIndex(file);
    indexes.set(file, index);
    // A read that failed is made again when asked again; the failure is told to whoever asked.
    index.catch(() => indexes.delete(file));
  }
  return index;
}

/**
 * Hands the samples of `track` from sample `first` on to
 * `onSamples(batch)` ({index, data} each), waiting on `drain()` after each
 * read of the file, so that no more than one read's samples wait at a
 * time, until `isDone()`.
 * @param {Blob} file
 * @param {Track} track
 * @param {number} first
 * @param {(batch: {index: number, data: Uint8Array}[]) => void} onSamples
 * @param {() => Promise<void>} drain
 * @param {() => boolean} [isDone]
 */
async function demux(file, track, first, onSamples, drain, isDone = () => false) {
  for await (const batch of samplesOf(file, track, first)) {
    onSamples(batch);
    await drain();
    if (isDone()) break;
  }
  await drain();
}

/**
 * What a video holds, or a VideoError.
 * @param {Blob} file
 */
export async function probe(file) {
  const { seconds, tracks } = await indexOf(file);
  const video = tracks.find((track) => track.kind === 'video' && track.samples.count);
  const audio = tracks.find((track) => track.kind === 'audio' && track.samples.count);
  if (!video) throw new VideoError('it holds no video track');
  const config = videoConfig(video);
  const support = await VideoDecoder.isConfigSupported(config).catch(() => ({ supported: false }));
  if (!support.supported) throw new VideoError(`this browser cannot decode its video (${video.codec})`);
  let audioSupported = false;
  if (audio) {
    const support = await AudioDecoder.isConfigSupported(audioConfig(audio)).catch(() => ({ supported: false }));
    audioSupported = Boolean(support.supported);
  }
  return {
    seconds,
    width: video.width,
    height: video.height,
    codec: video.codec,
    audio: audio ? { codec: audio.codec, supported: audioSupported } : null,
  };
}

/**
 * @param {Track} track
 * @returns {VideoDecoderConfig}
 */
function videoConfig(track) {
  return {
    codec: track.codec.startsWith('vp08') ? 'vp8' : track.codec,
    codedWidth: track.width,
    codedHeight: track.height,
    description: description(track),
    optimizeForLatency: false,
  };
}

/**
 * @param {Track} track
 * @returns {AudioDecoderConfig}
 */
function audioConfig(track) {
  return {
    codec: track.codec === 'mp4a' ? 'mp4a.40.2' : track.codec,
    sampleRate: track.sampleRate || 0,
    numberOfChannels: track.channels || 0,
    description: description(track),
  };
}

/**
 * The chunks a decoder is to decode, handed to it a few at a time: a
 * decoder given a whole read's chunks at once decodes them all ahead,
 * each picture or piece of sound waiting in memory for the worker to
 * take it. `feed()` hands over the chunks waiting, waiting itself on the
 * decoder's queue and, before each chunk, on `hold()` when given, until
 * `failed()` says the decoder has failed.
 */
class Feeder {
  /**
   * @param {VideoDecoder | AudioDecoder} decoder
   * @param {number} most chunks in the decoder's queue
   * @param {Hold | null} hold
   * @param {() => boolean} failed
   */
  constructor(decoder, most, hold, failed) {
    this.decoder = decoder;
    this.most = most;
    this.hold = hold;
    this.failed = failed;
    /** @type {(EncodedVideoChunk | EncodedAudioChunk | null)[]} */
    this.waiting = [];
  }
  /** @param {EncodedVideoChunk | EncodedAudioChunk} chunk */
  add(chunk) {
    this.waiting.push(chunk);
  }
  async feed() {
    let fed = 0;
    for (; fed < this.waiting.length && !this.failed(); ++fed) {
      if (this.hold) await this.hold();
      while (this.decoder.decodeQueueSize >= this.most && !this.failed()) {
        // The decoder says when it takes the next chunk; a decoder that
        // fails says nothing more, so the wait is looked at again.
        await new Promise((resolve) => {
          this.decoder.addEventListener('dequeue', resolve, { once: true });
          setTimeout(resolve, 50);
        });
      }
      if (this.failed() || this.decoder.state !== 'configured') break;
      /** @type {(chunk: EncodedVideoChunk | EncodedAudioChunk) => void} */ (this.decoder.decode.bind(this.decoder))(/** @type {EncodedVideoChunk | EncodedAudioChunk} */ (this.waiting[fed]));
      this.waiting[fed] = null;
    }
    this.waiting = this.waiting.slice(fed).filter(Boolean);
    if (this.failed()) this.waiting = [];
    if (this.hold) await this.hold();
  }
}

/**
 * Sample `j` of `track` (its bytes `data`) as a chunk for a decoder, its
 * time counted from the track's media start.
 * @template {EncodedVideoChunk | EncodedAudioChunk} C
 * @param {new (init: EncodedVideoChunkInit & EncodedAudioChunkInit) => C} Chunk
 * @param {Track} track
 * @param {number} j
 * @param {Uint8Array} data
 * @returns {C}
 */
function chunkOf(Chunk, track, j, data) {
  const { samples, timescale, origin } = track;
  return new Chunk({
    type: samples.sync[j] ? 'key' : 'delta',
    timestamp: Math.round((1e6 * samples.cts[j]) / timescale - origin * 1e6),
    duration: Math.round((1e6 * samples.duration[j]) / timescale),
    data,
  });
}

/**
 * The time of sample `j` of `track`, in seconds of media time.
 * @param {Track} track
 * @param {number} j
 */
function timeOf(track, j) {
  return track.samples.cts[j] / track.timescale - track.origin;
}

/**
 * Decodes the sound of `file` from `start` for `seconds` (or to its end),
 * handing `onSound(audioData, firstMoment, moments)` the part of each piece
 * that lies within, where firstMoment skips what lies before `start`.
 * Resolves false when the file has no sound this browser decodes. Between
 * reads of the file it waits on `hold()`, when given, so that the sound is
 * not decoded far ahead of its use.
 */
/**
 * @param {Blob} file
 * @param {number} start
 * @param {number | null} seconds
 * @param {(data: AudioData, first: number, moments: number) => void} onSound
 * @param {Hold | null} [hold]
 */
export async function decodeSound(file, start, seconds, onSound, hold = null) {
  const track = (await indexOf(file)).tracks.find((t) => t.kind === 'audio' && t.samples.count);
  if (!track) return false;
  const end = seconds == null ? Infinity : start + seconds;
  /** @type {Error | null} */
  let failure = null;
  const decoder = new AudioDecoder({
    output: (data) => {
      const rate = data.sampleRate;
      const begins = data.timestamp / 1e6;
      const first = Math.max(0, Math.round((start - begins) * rate));
      const last = Math.min(data.numberOfFrames, Math.round((end - begins) * rate));
      if (last > first) onSound(data, first, last - first);
      data.close();
    },
    error: (error) => {
      failure = error;
    },
  });
  decoder.configure(audioConfig(track));
  const feeder = new Feeder(decoder, 16, hold, () => failure !== null);
  // A second of sound either side of the part is decoded, for the
  // resampler's sake; every piece of sound starts a decoder afresh.
  let first = 0;
  const { samples } = track;
  while (first < samples.count && timeOf(track, first) + samples.duration[first] / track.timescale < start - 1) ++first;
  let past = false;
  await demux(file, track, first, (batch) => {
    for (const { index, data } of batch) {
      if (timeOf(track, index) > end + 1) {
        past = true;
        break;
      }
      feeder.add(chunkOf(EncodedAudioChunk, track, index, data));
    }
  }, () => feeder.feed(), () => past || failure !== null);
  if (decoder.state === 'configured') await decoder.flush().catch((error) => { failure = failure || error; });
  if (decoder.state !== 'closed') decoder.close();
  if (failure) throw new VideoError(`its sound cannot be decoded: ${/** @type {Error} */ (failure).message}`);
  return true;
}

/**
 * Decodes the pictures of `file` for `frames` frames from `start`, at
 * `framesPerSecond`, handing `onPicture(videoFrame, count)` each picture
 * with the number of frames it stands for (one, or more where the video
 * has fewer pictures than frames). Returns the frames handed over: fewer
 * when the video ends first. Between reads of the file it waits on
 * `hold()`, when given.
 */
/**
 * @param {Blob} file
 * @param {number} start
 * @param {number} frames
 * @param {number} framesPerSecond
 * @param {(frame: VideoFrame, count: number) => void} onPicture
 * @param {Hold | null} [hold]
 */
export async function decodePictures(file, start, frames, framesPerSecond, onPicture, hold = null) {
  const track = (await indexOf(file)).tracks.find((t) => t.kind === 'video' && t.samples.count);
  if (!track) throw new VideoError('it holds no video track');
  // What the decoder's own calls leave: its failure, and the picture
  // decoded last, which shows until the next one's time.
  /** @type {{failure: Error | null, previous: VideoFrame | null}} */
  const decoded = { failure: null, previous: null };
  let next = 0; // the frame whose picture is looked for
  /**
   * `picture` shows from its timestamp to `until`: the frames whose time falls before.
   * @param {VideoFrame} picture
   * @param {number} until
   */
  const showUntil = (picture, until) => {
    let count = 0;
    while (next + count < frames && start + (next + count) / framesPerSecond < until - 1e-6) ++count;
    if (count > 0) onPicture(picture, count);
    next += count;
  };
  const decoder = new VideoDecoder({
    output: (frame) => {
      if (next >= frames) {
        frame.close();
        return;
      }
      const begins = frame.timestamp / 1e6;
      // A first picture that starts late stands for the frames before it too.
      showUntil(decoded.previous || frame, begins);
      if (decoded.previous) decoded.previous.close();
      decoded.previous = frame;
    },
    error: (error) => {
      decoded.failure = error;
    },
  });
  decoder.configure(videoConfig(track));
  // Decoding starts at the last key frame, in decode order, at or before
  // the part's start: the samples before it are not read at all.
  const { samples } = track;
  let first = 0;
  for (let j = 0; j < samples.count && timeOf(track, j) <= start + 1e-6; ++j) if (samples.sync[j]) first = j;
  const feeder = new Feeder(decoder, 4, hold, () => decoded.failure !== null);
  await demux(file, track, first, (batch) => {
    for (const { index, data } of batch) feeder.add(chunkOf(EncodedVideoChunk, track, index, data));
  }, () => feeder.feed(), () => next >= frames || decoded.failure !== null);
  if (decoder.state === 'configured') await decoder.flush().catch((error) => { decoded.failure = decoded.failure || error; });
  const { failure, previous } = decoded;
  if (failure) {
    if (previous) previous.close();
    if (decoder.state !== 'closed') decoder.close();
    throw new VideoError(`its pictures cannot be decoded: ${failure.message}`);
  }
  if (previous) {
    // The last picture shows for its own duration.
    showUntil(previous, previous.timestamp / 1e6 + (previous.duration ? previous.duration / 1e6 : 1 / framesPerSecond));
    previous.close();
  }
  if (decoder.state !== 'closed') decoder.close();
  return next;
}
