// The track of a video's part: its pictures fitted, dithered and in the
// 16 levels, its sound matched in loudness, resampled, rounded to 8 bits
// and faded in and out, as razi prepare makes them, then converted, by the
// core. The browser decodes (video.js); the core does the rest.

import * as core from './core.js';
import { madeSettings } from './disc_list_core.js';
import { dropFailure, refuse, TRACK_NOT_WRITTEN } from './failures.js';
import { PictureRuns } from './picture_runs.js';
import { firstPictureAt, openSound, openVideo, SoundFeed, VideoError } from './video.js';

/** @typedef {import('./protocol.js').VideoSource} VideoSource */
/** @typedef {import('./protocol.js').Settings} Settings */
/** @typedef {import('./protocol.js').MadeSettings} MadeSettings */
/** @typedef {import('./protocol.js').TrackProgress} TrackProgress */
/** @typedef {import('./core.js').CoreBuffer} CoreBuffer */
/** @typedef {import('./video.js').OpenedVideo} OpenedVideo */
/** @typedef {import('./video.js').SoundPiece} SoundPiece */

// Frames made and written at a time.
const BATCH = 64;
// 8-bit samples moved from the sound's steps to the track at a time.
const SOUND_MOVED = 1 << 16;
const FLOAT_BYTES = 4;
// Moments of silence handed over at a time.
const SILENCE_MOMENTS = 1 << 14;
/**
 * Interleaved float samples of moments `first` ... of a piece of sound
 * into `buffer`, which is made large enough: the buffer.
 * @param {SoundPiece} sample
 * @param {number} first
 * @param {number} moments
 * @param {CoreBuffer | null} buffer
 */
function copySound(sample, first, moments, buffer) {
  const channels = sample.numberOfChannels;
  const held = core.CoreBuffer.atLeast(buffer, moments * channels * FLOAT_BYTES);
  const floats = held.floats(moments * channels);
  try {
    sample.copyTo(floats, { planeIndex: 0, format: 'f32', frameOffset: first, frameCount: moments });
  } catch {
    // A browser that copies no planes into one: a plane at a time.
    const plane = new Float32Array(moments);
    for (let c = 0; c < channels; ++c) {
      sample.copyTo(plane, { planeIndex: c, format: 'f32-planar', frameOffset: first, frameCount: moments });
      for (let i = 0; i < moments; ++i) floats[i * channels + c] = plane[i];
    }
  }
  return held;
}

/**
 * A sound the core cannot take: no decoder gives such rates or channels.
 * @param {SoundPiece} sample
 */
function unusableSound(sample) {
  return new VideoError(`its sound cannot be used: ${sample.numberOfChannels} channels at ${sample.sampleRate} Hz`);
}

/**
 * The gain that matches the sound of `seconds` from `from` to the loudness
 * asked for, telling how far it has measured.
 * @param {{audio: import('./video.js').Stream | null}} opened the video, or the file its sound comes from
 * @param {number} from  the video's own seconds
 * @param {number} seconds
 * @param {number} target LUFS
 * @param {(share: number) => void} onMeasured
 */
async function loudnessOf(opened, from, seconds, target, onMeasured) {
  const feed = new SoundFeed(opened, from);
  let meter = 0;
  let told = 0;
  /** @type {CoreBuffer | null} */
  let buffer = null;
  try {
    for (let piece; (piece = await feed.next());) {
      const { sample, first, count, silence } = piece;
      try {
        if (!meter) meter = core.meterOpen(sample.sampleRate, sample.numberOfChannels);
        if (!meter) throw unusableSound(sample);
        const within = Math.min(count, Math.max(0, Math.ceil(seconds * sample.sampleRate) - (feed.moments - count)));
        if (within > 0) {
          buffer = copySound(sample, first, within, buffer);
          core.meterAdd(meter, buffer, within);
        }
        // Told a hundred times over the pass at most: each is a message to the page.
        const share = Math.min(1, (feed.moments - count + silence) / (seconds * sample.sampleRate));
        if (share - told >= 0.01) {
          told = share;
          onMeasured(share);
        }
        if (within < count) break;
      } finally {
        sample.close();
      }
    }
    if (!meter) return { gain: 0, heldBack: false, reaches: 0 };
    const figures = core.meterFigures(meter, target);
    if (!figures.ok) throw new VideoError(`its loudness cannot be matched to ${target} LUFS`);
    return { gain: figures.gain, heldBack: figures.held_back, reaches: figures.reaches };
  } finally {
    feed.close();
    if (buffer) /** @type {CoreBuffer} */ (buffer).free();
    if (meter) core.close(meter);
  }
}

/**
 * A video's track being made: its pictures and sound pulled from the
 * decoders a batch of frames at a time, and the core's frames handed out.
 */
