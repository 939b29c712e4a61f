// The track of a video's part: its pictures fitted, dithered and in the
// 16 levels, its sound matched in loudness, resampled and rounded to
// 8 bits, as razi prepare makes them, then converted, by the core. The
// browser decodes (video.js); the core does the rest.

import * as core from './core.js';
import { refuse, TRACK_NOT_WRITTEN } from './failures.js';
import { decodePictures, decodeSound, VideoError } from './video.js';
import { Waiter } from './waiting.js';

/** @typedef {import('./protocol.js').VideoSource} VideoSource */
/** @typedef {import('./protocol.js').Settings} Settings */
/** @typedef {import('./core.js').CoreBuffer} CoreBuffer */

// Frames made and written at a time.
const BATCH = 64;
// Neither the sound nor the pictures are decoded more than this many frames
// ahead of the frames made: the core would hold them all.
const AHEAD = 4 * BATCH;
// 8-bit samples moved from the sound's steps to the track at a time.
const SOUND_MOVED = 1 << 16;
const FLOAT_BYTES = 4;
// Picture formats whose first plane is the luma.
const YUV_FORMATS = ['I420', 'I420A', 'I422', 'I444', 'NV12'];

/**
 * Interleaved float samples of an AudioData piece into `buffer`, which is
 * made large enough: the buffer.
 * @param {AudioData} data
 * @param {number} first
 * @param {number} moments
 * @param {CoreBuffer | null} buffer
 */
function copySound(data, first, moments, buffer) {
  const channels = data.numberOfChannels;
  const held = core.CoreBuffer.atLeast(buffer, moments * channels * FLOAT_BYTES);
  const floats = held.floats(moments * channels);
  try {
    data.copyTo(floats, { planeIndex: 0, format: 'f32', frameOffset: first, frameCount: moments });
  } catch {
    const plane = new Float32Array(moments);
    for (let c = 0; c < channels; ++c) {
      data.copyTo(plane, { planeIndex: c, format: 'f32-planar', frameOffset: first, frameCount: moments });
      for (let i = 0; i < moments; ++i) floats[i * channels + c] = plane[i];
    }
  }
  return held;
}

/**
 * A sound the core cannot take: no decoder gives such rates or channels.
 * @param {AudioData} data
 */
function unusableSound(data) {
  return new VideoError(`its sound cannot be used: ${data.numberOfChannels} channels at ${data.sampleRate} Hz`);
}

/**
 * The gain that matches the sound of a part to the loudness asked for.
 * @param {File} file
 * @param {number} start
 * @param {number} seconds
 * @param {number} target LUFS
 */
async function loudnessGain(file, start, seconds, target) {
  let meter = 0;
  /** @type {CoreBuffer | null} */
  let buffer = null;
  /** @type {VideoError | null} */
  let failure = null;
  try {
    // The pieces come from the decoder's own calls: a failure is kept for after.
    const found = await decodeSound(file, start, seconds, (data, first, moments) => {
      if (failure) return;
      if (!meter) meter = core.meterOpen(data.sampleRate, data.numberOfChannels);
      if (!meter) {
        failure = unusableSound(data);
        return;
      }
      buffer = copySound(data, first, moments, buffer);
      core.meterAdd(meter, buffer, moments);
    });
    if (failure) throw failure;
    if (!found || !meter) return 0;
    const figures = core.meterFigures(meter, target);
    if (!figures.ok) throw new VideoError(`its loudness cannot be matched to ${target} LUFS`);
    return figures.gain;
  } finally {
    if (buffer) /** @type {CoreBuffer} */ (buffer).free();
    if (meter) core.close(meter);
  }
}

/**
 * The luma of a decoded picture in `buffer`, made large enough: the
 * buffer, and whether its black and white are those of most videos.
 * @param {VideoFrame} frame
 * @param {CoreBuffer | null} buffer
 * @returns {{luma: CoreBuffer, limited: boolean}}
 */
