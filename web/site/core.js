// The core in WebAssembly, as the worker calls it: the functions of
// web_api.h with strings and JSON answers, and buffers in the core's
// memory. The picked folders are mounted for it in mounts.js.

import createRaziCore from './razi_core.js';
import * as readAhead from './read_ahead.js';

/** @typedef {import('./razi_core.js').RaziCore} RaziCore */
/** @typedef {import('./razi_core.js').Handle} Handle */
/** @typedef {import('./razi_core.js').Pointer} Pointer */
/** @typedef {import('./protocol.js').Format} Format */
/** @typedef {import('./protocol.js').Entry} Entry */

/** @type {RaziCore | null} */
let loaded = null;
/** @type {Format | null} */
let loadedFormat = null;

/** Loads the core, once. */
export async function loadCore() {
  if (!loaded) {
    const core = await createRaziCore();
    readAhead.install(core);
    loadedFormat = JSON.parse(core.UTF8ToString(core._razi_format()));
    loaded = core;
  }
  return loaded;
}

/** @returns {RaziCore} the core, once loaded */
export function core() {
  if (!loaded) throw new Error('the core is not loaded yet');
  return loaded;
}

/** @returns {Format} the disc's numbers and names, once the core is loaded */
export function format() {
  if (!loadedFormat) throw new Error('the core is not loaded yet');
  return loadedFormat;
}

/** @returns {boolean} whether the core is loaded */
export function isLoaded() {
  return loaded !== null;
}

/**
 * Calls `call` with each of `strings` in the core's memory.
 * @template T
 * @param {string[]} strings
 * @param {(...pointers: Pointer[]) => T} call
 * @returns {T}
 */
function withStrings(strings, call) {
  const pointers = strings.map((text) => {
    const size = core().lengthBytesUTF8(text) + 1;
    const pointer = core()._malloc(size);
    core().stringToUTF8(text, pointer, size);
    return pointer;
  });
  try {
    return call(...pointers);
  } finally {
    pointers.forEach((pointer) => core()._free(pointer));
  }
}

/** @param {Pointer} pointer */
function text(pointer) {
  return core().UTF8ToString(pointer);
}

/** @returns {any} the JSON object the last call left */
export function result() {
  return JSON.parse(text(core()._razi_result()));
}

/** A buffer in the core's memory; its view is taken afresh after each
 * call, for the memory may have grown. */
export class CoreBuffer {
  /** @param {number} size bytes */
  constructor(size) {
    this.size = size;
    /** @type {Pointer} */
    this.pointer = core()._malloc(size);
  }

  /**
   * `buffer` when it holds `size` bytes, else a new buffer of that size,
   * `buffer` freed.
   * @param {CoreBuffer | null} buffer
   * @param {number} size
   */
  static atLeast(buffer, size) {
    if (buffer && buffer.size >= size) return buffer;
    if (buffer) buffer.free();
    return new CoreBuffer(size);
  }

  view(length = this.size) {
    return core().HEAPU8.subarray(this.pointer, this.pointer + length);
  }

  /** @param {number} count */
  floats(count) {
    return new Float32Array(core().HEAPU8.buffer, this.pointer, count);
  }

  free() {
    core()._free(this.pointer);
    this.pointer = 0;
  }
}

/** @param {Handle} handle */
export function close(handle) {
  core()._razi_close(handle);
}

/**
 * Seconds of the time `time` writes, as razi takes it; null for no time.
 * @param {string} time
 */
export function parseTime(time) {
  const seconds = withStrings([time], (pointer) => core()._razi_parse_time(pointer));
  return seconds < 0 ? null : seconds;
}

/**
 * The part a track of `frames` frames from `start` takes, as a plan shows it.
 * @param {number} start
 * @param {number} frames
 */
export function partText(start, frames) {
  return text(core()._razi_part_text(start, frames));
}

/**
 * The kilobytes a file of `bytes` bytes counts for in the disc's total.
 * @param {number} bytes
 */
export function countedKilobytes(bytes) {
  return core()._razi_counted_kilobytes(bytes);
}

/** @param {number} number */
export function trackName(number) {
  return text(core()._razi_track_name(number));
}

/**
 * The number of the frame image `name` names ("7.bmp"), -1 for none.
 * @param {string} name
 */
export function imageNumber(name) {
  return withStrings([name], (pointer) => core()._razi_image_number(pointer));
}

