// The pictures of a video's part, decoded by several of the browser's
// decoders at once, each a run of the part's frames from one key picture
// to a later one, and each picture fitted into the frame's greys as soon as
// it is decoded: a run waits for its turn holding greys alone, 6,400 bytes
// a frame. One decoder is held back by its threads; four decode a 720p
// video more than twice as fast.

import * as core from './core.js';
import { dequeued } from './decoder_queue.js';
import { dropFailure } from './failures.js';
import { READ_BY_RAZI, VideoError } from './video_errors.js';

/** @typedef {import('./video.js').OpenedVideo} OpenedVideo */
/** @typedef {import('./core.js').CoreBuffer} CoreBuffer */

// Decoders at work at once, chunks in each one's queue at most, and the
// least a run spans of the video. Each decoder takes megabytes of its own
// (four took a full disc's write 45 MB higher), and pictures of up to
// 640 x 480 decode faster than one decoder's frames are fitted and
// written: those take one.
const RUNS = Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1));
const SMALL_PICTURE = 640 * 480;
// Greys the runs of large pictures hold together at most, beyond the runs
// being taken on (15 MB): a run that has decoded its span leaves its
// decoder to the next run, so that the decoders keep at work while the
// sound's loudness is measured, before the first frame is taken.
const AHEAD_HELD = 2400;
const DECODE_QUEUE = 8;
const RUN_SECONDS = 4;
// Picture formats whose first plane is the luma, and its bits.
/** @type {Record<string, number>} */
const LUMA_BITS = { I420: 8, I420A: 8, I422: 8, I444: 8, NV12: 8, I420P10: 10, I420AP10: 10, I422P10: 10, I444P10: 10,
  I420P12: 12, I422P12: 12, I444P12: 12 };

/**
 * How a picture is fitted: the track's pictures in the core (their fit and
 * crop point, razi_picture_open), its samples' shape, its turn, and whether
 * only its first field is taken.
 * @typedef {{pictures: number, pixelWidth: number, pixelHeight: number, turns: number, oneField: boolean}} Fitting
 */

/**
 * The weights of red, green and blue in the luma of a picture of `matrix`;
 * where the browser does not say, as players take a picture of its height:
 * BT.709's from 720 rows up, BT.601's below.
 * @param {string | null | undefined} matrix
 * @param {number} height
 * @returns {[number, number, number]}
 */
export function lumaWeights(matrix, height) {
  if (matrix === 'bt709' || (!matrix && height >= 720)) return [0.2126, 0.7152, 0.0722];
  if (matrix === 'bt2020-ncl') return [0.2627, 0.678, 0.0593];
  return [0.299, 0.587, 0.114];
}

/** The size of the decoded picture each greys were last made from, in samples. */
const sizes = new WeakMap();

/**
 * The greys of a decoded picture, as razi makes them, copied out of the
 * core. The picture's bytes come into memory of the page's own first: the
 * core's memory may move while the copy is awaited.
 * @param {VideoFrame} frame
 * @param {Fitting} fitting
 * @param {{bytes: ArrayBuffer, luma: CoreBuffer | null, grey: CoreBuffer, spare: Uint8Array[]}} room
 *   where the picture is copied, and greys given back to be made again
 */