function lumaOf(frame, buffer) {
  const { width, height } = /** @type {DOMRectReadOnly} */ (frame.visibleRect);
  if (frame.format && YUV_FORMATS.includes(frame.format)) {
    const size = frame.allocationSize({ rect: frame.visibleRect || undefined });
    const luma = core.CoreBuffer.atLeast(buffer, size);
    frame.copyTo(luma.view(size), { rect: frame.visibleRect || undefined });
    return { luma, limited: !(frame.colorSpace && frame.colorSpace.fullRange) };
  }
  // Pictures of red, green and blue: their luma, from a canvas.
  const canvas = new OffscreenCanvas(width, height);
  const context = /** @type {OffscreenCanvasRenderingContext2D} */ (canvas.getContext('2d'));
  context.drawImage(frame, 0, 0);
  const rgba = context.getImageData(0, 0, width, height).data;
  const luma = core.CoreBuffer.atLeast(buffer, width * height);
  const view = luma.view(width * height);
  for (let i = 0; i < width * height; ++i) {
    view[i] = Math.round(0.299 * rgba[4 * i] + 0.587 * rgba[4 * i + 1] + 0.114 * rgba[4 * i + 2]);
  }
  return { luma, limited: false };
}

/**
 * A video's track being made: the decoders hand it pictures and sound, it
 * hands the core's frames out a batch at a time, and it holds the decoders
 * back when they run ahead.
 */
class VideoTrack {
  /**
   * @param {VideoSource} source
   * @param {Settings} settings
   * @param {number} gain dB
   */
  constructor(source, settings, gain) {
    const { frame_bytes, closing_run_bytes, picture_bytes } = core.format();
    this.source = source;
    this.settings = settings;
    this.gain = gain;
    this.handle = core.pushedOpen(source.frames, settings.dither);
    if (!this.handle) refuse(TRACK_NOT_WRITTEN, `${source.name}: a track of ${source.frames} frames cannot be made.`);
    this.out = new core.CoreBuffer(BATCH * frame_bytes + closing_run_bytes);
    this.sound8 = new core.CoreBuffer(SOUND_MOVED);
    this.grey = new core.CoreBuffer(picture_bytes);
    /** @type {CoreBuffer | null} */
    this.luma = null;
    /** @type {CoreBuffer | null} */
    this.soundBuffer = null;
    this.sound = 0;
    this.pictures = 0;
    this.soundFrames = 0;
    this.taken = 0;
    this.picturesEnded = false;
    this.soundEnded = false;
    /** @type {unknown} */
    this.failure = null;
    // Woken whenever anything here changes: the frames made wait on the
    // decoders, and the decoders on room.
    this.changed = new Waiter();
  }

  /**
   * The next piece of the decoded sound: into the sound's steps, and the
   * 8-bit samples ready on into the track.
   * @param {AudioData} data
   * @param {number} first
   * @param {number} moments
   */
  addSound(data, first, moments) {
    // Once the track has failed or ended, the decoders' pieces are let go.
    if (this.failure) return;
    if (!this.sound) this.sound = core.soundOpen(data.sampleRate, data.numberOfChannels, this.gain, this.settings.audioDither);
    // The decoder calls this itself: its failure is the track's.
    if (!this.sound) {
      this.fail(unusableSound(data));
      return;
    }
    this.soundBuffer = copySound(data, first, moments, this.soundBuffer);
    core.soundAdd(this.sound, this.soundBuffer, moments);
    this.moveSound();
  }

  endSound() {
    if (this.sound) {
      core.soundFinish(this.sound);
      this.moveSound();
    }
    this.soundEnded = true;
    this.changed.wake();
  }

  moveSound() {
    for (let got; (got = core.soundTake(this.sound, this.sound8, this.sound8.size)) > 0;) {
      core.pushedSound(this.handle, this.sound8, got);
      this.soundFrames += got / core.format().audio_bytes_per_frame;
    }
    this.changed.wake();
  }