/**
 * The number of the track file `name` names ("7.BIN"), -1 for none.
 * @param {string} name
 */
export function trackNumber(name) {
  return withStrings([name], (pointer) => core()._razi_track_number(pointer));
}

/**
 * Whether two names are one without regard to letter case.
 * @param {string} a
 * @param {string} b
 */
export function sameName(a, b) {
  return withStrings([a, b], (x, y) => core()._razi_same_name(x, y)) === 1;
}

/** @param {string} folder */
export function filesOpen(folder) {
  return withStrings([folder], (path) => core()._razi_files_open(path));
}
/**
 * @param {Handle} handle
 * @param {CoreBuffer} buffer
 * @param {number} frames
 */
export function filesTake(handle, buffer, frames) {
  return core()._razi_files_take(handle, buffer.pointer, frames);
}

/**
 * @param {number} frames
 * @param {string} dither
 */
export function pushedOpen(frames, dither) {
  return withStrings([dither], (name) => core()._razi_pushed_open(frames, name));
}
/**
 * @param {Handle} handle
 * @param {CoreBuffer} grey
 */
export function pushedPicture(handle, grey) {
  core()._razi_pushed_picture(handle, grey.pointer);
}
/**
 * @param {Handle} handle
 * @param {CoreBuffer} buffer
 * @param {number} count
 */
export function pushedSound(handle, buffer, count) {
  core()._razi_pushed_sound(handle, buffer.pointer, count);
}
/**
 * @param {Handle} handle
 * @param {CoreBuffer} buffer
 * @param {number} frames
 * @param {boolean} finishing
 */
export function pushedTake(handle, buffer, frames, finishing) {
  return core()._razi_pushed_take(handle, buffer.pointer, frames, finishing ? 1 : 0);
}

/**
 * A decoded picture's luma plane into 80 x 80 greys, as razi fits its
 * pictures (razi_fit_luma); 0, or -1.
 * @param {CoreBuffer} luma
 * @param {number} width
 * @param {number} height
 * @param {number} stride bytes
 * @param {number} bits
 * @param {boolean} limited
 * @param {number} pixelWidth
 * @param {number} pixelHeight
 * @param {number} turns quarter turns, clockwise
 * @param {boolean} oneField only the rows of its first field: one moment of an interlaced picture
 * @param {string} fit
 * @param {CoreBuffer} grey
 */
export function fitLuma(luma, width, height, stride, bits, limited, pixelWidth, pixelHeight, turns, oneField, fit, grey) {
  return withStrings([fit], (name) => core()._razi_fit_luma(luma.pointer, width, height, stride, bits, limited ? 1 : 0,
    pixelWidth, pixelHeight, turns, oneField ? 1 : 0, name, grey.pointer));
}

/**
 * The part of a video a track takes, as razi disc takes it: where its
 * first frame lies, its frames and the text a plan shows.
 * @param {number} picturesStart
 * @param {number} picturesEnd
 * @param {number} start
 * @param {number | null} duration null: to the end
 * @returns {{start: number, frames: number, part: string}}
 */
export function videoPart(picturesStart, picturesEnd, start, duration) {
  return JSON.parse(text(core()._razi_video_part(picturesStart, picturesEnd, start, duration == null ? -1 : duration)));
}

/**
 * Checks the head of a frame image as a conversion does: null when it can
 * be a frame, else the message.
 * @param {Uint8Array} head its first bytes
 * @param {number} size the file's
 * @param {string} path as messages name it
 * @returns {import('./protocol.js').Message | null}
 */
export function checkFrameImage(head, size, path) {
  const buffer = new CoreBuffer(Math.max(1, head.length));
  try {
    buffer.view(head.length).set(head);
    return withStrings([path], (name) => core()._razi_check_frame_image(buffer.pointer, head.length, size, name)) ? null : result();
  } finally {
    buffer.free();
  }
}

/**
 * @param {number} rate
 * @param {number} channels
 */
export function meterOpen(rate, channels) {
  return core()._razi_meter_open(rate, channels);
}
/**
 * @param {Handle} handle
 * @param {CoreBuffer} samples
 * @param {number} moments
 */
export function meterAdd(handle, samples, moments) {
  core()._razi_meter_add(handle, samples.pointer, moments);
}
/**
 * @param {Handle} handle
 * @param {number} target
 * @returns {{ok: boolean, gain: number, held_back: boolean, reaches: number}}
 */
