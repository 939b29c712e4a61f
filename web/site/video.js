// Videos read in the worker: the MP4 family (MP4, MOV, M4V) demuxed by
// mp4box and decoded by the browser's own decoders through WebCodecs. The
// pictures are taken at exact multiples of 1/15 s of media time: frame k
// of a part from START shows what the video shows at START + k / 15.

import { createFile, DataStream, Endianness, MP4BoxBuffer } from './vendor/mp4box/mp4box.all.mjs';

// Read a megabyte at a time: mp4box holds each read until all its samples
// are taken, and each read's samples wait to be decoded.
const READ_SIZE = 1 << 20;
const FRAMES_PER_SECOND = 15;

export class VideoError extends Error {}

function trackEntry(file, track) {
  return file.getTrackById(track.id).mdia.minf.stbl.stsd.entries[0];
}

// The codec's own description of a track, as WebCodecs wants it: the body
// of its configuration box.
function description(file, track) {
  const entry = trackEntry(file, track);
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

// Where a track's media time starts: the edit list's first entry, which
// for AAC skips the encoder's priming samples.
function mediaStart(file, track) {
  const trak = file.getTrackById(track.id);
  const entries = trak.edts && trak.edts.elst && trak.edts.elst.entries;
  if (!entries || !entries.length) return 0;
  const first = entries.find((entry) => entry.media_time >= 0);
  return first ? first.media_time / track.timescale : 0;
}

/**
 * Reads `file` (a File) through mp4box, handing each track's samples to
 * `onSamples(trackId, samples)` and waiting on `drain()` after each read, so
 * that no more than one read's samples wait at a time, until `isDone()`.
 * `onReady(info, mp4)` returns the tracks whose samples are wanted.
 */
async function demux(file, onReady, onSamples, drain, isDone = () => false) {
  const mp4 = createFile();
  let failure = null;
  let ready = false;
  mp4.onError = (message) => {
    failure = new VideoError(message);
  };
  let wanted = new Set();
  mp4.onReady = (info) => {
    ready = true;
    wanted = new Set(onReady(info, mp4).map((track) => track.id));
    // Every track's samples are taken, those not wanted let go at once:
    // mp4box lets go of a piece of the file only once all its bytes are
    // used, and would keep the whole file where the tracks interleave.
    for (const track of info.tracks) mp4.setExtractionOptions(track.id, null, { nbSamples: 200 });
    mp4.start();
  };
  mp4.onSamples = (id, user, samples) => {
    if (wanted.has(id)) onSamples(id, samples, mp4);
    mp4.releaseUsedSamples(id, samples[samples.length - 1].number + 1);
  };
  let position = 0;
  let started = false;
  while (position < file.size && !failure && !isDone()) {
    const data = await file.slice(position, position + READ_SIZE).arrayBuffer();
    const next = mp4.appendBuffer(MP4BoxBuffer.fromArrayBuffer(data, position), position + data.byteLength >= file.size);
    position = next > position ? next : position + data.byteLength;
    if (ready && !started) {
      // The samples may lie before the index that describes them (an
      // index at the end of the file): reading goes on from the first
      // sample whose bytes mp4box does not hold.
      started = true;
      position = mp4.seek(0, true).offset;
    }
    await drain();
  }
  mp4.flush();
  await drain();
  if (failure) throw failure;
  if (!ready) throw new VideoError('it is not a video in an MP4 or QuickTime file that this browser can read');
  return mp4;
}

/** What a video holds: {seconds, video, audio} or a VideoError. */
export async function probe(file) {
  let found = null;
  const head = await file.slice(0, Math.min(file.size, 16)).arrayBuffer();
  const fourcc = new TextDecoder('latin1').decode(new Uint8Array(head).subarray(4, 8));
  if (!['ftyp', 'moov', 'mdat', 'free', 'wide', 'skip'].includes(fourcc)) {
    throw new VideoError('it is not a video in an MP4 or QuickTime file that this browser can read');
  }
  const mp4 = createFile();
  mp4.onReady = (info) => {
    found = info;
  };
  let position = 0;
  while (!found && position < file.size) {
    const data = await file.slice(position, position + READ_SIZE).arrayBuffer();
    const next = mp4.appendBuffer(MP4BoxBuffer.fromArrayBuffer(data, position));
    position = next > position ? next : position + data.byteLength;
  }
  if (!found) throw new VideoError('it is not a video in an MP4 or QuickTime file that this browser can read');
  const video = found.videoTracks[0];
  const audio = found.audioTracks[0];
  if (!video) throw new VideoError('it holds no video track');
  const config = videoConfig(mp4, video);
  const support = await VideoDecoder.isConfigSupported(config);
  if (!support.supported) throw new VideoError(`this browser cannot decode its video (${video.codec})`);
  let audioSupported = false;
  if (audio) {
    const support = await AudioDecoder.isConfigSupported(audioConfig(mp4, audio)).catch(() => ({ supported: false }));
    audioSupported = support.supported;
  }
  const seconds = found.duration / found.timescale || video.duration / video.timescale;
  return {
    seconds,
    width: video.video ? video.video.width : video.track_width,
    height: video.video ? video.video.height : video.track_height,
    codec: video.codec,
    audio: audio ? { codec: audio.codec, supported: audioSupported } : null,
  };
}

function videoConfig(mp4, track) {
  return {
    codec: track.codec.startsWith('vp08') ? 'vp8' : track.codec,
    codedWidth: track.video ? track.video.width : track.track_width,
    codedHeight: track.video ? track.video.height : track.track_height,
    description: description(mp4, track),
    optimizeForLatency: false,
  };
}

function audioConfig(mp4, track) {
  return {
    codec: track.codec === 'mp4a' ? 'mp4a.40.2' : track.codec,
    sampleRate: track.audio.sample_rate,
    numberOfChannels: track.audio.channel_count,
    description: description(mp4, track),
  };
}

/**
 * The chunks a decoder is to decode, handed to it a few at a time: a
 * decoder given a whole read's chunks at once decodes them all ahead,
 * each picture or piece of sound waiting in memory for the worker to
 * take it. `feed()` hands over the chunks waiting, waiting itself on the
 * decoder's queue and, before each chunk, on `hold()` when given.
 */
class Feeder {
  constructor(most, hold) {
    this.most = most;
    this.hold = hold;
    this.waiting = [];
    this.decoder = null;
    this.failed = () => false;
  }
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
      this.decoder.decode(this.waiting[fed]);
      this.waiting[fed] = null;
    }
    this.waiting = this.waiting.slice(fed).filter(Boolean);
    if (this.failed()) this.waiting = [];
    if (this.hold) await this.hold();
  }
}