class VideoTrack {
  /**
   * @param {{audio: import('./video.js').Stream | null}} sound the video, or the file its sound comes from
   * @param {number} soundFrom where its sound starts there, in that file's own seconds
   * @param {VideoSource} source
   * @param {MadeSettings} settings the track's own
   * @param {number} from where its first frame lies, in the video's own seconds
   * @param {number} gain dB
   * @param {PictureRuns} pictures its pictures, being decoded
   * @param {import('./picture_runs.js').Fitting} fitting how they are fitted, and adjusted in order here
   * @param {{in: boolean, out: boolean}} fades whether its sound fades in and out at its ends
   */
  constructor(sound, soundFrom, source, settings, from, gain, pictures, fitting, fades) {
    const { frame_bytes, closing_run_bytes, picture_bytes } = core.format();
    this.source = source;
    this.settings = settings;
    this.gain = gain;

    // Frame k shows what a player shows at the part's start + k frames.
    this.from = from;
    this.pictures = pictures;
    this.fitting = fitting;
    // A track whose sound is silence has none: the core fills it out so.
    this.sound = new SoundFeed(settings.silent ? { audio: null } : sound, soundFrom);
    this.handle = core.pushedOpen(source.frames, settings.dither);
    if (!this.handle) refuse(TRACK_NOT_WRITTEN, `${source.name}: a track of ${source.frames} frames cannot be made.`);
    core.pushedFades(this.handle, fades.in, fades.out);
    this.out = new core.CoreBuffer(BATCH * frame_bytes + closing_run_bytes);
    this.sound8 = new core.CoreBuffer(SOUND_MOVED);
    this.grey = new core.CoreBuffer(picture_bytes);
    /** @type {CoreBuffer | null} */
    this.soundBuffer = null;
    this.steps = 0;
    this.picturesIn = 0;
    this.picturesEnded = false;
    this.soundFrames = 0;
    this.soundFinished = false;
  }

  /** Pictures for the next batch of frames, as far as the video has them. */
  async addPictures() {
    const { source } = this;
    for (let k = 0; k < BATCH && this.picturesIn < source.frames && !this.picturesEnded; ++k) {
      const grey = await this.pictures.next();
      if (!grey) {
        this.picturesEnded = true;
        break;
      }
      this.grey.view().set(grey);
      // Its levels follow the frames before it, in the track's order.
      if (core.pictureAdjust(this.fitting.pictures, this.grey, this.pictures.sizeOf(grey), this.fitting, this.picturesIn === 0) !== 0) {
        refuse(TRACK_NOT_WRITTEN, `${source.name}: its pictures cannot be adjusted.`);
      }
      core.pushedPicture(this.handle, this.grey);
      ++this.picturesIn;
    }
    if (this.picturesIn >= source.frames) this.picturesEnded = true;
  }

  /** Sound for the frames with pictures, as far as the video has it. */
  async addSound() {
    const perFrame = core.format().audio_bytes_per_frame;
    while (!this.sound.ended && this.soundFrames < this.picturesIn) {
      const piece = await this.sound.next();
      if (!piece) break;
      const { sample, silence, first, count } = piece;
      try {
        if (!this.steps) this.steps = core.soundOpen(sample.sampleRate, sample.numberOfChannels, this.gain, this.settings.audioDither);
        if (!this.steps) throw unusableSound(sample);
        for (let left = silence; left > 0; left -= SILENCE_MOMENTS) {
          const moments = Math.min(left, SILENCE_MOMENTS);
          this.soundBuffer = core.CoreBuffer.atLeast(this.soundBuffer, moments * sample.numberOfChannels * FLOAT_BYTES);
          this.soundBuffer.floats(moments * sample.numberOfChannels).fill(0);
          core.soundAdd(this.steps, this.soundBuffer, moments);
        }
        this.soundBuffer = copySound(sample, first, count, this.soundBuffer);
        core.soundAdd(this.steps, this.soundBuffer, count);
      } finally {
        sample.close();
      }
      this.moveSound(perFrame);
    }
    if (this.sound.ended && this.steps && !this.soundFinished) {
      core.soundFinish(this.steps);
      this.soundFinished = true;
      this.moveSound(perFrame);
    }
  }

  /** @param {number} perFrame */
  moveSound(perFrame) {
    for (let got; (got = core.soundTake(this.steps, this.sound8, this.sound8.size)) > 0;) {
      core.pushedSound(this.handle, this.sound8, got);
      this.soundFrames += got / perFrame;
    }
  }