async function greysOf(frame, fitting, room) {
  const rect = /** @type {DOMRectReadOnly} */ (frame.visibleRect);
  const { width, height } = rect;
  let bits = frame.format ? LUMA_BITS[frame.format] : undefined;
  let stride = width;
  /** @type {Uint8Array} */
  let plane;
  let limited = frame.colorSpace.fullRange !== true;
  if (bits) {
    const size = frame.allocationSize({ rect });
    if (room.bytes.byteLength < size) room.bytes = new ArrayBuffer(size);
    const layout = await frame.copyTo(new Uint8Array(room.bytes, 0, size), { rect });
    stride = layout[0].stride;
    plane = new Uint8Array(room.bytes, layout[0].offset, stride * height);
  } else {
    // Pictures of red, green and blue (Firefox hands them over so): their
    // luma again, in full range, by the weights of the matrix the browser
    // made them with, which give back the video's own luma; the weights of
    // another lie half a level from it on a coloured picture.
    const canvas = new OffscreenCanvas(width, height);
    const context = /** @type {OffscreenCanvasRenderingContext2D} */ (canvas.getContext('2d'));
    context.drawImage(frame, 0, 0);
    const rgba = context.getImageData(0, 0, width, height).data;
    const [red, green, blue] = lumaWeights(frame.colorSpace.matrix, height);
    plane = new Uint8Array(width * height);
    for (let i = 0; i < width * height; ++i) plane[i] = Math.round(red * rgba[4 * i] + green * rgba[4 * i + 1] + blue * rgba[4 * i + 2]);
    bits = 8;
    limited = false;
  }
  room.luma = core.CoreBuffer.atLeast(room.luma, plane.length);
  room.luma.view(plane.length).set(plane);
  const { pictures, pixelWidth, pixelHeight, turns, oneField } = fitting;
  if (core.pictureLuma(pictures, room.luma, width, height, stride, bits, limited, pixelWidth, pixelHeight, turns, oneField, room.grey) !== 0) {
    throw new VideoError(`its pictures of ${width} x ${height} cannot be fitted into a frame`);
  }
  const greys = room.spare.pop() || new Uint8Array(room.grey.size);
  greys.set(room.grey.view());
  sizes.set(greys, { width, height });
  return greys;
}

// Greys a run holds ahead of their use at most: a run that takes the
// whole part (a video of one key picture) holds no more than this.
const MOST_HELD = 150;

/** The greys a run has made and not yet handed over, in order. */
class Run {
  constructor() {
    /** @type {Uint8Array[]} */
    this.greys = [];
    this.ended = false;
    this.closed = false;
    /** @type {unknown} */
    this.failure = null;
    /** @type {(() => void)[]} */
    this.waiting = [];
  }

  wake() {
    for (const resolve of this.waiting.splice(0)) resolve();
  }

  wait() {
    return new Promise((resolve) => this.waiting.push(() => resolve(undefined)));
  }

  /** @param {Uint8Array} grey */
  async put(grey) {
    this.greys.push(grey);
    this.wake();
    while (this.greys.length >= MOST_HELD && !this.closed) await this.wait();
  }

  /** @returns {Promise<Uint8Array | null>} the next grey, null once all are handed over */
  async get() {
    while (!this.greys.length && !this.ended && !this.failure) await this.wait();
    if (this.failure) throw this.failure;
    const grey = this.greys.shift() || null;
    this.wake();
    return grey;
  }

  close() {
    this.closed = true;
    this.greys = [];
    this.wake();
  }
}

/**
 * Decodes the pictures shown at the times of frames `first` ... `end` - 1
 * (`timeOf(k)`, the video's own seconds), from the key picture at or
 * before `start` until the one at `stop`: their greys, in order, into
 * `run`; fewer where the pictures end first.
 * @param {OpenedVideo} opened
 * @param {{first: number, end: number, start: number, stop: number}} span
 * @param {(k: number) => number} timeOf
 * @param {Fitting} fitting
 * @param {Run} run
 * @param {Uint8Array[]} spare greys handed over and given back, to be made again
 */
