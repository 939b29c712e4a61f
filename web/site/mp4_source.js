// A video of the MP4 family (MP4, MOV, M4V) opened through the page's own
// index (mp4index.js): its streams as video.js takes them, each sample
// read in windows of the file only as it is decoded. Kept beside
// mediabunny for these files: with it a full disc's write took the page's
// process 120 MB higher.

import { readIndex, samplesOf } from './mp4index.js';
import { DataStream, Endianness } from './vendor/mp4box/mp4box.all.mjs';
import { DAMAGED, VideoError } from './video_errors.js';

/** @typedef {import('./mp4index.js').Track} Track */
/** @typedef {import('./video.js').Opened} Opened */
/** @typedef {import('./video.js').Stream} Stream */

/** What a file of the family may start with, as its first box. */
const FIRST_BOXES = ['ftyp', 'moov', 'mdat', 'free', 'wide', 'skip'];

/**
 * Whether `head`, a file's first bytes, starts a file of the MP4 family.
 * @param {Uint8Array} head
 */
export function isMp4(head) {
  return head.length >= 8 && FIRST_BOXES.includes(String.fromCharCode(...head.subarray(4, 8)));
}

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

/**
 * The time of sample `j` of `track`, in a player's seconds of the file.
 * @param {Track} track
 * @param {number} j
 */
function timeOf(track, j) {
  return track.samples.cts[j] / track.timescale - track.origin;
}

/**
 * Sample `j` of `track` (its bytes `data`) as a chunk for a decoder.
 * @template {EncodedVideoChunk | EncodedAudioChunk} C
 * @param {new (init: EncodedVideoChunkInit & EncodedAudioChunkInit) => C} Chunk
 * @param {Track} track
 * @param {number} j
 * @param {Uint8Array} data
 * @returns {C}
 */
function chunkOf(Chunk, track, j, data) {
  const { samples, timescale } = track;
  return new Chunk({
    type: samples.sync[j] ? 'key' : 'delta',
    timestamp: Math.round(1e6 * timeOf(track, j)),
    duration: Math.round((1e6 * samples.duration[j]) / timescale),
    data,
  });
}

/**
 * The chunks of `track` from sample `first` on, in decode order.
 * @template {EncodedVideoChunk | EncodedAudioChunk} C
 * @param {Blob} file
 * @param {Track} track
 * @param {number} first
 * @param {new (init: EncodedVideoChunkInit & EncodedAudioChunkInit) => C} Chunk
 * @returns {AsyncGenerator<C>}
 */
async function* chunks(file, track, first, Chunk) {
  for await (const batch of samplesOf(file, track, first)) {
    for (const { index, data } of batch) yield chunkOf(Chunk, track, index, data);
  }
}

/**
 * The last sample a decoder may start at that shows at or before `time`.
 * @param {Track} track
 * @param {number} time
 */
function keyBefore(track, time) {
  const { samples } = track;
  let key = 0;
  for (let j = 0; j < samples.count && timeOf(track, j) <= time + 1e-6; ++j) if (samples.sync[j]) key = j;
  return key;
}

/**
 * The first and last times of `track`'s samples.
 * @param {Track} track
 */
function spanOf(track) {
  const { samples, timescale } = track;
  let first = Infinity;
  let end = -Infinity;
  for (let j = 0; j < samples.count; ++j) {
    first = Math.min(first, timeOf(track, j));
    end = Math.max(end, timeOf(track, j) + samples.duration[j] / timescale);
  }
  return { first, end };
}

/**
 * The stream of a file's sound track, of the span `sound`; null for none.
 * @param {Blob} file
 * @param {Track | undefined} audio its track in the index
 * @param {{first: number, end: number} | null} sound
 * @returns {Stream | null}
 */
function audioStreamOf(file, audio, sound) {
  if (!audio || !sound) return null;
  return {
    codec: audio.codec,
    config: {
      codec: audio.codec === 'mp4a' ? 'mp4a.40.2' : audio.codec,
      sampleRate: audio.sampleRate || 0,
      numberOfChannels: audio.channels || 0,
      description: description(audio),
    },
    first: sound.first,
    end: sound.end,
    pixel: { num: 1, den: 1 },
    turns: 0,
    chunksFrom: (time) => {
      let first = 0;
      const { samples } = audio;
      while (first < samples.count && timeOf(audio, first) + samples.duration[first] / audio.timescale < time) ++first;
      return chunks(file, audio, first, EncodedAudioChunk);
    },
    async *timesFrom() {},
    async *keysFrom() {},
  };
}

/**
 * Opens a file of the MP4 family: a VideoError when it holds no pictures.
 * @param {Blob} file
 * @returns {Promise<Opened>}
 */
export async function openMp4(file) {
  const { seconds, tracks } = await readIndex(file);
  const video = tracks.find((track) => track.kind === 'video' && track.samples.count);
  const audio = tracks.find((track) => track.kind === 'audio' && track.samples.count);
  const sound = audio ? spanOf(audio) : null;
  if (!video) {
    // A file of sound alone is a video's sound of another file.
    const audioStream = audioStreamOf(file, audio, sound);
    return audioStream ? { noPictures: true, audio: audioStream, seconds, dispose() {} } : { noPictures: tracks.length > 0 };
  }
  const pictures = spanOf(video);
  if (!Number.isFinite(pictures.first)) throw new VideoError(DAMAGED);
  /** @type {Stream} */
  const videoStream = {
    codec: video.codec,
    config: {
      codec: video.codec.startsWith('vp08') ? 'vp8' : video.codec,
      codedWidth: video.width,
      codedHeight: video.height,
      description: description(video),
      optimizeForLatency: false,
    },
    first: pictures.first,
    end: pictures.end,
    pixel: { num: video.pixelWidth, den: video.pixelHeight },
    turns: video.turns,
    chunksFrom: (time) => chunks(file, video, keyBefore(video, time), EncodedVideoChunk),
    async *timesFrom(time) {
      for (let j = keyBefore(video, time); j < video.samples.count; ++j) yield timeOf(video, j);
    },
    async *keysFrom(time, until) {
      for (let j = keyBefore(video, time); j < video.samples.count; ++j) {
        if (!video.samples.sync[j]) continue;
        if (timeOf(video, j) > until) break;
        yield timeOf(video, j);
      }
    },
  };
  const audioStream = audioStreamOf(file, audio, sound);
  return { video: videoStream, audio: audioStream, seconds, dispose() {} };
}