  /**
   * The next decoded picture, standing for `count` frames.
   * @param {VideoFrame} frame
   * @param {number} count
   */
  addPicture(frame, count) {
    if (this.failure) return;
    const { width, height } = /** @type {DOMRectReadOnly} */ (frame.visibleRect);
    const { luma, limited } = lumaOf(frame, this.luma);
    this.luma = luma;
    if (core.fitPicture(luma, width, height, width, limited, this.settings.fit, this.grey) !== 0) {
      this.fail(new VideoError(`its pictures of ${width} x ${height} cannot be fitted into a frame`));
      return;
    }
    for (let i = 0; i < count; ++i) core.pushedPicture(this.handle, this.grey);
    this.pictures += count;
    this.changed.wake();
  }

  endPictures() {
    this.picturesEnded = true;
    this.changed.wake();
  }

  /** @param {unknown} error */
  fail(error) {
    this.failure = this.failure || error;
    this.changed.wake();
  }

  /** Waits until the sound may be decoded further. */
  soundRoom() {
    return this.changed.until(() => this.soundFrames - this.taken < AHEAD || this.failure);
  }

  /** Waits until the pictures may be decoded further. */
  pictureRoom() {
    return this.changed.until(() => this.pictures - this.taken < AHEAD || this.failure);
  }

  // Frames are taken a batch at a time, once the pictures and the sound of
  // a batch are there (or all there will be): a frame at a time, each piece
  // and its write leave more behind for the collector to free than the
  // frame itself holds.
  batchReady() {
    return (this.picturesEnded || this.pictures - this.taken >= BATCH) &&
      (this.soundEnded || this.soundFrames - this.taken >= BATCH);
  }

  /**
   * The next bytes of the track, null once all are made. The bytes are the
   * core's, lent until the next call.
   * @returns {Promise<Uint8Array | null>}
   */
  async next() {
    for (;;) {
      await this.changed.until(() => this.failure || this.batchReady());
      if (this.failure) throw this.failure;
      const finishing = this.soundEnded && this.picturesEnded;
      const made = core.pushedTake(this.handle, this.out, BATCH, finishing);
      if (made > 0) {
        this.taken += Math.floor(made / core.format().frame_bytes);
        this.changed.wake();
        return this.out.view(made);
      }
      if (finishing) {
        // A video that gives fewer pictures than its part holds (cut
        // short, or read wrongly) makes no track: a short one would pass
        // for the part asked for.
        if (this.pictures < this.source.frames) {
          refuse(TRACK_NOT_WRITTEN, `${this.source.name}: the video gave ${this.pictures} of the ${this.source.frames} frames of its part.`);
        }
        return null;
      }
      await this.changed.next();
    }
  }

  /** Lets go of all it holds; decoding that goes on waits on no room. */
  end() {
    if (!this.failure) this.fail(new Error('the track ended'));
    core.close(this.handle);
    if (this.sound) core.close(this.sound);
    for (const buffer of [this.out, this.sound8, this.grey, this.luma, this.soundBuffer]) if (buffer) buffer.free();
  }
}

/**
 * The bytes of a video's track, a batch at a time, each lent (see
 * tracks.js).
 * @param {VideoSource} source
 * @param {Settings} settings
 * @returns {AsyncGenerator<Uint8Array>}
 */
export async function* videoTrack(source, settings) {
  const { file, start, frames } = source;
  const rate = core.format().frames_per_second;
  const seconds = frames / rate;
  try {
    const gain = settings.loudness == null ? 0 : await loudnessGain(file, start, seconds + 1 / rate, settings.loudness);
    const track = new VideoTrack(source, settings, gain);
    try {
      decodeSound(file, start, seconds, (data, first, moments) => track.addSound(data, first, moments), () => track.soundRoom())
        .then(() => track.endSound(), (error) => track.fail(error));
      decodePictures(file, start, frames, rate, (frame, count) => track.addPicture(frame, count), () => track.pictureRoom())
        .then(() => track.endPictures(), (error) => track.fail(error));
      for (let bytes; (bytes = await track.next());) yield bytes;
    } finally {
      track.end();
    }
  } catch (error) {
    if (error instanceof VideoError) refuse(TRACK_NOT_WRITTEN, `${source.name}: ${error.message}.`);
    throw error;
  }
}