export function meterFigures(handle, target) {
  return JSON.parse(text(core()._razi_meter_figures(handle, target)));
}

/**
 * @param {number} rate
 * @param {number} channels
 * @param {number} gain
 * @param {string} dither
 */
export function soundOpen(rate, channels, gain, dither) {
  return withStrings([dither], (name) => core()._razi_sound_open(rate, channels, gain, name));
}
/**
 * @param {Handle} handle
 * @param {CoreBuffer} samples
 * @param {number} moments
 */
export function soundAdd(handle, samples, moments) {
  return core()._razi_sound_add(handle, samples.pointer, moments);
}
/** @param {Handle} handle */
export function soundFinish(handle) {
  return core()._razi_sound_finish(handle);
}
/**
 * @param {Handle} handle
 * @param {CoreBuffer} buffer
 * @param {number} max
 */
export function soundTake(handle, buffer, max) {
  return core()._razi_sound_take(handle, buffer.pointer, max);
}

/**
 * The plan of a disc of parts of `frames` frames each.
 * @param {number[]} frames
 * @param {number} tracksPresent
 * @param {number} kilobytesPresent
 * @param {string} fit
 */
export function plan(frames, tracksPresent, kilobytesPresent, fit) {
  const buffer = new CoreBuffer(Math.max(1, frames.length) * 8);
  try {
    new Float64Array(core().HEAPU8.buffer, buffer.pointer, frames.length).set(frames);
    return withStrings([fit], (name) =>
      JSON.parse(text(core()._razi_plan(buffer.pointer, frames.length, tracksPresent, kilobytesPresent, name))));
  } finally {
    buffer.free();
  }
}

/**
 * @param {number} files
 * @param {boolean} pregap
 */
export function cueSheet(files, pregap) {
  return text(core()._razi_cue_sheet(files, pregap ? 1 : 0));
}
/** @param {number} kilobytes */
export function fillerLength(kilobytes) {
  return core()._razi_filler_length(kilobytes);
}

/**
 * @param {CoreBuffer} bytes
 * @param {number} frame
 * @param {CoreBuffer} levels
 * @param {CoreBuffer} audio
 */
export function readFrame(bytes, frame, levels, audio) {
  return core()._razi_read_frame(bytes.pointer, frame, levels.pointer, audio.pointer);
}

/**
 * @param {string} path
 * @returns {{ok: boolean, lines: string[], error: string}}
 */
export function inspect(path) {
  withStrings([path], (name) => core()._razi_inspect(name));
  return result();
}

/** @param {string} folder */
export function scanDisc(folder) {
  withStrings([folder], (name) => core()._razi_scan_disc(name));
  return result();
}

/**
 * The tracks a disc folder plays, with their pregaps.
 * @param {string} folder
 * @param {boolean} pregap
 */
export function discTracks(folder, pregap) {
  withStrings([folder], (name) => core()._razi_disc_tracks(name, pregap ? 1 : 0));
  return result();
}

/**
 * The pictures of one track with its settings, as a list names them (fit
 * "crop", crop "top" or "0.3,0.5", levels "auto", sharpen); 0 and the
 * message (result()) for a setting razi does not take.
 * @param {string} fit
 * @param {string} crop
 * @param {string} levels
 * @param {boolean} sharpen
 * @returns {Handle}
 */
export function pictureOpen(fit, crop, levels, sharpen) {
  return withStrings([fit, crop, levels], (f, c, l) => core()._razi_picture_open(f, c, l, sharpen ? 1 : 0));
}

/**
 * A decoded picture's luma into the greys of the track of `handle`, at its
 * fit and crop point (razi_picture_luma); 0, or -1.
 * @param {Handle} handle
 * @param {CoreBuffer} luma
 * @param {number} width
 * @param {number} height
 * @param {number} stride bytes
 * @param {number} bits
 * @param {boolean} limited
 * @param {number} pixelWidth
 * @param {number} pixelHeight
 * @param {number} turns
 * @param {boolean} oneField
 * @param {CoreBuffer} grey
 */
export function pictureLuma(handle, luma, width, height, stride, bits, limited, pixelWidth, pixelHeight, turns, oneField, grey) {
  return core()._razi_picture_luma(handle, luma.pointer, width, height, stride, bits, limited ? 1 : 0, pixelWidth, pixelHeight,
    turns, oneField ? 1 : 0, grey.pointer);
}