async function decodeRun(opened, { first, end, start, stop }, timeOf, fitting, run, spare) {
  /** @type {VideoFrame[]} */
  const decoded = [];
  /** @type {unknown} */
  let failure = null;
  const decoder = new VideoDecoder({
    output: (frame) => decoded.push(frame),
    error: (error) => { failure = failure || error; },
  });
  const room = { bytes: new ArrayBuffer(0), luma: /** @type {CoreBuffer | null} */ (null), grey: new core.CoreBuffer(core.format().picture_bytes), spare };
  /** @typedef {{frame: VideoFrame, grey: Uint8Array | null}} Shown */
  /** @type {Shown | null} */
  let current = null;
  let k = first;
  // The frames before `picture`'s time show the one before it (the first
  // picture stands for the times before it too); then it shows.
  const take = async (/** @type {VideoFrame} */ picture) => {
    const begins = picture.timestamp / 1e6;
    if (!current) current = { frame: picture, grey: null };
    while (k < end && timeOf(k) < begins - 1e-6 && !run.closed) {
      if (!current.grey) current.grey = await greysOf(current.frame, fitting, room);
      await run.put(current.grey);
      ++k;
    }
    if (current.frame !== picture) {
      current.frame.close();
      current = { frame: picture, grey: null };
    }
  };
  const chunks = opened.video.chunksFrom(start);
  try {
    decoder.configure(/** @type {VideoDecoderConfig} */ (opened.video.config));
    for (;;) {
      while (decoded.length) await take(/** @type {VideoFrame} */ (decoded.shift()));
      if (failure || k >= end || run.closed) break;
      const next = await chunks.next();
      if (next.done || !next.value) break;
      const chunk = /** @type {EncodedVideoChunk} */ (next.value);
      // The next run's key picture: its pictures are the next run's.
      if (chunk.type === 'key' && chunk.timestamp / 1e6 >= stop - 1e-6) break;
      while (decoder.decodeQueueSize >= DECODE_QUEUE && !failure) {
        await dequeued(decoder);
        while (decoded.length) await take(/** @type {VideoFrame} */ (decoded.shift()));
      }
      if (!failure) decoder.decode(chunk);
    }
    if (!failure && k < end && !run.closed && decoder.state === 'configured') await decoder.flush().catch((error) => { failure = failure || error; });
    while (decoded.length && !failure) await take(/** @type {VideoFrame} */ (decoded.shift()));
    if (failure) throw new VideoError(`its pictures cannot be decoded (${/** @type {Error} */ (failure).message}): it may be damaged; ${READ_BY_RAZI}`);
    // The last picture shows until the next run's, or for its own length at the video's end.
    const last = /** @type {Shown | null} */ (current);
    if (last) {
      const { frame } = last;
      const until = stop < Infinity ? stop : frame.timestamp / 1e6 + Math.max((frame.duration || 0) / 1e6, 1e-3);
      while (k < end && timeOf(k) < until - 1e-6 && !run.closed) {
        if (!last.grey) last.grey = await greysOf(frame, fitting, room);
        await run.put(last.grey);
        ++k;
      }
    }
  } finally {
    run.ended = true;
    run.wake();
    /** @type {Shown | null} */ (current)?.frame.close();
    for (const frame of decoded) frame.close();
    if (decoder.state !== 'closed') decoder.close();
    dropFailure(chunks.return(undefined), 'only waited for');
    if (room.luma) room.luma.free();
    room.grey.free();
  }
}

/**
 * The greys of a part's frames, frame k showing what a player shows at
 * `from` + k / the frames a second, decoded by several runs at once, in
 * order: each run from a key picture of the video to a later one, some
 * seconds on.
 */
export class PictureRuns {
  /**
   * @param {OpenedVideo} opened
   * @param {number} from the video's own seconds
   * @param {number} frames
   * @param {Fitting} fitting
   */
  constructor(opened, from, frames, fitting) {
    this.opened = opened;
    this.frames = frames;
    this.fitting = fitting;
    this.rate = core.format().frames_per_second;
    this.from = from;
    /** @type {Promise<{first: number, end: number, start: number, stop: number}[]>} */
    this.plan = this.planRuns();
    this.given = 0;
    // The greys handed over last, and those given back since: a picture
    // stands for frames one after another, so that once another comes it
    // is handed over no more and its greys are made again.
    /** @type {Uint8Array | null} */
    this.last = null;
    /** @type {Uint8Array[]} */
    this.spare = [];
    /** @type {Run[]} the runs started, in order */
    this.started = [];
    this.closed = false;
    this.run = 0;
  }