function chunkOf(Chunk, sample, start) {
  return new Chunk({
    type: sample.is_sync ? 'key' : 'delta',
    timestamp: Math.round((1e6 * sample.cts) / sample.timescale - start * 1e6),
    duration: Math.round((1e6 * sample.duration) / sample.timescale),
    data: sample.data,
  });
}

/**
 * Decodes the sound of `file` from `start` for `seconds` (or to its end),
 * handing `onSound(audioData, firstMoment, moments)` the part of each piece
 * that lies within, where firstMoment skips what lies before `start`.
 * Resolves false when the file has no sound this browser decodes. Between
 * reads of the file it waits on `hold()`, when given, so that the sound is
 * not decoded far ahead of its use.
 */
export async function decodeSound(file, start, seconds, onSound, hold = null) {
  let decoder = null;
  let failure = null;
  let audioTrack = null;
  let origin = 0;
  const end = seconds == null ? Infinity : start + seconds;
  const onReady = (info, mp4) => {
    audioTrack = info.audioTracks[0];
    if (!audioTrack) return [];
    origin = mediaStart(mp4, audioTrack);
    decoder = new AudioDecoder({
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
    decoder.configure(audioConfig(mp4, audioTrack));
    return [audioTrack];
  };
  const feeder = new Feeder(16, hold);
  feeder.failed = () => failure !== null;
  const onSamples = (id, samples) => {
    for (const sample of samples) {
      const time = sample.cts / sample.timescale - origin;
      if (time + sample.duration / sample.timescale < start - 1 || time > end + 1) continue;
      feeder.add(chunkOf(EncodedAudioChunk, sample, origin));
    }
  };
  const drain = async () => {
    if (!decoder) return;
    feeder.decoder = decoder;
    await feeder.feed();
  };
  let past = false;
  const onPast = onSamples;
  await demux(file, onReady, (id, samples) => {
    onPast(id, samples);
    const last = samples[samples.length - 1];
    past = last.cts / last.timescale - origin > end + 1;
  }, drain, () => past);
  if (!decoder) return false;
  await decoder.flush();
  decoder.close();
  if (failure) throw new VideoError(`its sound cannot be decoded: ${failure.message}`);
  return true;
}

/**
 * Decodes the pictures of `file` for `frames` frames from `start`, handing
 * `onPicture(videoFrame, count)` each picture with the number of frames it
 * stands for (one, or more where the video has fewer pictures than 15 a
 * second). Returns the frames handed over: fewer when the video ends first.
 * Between reads of the file it waits on `hold()`, when given.
 */
export async function decodePictures(file, start, frames, onPicture, hold = null) {
  let decoder = null;
  let failure = null;
  let origin = 0;
  let next = 0; // the frame whose picture is looked for
  let previous = null;
  const takePrevious = (until) => {
    // `previous` shows from its timestamp to `until`: the frames whose time falls before.
    let count = 0;
    while (next + count < frames && start + (next + count) / FRAMES_PER_SECOND < until - 1e-6) ++count;
    if (count > 0) onPicture(previous, count);
    next += count;
  };
  const onReady = (info, mp4) => {
    const track = info.videoTracks[0];
    origin = mediaStart(mp4, track);
    decoder = new VideoDecoder({
      output: (frame) => {
        if (next >= frames) {
          frame.close();
          return;
        }
        const begins = frame.timestamp / 1e6;
        if (previous) {
          takePrevious(begins);
          previous.close();
        } else {
          // A first picture that starts late stands for the frames before it too.
          previous = frame;
          takePrevious(begins);
        }
        previous = frame;
      },
      error: (error) => {
        failure = error;
      },
    });
    decoder.configure(videoConfig(mp4, track));
    return [track];
  };
  // Decoding starts at the last key frame at or before the part's start:
  // the samples before it are skipped, and those from it on held until one
  // lies past the start.
  let held = [];
  const feeder = new Feeder(4, hold);
  feeder.failed = () => failure !== null;
  const decodeHeld = () => {
    if (held[0] && held[0].sync) for (const { chunk } of held) feeder.add(chunk);
    held = null;
  };
  const onSamples = (id, samples) => {
    for (const sample of samples) {
      if (next >= frames) return;
      if (held === null) {
        feeder.add(chunkOf(EncodedVideoChunk, sample, origin));
        continue;
      }
      const time = sample.cts / sample.timescale - origin;
      // Held as chunks: mp4box lets go of a sample's bytes once handed over.
      const chunk = { sync: sample.is_sync, chunk: chunkOf(EncodedVideoChunk, sample, origin) };
      if (sample.is_sync && time <= start + 1e-6) {
        held = [chunk];
      } else {
        held.push(chunk);
      }
      if (time > start + 1e-6) decodeHeld();
    }
  };
  const drain = async () => {
    if (!decoder) return;
    feeder.decoder = decoder;
    await feeder.feed();
  };
  await demux(file, onReady, onSamples, drain, () => next >= frames || failure);
  if (held && decoder) {
    decodeHeld();
    await drain();
  }
  if (decoder && decoder.state === 'configured') await decoder.flush();
  if (failure) {
    if (previous) previous.close();
    throw new VideoError(`its pictures cannot be decoded: ${failure.message}`);
  }
  if (previous) {
    // The last picture shows for its own duration.
    takePrevious(previous.timestamp / 1e6 + (previous.duration ? previous.duration / 1e6 : 1 / FRAMES_PER_SECOND));
    previous.close();
  }
  if (decoder) decoder.close();
  return next;
}