/**
 * The levels and sharpening of the track of `handle` on the next frame's
 * greys, fitted from a picture of that shape (razi_picture_adjust); 0, or -1.
 * @param {Handle} handle
 * @param {CoreBuffer} grey
 * @param {{width: number, height: number}} size the picture's, in samples
 * @param {{pixelWidth: number, pixelHeight: number, turns: number, oneField: boolean}} shape
 * @param {boolean} restart
 */
export function pictureAdjust(handle, grey, size, shape, restart) {
  return core()._razi_picture_adjust(handle, grey.pointer, size.width, size.height, shape.pixelWidth, shape.pixelHeight,
    shape.turns, shape.oneField ? 1 : 0, restart ? 1 : 0);
}

/**
 * Reads a disc list's text with razi's own reader (razi_list_read).
 * @param {string} listText
 * @param {string} name the list's, as its messages name it
 * @returns {any} {ok, audio_across, tracks}, or {ok: false, title, prompt}
 */
export function listRead(listText, name) {
  withStrings([listText, name], (pointer, named) => core()._razi_list_read(pointer, named));
  return result();
}

/** @returns {{names: string[], values: Record<string, string[]>}} the settings a track may give, and their values */
export function listSettings() {
  return JSON.parse(text(core()._razi_list_settings()));
}

/**
 * A disc list being written: its tracks, their settings and the song
 * across, through razi's own writer.
 */
export class ListWriter {
  constructor() {
    /** @type {Handle} */
    this.handle = core()._razi_list_open();
  }

  /**
   * A track more: the part of `path` from `start`, `duration` long (null: to its end).
   * @param {string} path
   * @param {number} start
   * @param {number | null} duration
   * @returns {boolean} false, and the message in result(), for a part no video has
   */
  track(path, start, duration) {
    return withStrings([path], (name) => core()._razi_list_track(this.handle, name, start, duration == null ? -1 : duration)) === 0;
  }

  /**
   * The last track's setting `name` as `value`.
   * @param {string} name
   * @param {string} value
   * @returns {boolean} false, and razi's message in result(), for a value it does not take
   */
  setting(name, value) {
    return withStrings([name, value], (n, v) => core()._razi_list_setting(this.handle, n, v)) === 0;
  }

  /**
   * The last track's settings made those it is made with over the disc's,
   * the last track of `disc`, as razi's --write-list writes them.
   * @param {ListWriter} disc
   */
  madeWith(disc) {
    return core()._razi_list_made_with(this.handle, disc.handle) === 0;
  }

  /** @param {string} song the song across the tracks, "" for none */
  across(song) {
    withStrings([song], (name) => core()._razi_list_across(this.handle, name));
  }

  text() {
    return text(core()._razi_list_text(this.handle));
  }

  close() {
    core()._razi_close(this.handle);
  }
}

/**
 * Every setting a track is made with: the last track's of `own` over the
 * last track's of `disc`, as razi disc makes it.
 * @param {ListWriter} disc
 * @param {ListWriter} own
 * @returns {Record<string, string>}
 */
export function trackSettings(disc, own) {
  return JSON.parse(text(core()._razi_track_settings(disc.handle, own.handle))).settings;
}

/**
 * Whether a pushed track's sound fades in at its start and out at its end.
 * @param {Handle} handle
 * @param {boolean} fadeIn
 * @param {boolean} fadeOut
 */
export function pushedFades(handle, fadeIn, fadeOut) {
  core()._razi_pushed_fades(handle, fadeIn ? 1 : 0, fadeOut ? 1 : 0);
}

/**
 * Where a song across tracks of `frames` frames each starts on each, in
 * seconds of the song, as razi disc starts it; null for frames no disc has.
 * @param {number[]} frames
 * @returns {number[] | null}
 */
export function songStarts(frames) {
  const buffer = new CoreBuffer(Math.max(1, frames.length) * 16);
  try {
    new Float64Array(core().HEAPU8.buffer, buffer.pointer, frames.length).set(frames);
    const starts = buffer.pointer + frames.length * 8;
    if (core()._razi_song_starts(buffer.pointer, frames.length, starts) !== 0) return null;
    return Array.from(new Float64Array(core().HEAPU8.buffer, starts, frames.length));
  } finally {
    buffer.free();
  }
}
