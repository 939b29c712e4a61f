// A video in any container mediabunny reads (WebM, Matroska, Ogg, MPEG-TS
// and more) opened for video.js: its streams, their packets read from the
// file a part at a time, in a player's times of the file (stream start
// times and edit lists applied).

import { dropFailure } from './failures.js';
import { ALL_FORMATS, AudioSampleSink, BlobSource, EncodedPacketSink, Input } from './vendor/mediabunny/mediabunny.min.mjs';
import { DAMAGED, NOT_A_VIDEO, VideoError } from './video_errors.js';

/** @typedef {import('./vendor/mediabunny/mediabunny.min.mjs').InputVideoTrack} InputVideoTrack */
/** @typedef {import('./vendor/mediabunny/mediabunny.min.mjs').InputAudioTrack} InputAudioTrack */
/** @typedef {import('./video.js').Opened} Opened */
/** @typedef {import('./video.js').Stream} Stream */

/**
 * `promise`, its failure a VideoError: a file that makes the demuxer fail
 * is damaged, whatever it says of itself.
 * @template T
 * @param {Promise<T>} promise
 * @returns {Promise<T>}
 */
export async function readable(promise) {
  try {
    return await promise;
  } catch (error) {
    if (error instanceof VideoError) throw error;
    throw new VideoError(DAMAGED);
  }
}

/**
 * The packets of `track` from `first` on, each as `chunk` makes it.
 * @template C
 * @param {EncodedPacketSink} sink
 * @param {import('./vendor/mediabunny/mediabunny.min.mjs').EncodedPacket | null} first
 * @param {(packet: import('./vendor/mediabunny/mediabunny.min.mjs').EncodedPacket) => C} chunk
 * @param {import('./vendor/mediabunny/mediabunny.min.mjs').PacketRetrievalOptions} [options]
 * @returns {AsyncGenerator<C>}
 */
async function* packetsFrom(sink, first, chunk, options) {
  if (!first) return;
  const packets = sink.packets(first, undefined, options);
  try {
    for (;;) {
      const next = await readable(packets.next());
      if (next.done) return;
      yield chunk(next.value);
    }
  } finally {
    dropFailure(packets.return(undefined), 'only waited for');
  }
}

/**
 * @param {InputVideoTrack | InputAudioTrack} track
 */
async function spanOf(track) {
  return { first: await readable(track.getFirstTimestamp()), end: await readable(track.computeDuration()) };
}

/**
 * The stream of a file's sound track.
 * @param {InputAudioTrack} audio
 * @returns {Promise<Stream>}
 */
async function audioStreamOf(audio) {
  const codec = (await dropFailure(audio.getCodec(), 'a failure is no')) || '';
  const audioSink = new EncodedPacketSink(audio);
  return {
    codec,
    config: (await dropFailure(audio.getDecoderConfig(), 'a failure is no')) || { codec: '', sampleRate: 0, numberOfChannels: 0 },
    ...(await spanOf(audio)),
    pixel: { num: 1, den: 1 },
    turns: 0,
    chunksFrom: async function* (time) {
      const first = (await readable(audioSink.getPacket(time))) || (await readable(audioSink.getFirstPacket()));
      yield* packetsFrom(audioSink, first, (packet) => packet.toEncodedAudioChunk());
    },
    timesFrom: async function* () {},
    keysFrom: async function* () {},
    // PCM, which not every browser's decoders take, mediabunny decodes itself.
    ...(codec.startsWith('pcm') ? { samplesFrom: (/** @type {number} */ time) => new AudioSampleSink(audio).samples(time) } : {}),
  };
}

/**
 * Opens `file` with mediabunny: a VideoError when it is no media file.
 * @param {Blob} file
 * @returns {Promise<Opened>}
 */
export async function openMedia(file) {
  const input = new Input({ source: new BlobSource(file), formats: ALL_FORMATS });
  try {
    if (!(await dropFailure(input.canRead(), 'a failure is no'))) throw new VideoError(NOT_A_VIDEO);
    const video = await readable(input.getPrimaryVideoTrack());
    const audio = await readable(input.getPrimaryAudioTrack());
    if (!video) {
      const noPictures = (await readable(input.getTracks())).length > 0;
      // A file of sound alone is a video's sound of another file.
      if (audio) return { noPictures, audio: await audioStreamOf(audio), seconds: await readable(input.computeDuration([audio])), dispose: () => input.dispose() };
      input.dispose();
      return { noPictures };
    }
    const config = await dropFailure(video.getDecoderConfig(), 'a failure is no');
    const videoSink = new EncodedPacketSink(video);
    const key = { verifyKeyPackets: true };
    /** @type {Stream} */
    const videoStream = {
      codec: (await dropFailure(video.getCodec(), 'a failure is no')) || '',
      config: config || { codec: '' },
      ...(await spanOf(video)),
      pixel: await readable(video.getPixelAspectRatio()),
      turns: Math.round((await readable(video.getRotation())) / 90) % 4,
      chunksFrom: async function* (time) {
        const first = (await readable(videoSink.getKeyPacket(time, key))) || (await readable(videoSink.getFirstKeyPacket(key)));
        yield* packetsFrom(videoSink, first, (packet) => packet.toEncodedVideoChunk(), key);
      },
      timesFrom: async function* (time) {
        const metadata = { metadataOnly: true };
        const first = await readable(videoSink.getKeyPacket(time, metadata));
        yield* packetsFrom(videoSink, first, (packet) => packet.timestamp, metadata);
      },
      keysFrom: async function* (time, until) {
        const metadata = { metadataOnly: true };
        for (let key = await readable(videoSink.getKeyPacket(time, metadata)); key && key.timestamp <= until;
          key = await readable(videoSink.getNextKeyPacket(key, metadata))) yield key.timestamp;
      },
    };
    const audioStream = audio ? await audioStreamOf(audio) : null;
    const seconds = await readable(input.computeDuration(audio ? [video, audio] : [video]));
    return { video: videoStream, audio: audioStream, seconds, dispose: () => input.dispose() };
  } catch (error) {
    input.dispose();
    throw error;
  }
}