  /**
   * The next bytes of the track, null once all are made: each the core's,
   * lent until the next call.
   * @returns {AsyncGenerator<Uint8Array>}
   */
  async *bytes() {
    for (;;) {
      if (!this.picturesEnded) await this.addPictures();
      await this.addSound();
      // Once the pictures have ended and the sound is in for all of them,
      // what is left is made: the sound filled out with silence where it ends first.
      const finishing = this.picturesEnded && (this.sound.ended || this.soundFrames >= this.picturesIn);
      let made = 0;
      for (let got; (got = core.pushedTake(this.handle, this.out, BATCH, finishing)) > 0;) {
        made += got;
        yield this.out.view(got);
      }
      if (finishing && made === 0) break;
    }
    // A video that gives fewer pictures than its part holds (cut short, or
    // read wrongly) makes no track: a short one would pass for the part asked for.
    if (this.picturesIn < this.source.frames) {
      refuse(TRACK_NOT_WRITTEN, `${this.source.name}: the video gave ${this.picturesIn} of the ${this.source.frames} frames of its part: it seems cut short or damaged. Give a shorter part, or make the disc with razi disc on a computer.`);
    }
  }

  /** Lets go of all it holds. */
  end() {
    this.sound.close();
    core.close(this.handle);
    if (this.steps) core.close(this.steps);
    for (const buffer of [this.out, this.sound8, this.grey, this.soundBuffer]) if (buffer) buffer.free();
  }
}

/**
 * The bytes of a video's track, a batch at a time, each lent (see
 * tracks.js); `onProgress` hears how far its loudness is measured.
 * @param {VideoSource} source
 * @param {Settings} settings
 * @param {(progress: TrackProgress) => void} [onProgress]
 * @returns {AsyncGenerator<Uint8Array>}
 */
export async function* videoTrack(source, settings, onProgress = () => {}) {
  const rate = core.format().frames_per_second;
  /** @type {OpenedVideo | null} */
  let opened = null;
  /** @type {PictureRuns | null} */
  let pictures = null;
  let fitted = 0;
  /** @type {{dispose: () => void} | null} */
  let soundOf = null;
  try {
    const made = madeSettings(settings, source.own || {}, source.name);
    fitted = core.pictureOpen(made.fit, made.crop, made.levels, made.sharpen);
    if (!fitted) refuse(TRACK_NOT_WRITTEN, `${source.name}: ${core.result().prompt || 'its settings cannot be used.'}`);
    opened = await openVideo(source.file);
    const from = source.start > 0 ? await firstPictureAt(opened, opened.origin + source.start) : opened.origin + source.start;
    // The pictures are decoded while the sound's loudness is measured: they do not wait on it.
    const { pixel, turns } = opened.video;
    // The sound of another file plays from its start, as razi disc plays
    // it; the song across the tracks from where the track before left it.
    let sound = /** @type {{audio: import('./video.js').Stream | null}} */ (opened);
    let soundFrom = from;
    const song = !made.soundFile && !made.silent && source.song && settings.song ? source.song : null;
    const other = made.soundFile ? source.audioFile : song ? settings.song : null;
    if (made.soundFile && !other) refuse(TRACK_NOT_WRITTEN, `${source.name}: the file of its sound, ${source.own.audio}, is not picked.`);
    if (other) {
      try {
        const opened = await openSound(other);
        soundOf = opened;
        sound = opened;
        soundFrom = opened.origin + (song ? song.from : 0);
      } catch (error) {
        if (error instanceof VideoError) refuse(TRACK_NOT_WRITTEN, `${source.name}: its sound, ${other.name}, cannot be used: ${error.message}.`);
        throw error;
      }
    }
    // A song across joined without pregaps fades only at its very start and end.
    const fades = song && !settings.pregap ? { in: song.first, out: song.last } : { in: made.fade, out: made.fade };
    const fitting = { pictures: fitted, pixelWidth: pixel.num, pixelHeight: pixel.den, turns, oneField: opened.interlaced };
    pictures = new PictureRuns(opened, from, source.frames, fitting);
    dropFailure(pictures.startAhead(), 'met later'); // by the frames that wait on them
    let gain = 0;
    // The song across is matched to the disc's loudness by one gain for
    // all it plays, as a listener hears it; a track's own sound by its own.
    const target = song ? settings.loudness : made.loudness;
    if (target != null && !made.silent) {
      const [measuredFrom, seconds] = song ? [soundFrom - song.from, song.seconds] : [soundFrom, (source.frames + 1) / rate];
      const level = await loudnessOf(sound, measuredFrom, seconds, target, (share) => onProgress({ phase: 'loudness', share }));
      gain = level.gain;
      if (level.heldBack) onProgress({ phase: 'held back', share: 1, reaches: level.reaches, target });
    }
    onProgress({ phase: 'writing', share: 0 });
    const track = new VideoTrack(sound, soundFrom, source, made, from, gain, pictures, fitting, fades);
    try {
      yield* track.bytes();
    } finally {
      track.end();
    }
  } catch (error) {
    if (error instanceof VideoError) refuse(TRACK_NOT_WRITTEN, `${source.name}: ${error.message}.`);
    throw error;
  } finally {
    if (pictures) /** @type {PictureRuns} */ (pictures).close();
    if (opened) opened.dispose();
    if (fitted) core.close(fitted);
    if (soundOf) /** @type {{dispose: () => void}} */ (soundOf).dispose();
  }
}