  /** @param {number} k */
  timeOf(k) {
    return this.from + k / this.rate;
  }

  /** The runs: from key picture to key picture, each over some seconds. */
  async planRuns() {
    const end = this.timeOf(this.frames);
    /** @type {number[]} */
    const keys = [];
    // Small pictures are decoded by one decoder at a time: one run, one
    // decoder over the whole part, rather than a decoder made and closed
    // anew at each key picture.
    if (!this.large()) return [{ first: 0, end: this.frames, start: this.from, stop: Infinity }];
    for await (const key of this.opened.video.keysFrom(this.from, end)) {
      if (key > this.from + 1e-6 && key < end && (keys.length ? key - keys[keys.length - 1] : key - this.from) >= RUN_SECONDS) keys.push(key);
    }
    const starts = [this.from, ...keys];
    return starts.map((start, r) => {
      const stop = r + 1 < starts.length ? starts[r + 1] : Infinity;
      return { first: r === 0 ? 0 : this.frameAt(start), end: stop === Infinity ? this.frames : this.frameAt(stop), start, stop };
    }).filter((span) => span.end > span.first);
  }

  /** Whether the pictures are large enough to be decoded by several decoders at once. */
  large() {
    const { codedWidth = 0, codedHeight = 0 } = /** @type {VideoDecoderConfig} */ (this.opened.video.config);
    return codedWidth * codedHeight > SMALL_PICTURE;
  }

  /** @param {number} time the first frame at or after it */
  frameAt(time) {
    return Math.min(this.frames, Math.max(0, Math.ceil((time - this.from) * this.rate - 1e-6)));
  }

  /**
   * Starts runs until RUNS are at work from the one being taken on; of
   * large pictures, more while fewer than RUNS are decoding and the greys
   * held ahead are fewer than AHEAD_HELD.
   */
  async startAhead() {
    const plan = await this.plan;
    if (this.closed) return plan;
    const large = this.large();
    const runs = large ? RUNS : 1;
    const roomAhead = () => {
      const ahead = this.started.slice(this.run);
      return large && ahead.filter((run) => !run.ended).length < runs && ahead.reduce((held, run) => held + run.greys.length, 0) < AHEAD_HELD;
    };
    while (this.started.length < plan.length && (this.started.length < this.run + runs || roomAhead())) {
      const run = new Run();
      decodeRun(this.opened, plan[this.started.length], (k) => this.timeOf(k), this.fitting, run, this.spare).then(() => {
        // Its decoder is free for a run further on.
        if (!this.closed) dropFailure(this.startAhead(), 'met later');
      }, (error) => {
        run.failure = error;
        run.wake();
      });
      this.started.push(run);
    }
    return plan;
  }

  /**
   * The greys of the next frame; null once the pictures have ended.
   * @returns {Promise<Uint8Array | null>}
   */
  async next() {
    for (;;) {
      const plan = await this.startAhead();
      if (this.run >= plan.length) return null;
      const grey = await this.started[this.run].get();
      if (grey) {
        ++this.given;
        if (this.last && grey !== this.last && this.spare.length < MOST_HELD) this.spare.push(this.last);
        this.last = grey;
        return grey;
      }
      // A run that ended short of its frames: the pictures end there.
      const { first, end } = plan[this.run];
      if (this.given < end - first) return null;
      ++this.run;
      this.given = 0;
    }
  }

  /**
   * The size of the picture greys that next() handed over were made from,
   * which their levels are adjusted for.
   * @param {Uint8Array} greys
   * @returns {{width: number, height: number}}
   */
  sizeOf(greys) {
    return sizes.get(greys);
  }

  /** Lets go of the runs still at work: their greys are not wanted. */
  close() {
    this.closed = true;
    for (const run of this.started) run.close();
    this.run = Infinity;
  }
}
