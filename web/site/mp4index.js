// The index of a video in the MP4 family (MP4, MOV, M4V): where each sample
// of its tracks lies in the file and when it shows. Only the file's index
// boxes are read (the moov, and the moof of each fragment), their tables'
// counts checked against the boxes and the file before anything is made of
// them, parsed by mp4box, and each track's samples kept as a few typed
// arrays: a table of objects, one per sample of every track, would take a
// hundred megabytes for a disc's half hour of video. The samples' own bytes
// are read later, a track's bytes only, as they are wanted (`samplesOf`).

import { SampleTable } from './sample_table.js';
import { AudioSampleEntry, BoxParser, MP4BoxBuffer, MultiBufferStream, VisualSampleEntry } from './vendor/mp4box/mp4box.all.mjs';

import { dropFailure } from './failures.js';
import { checkTables } from './index_tables.js';
import { DAMAGED, NOT_A_VIDEO, VideoError } from './video_errors.js';


// What a file of the family may start with.
const FIRST_BOXES = ['ftyp', 'moov', 'mdat', 'free', 'wide', 'skip'];
// Each box header is read with what follows it: a read costs the browser
// the same for a few bytes as for this many.
const HEAD = 1 << 16;
// A track's samples are read a window at a time, the bytes of the other
// tracks between them included where they are few, into one buffer
// (WindowReader): windows of a megabyte took a full disc's write 20 MB
// higher when each was a buffer of its own.
const WINDOW = 1 << 18;
const LARGEST_GAP = 1 << 16;
// A stream of the file spans this much, and is read on over gaps of up
// to this many bytes between the windows (those of the other tracks).
const STREAMED = 16 << 20;
const SKIPPED = 1 << 18;

/**
 * @param {Blob} file
 * @param {number} at
 * @param {number} length
 */
async function bytesOf(file, at, length) {
  return new Uint8Array(await file.slice(at, at + length).arrayBuffer());
}

/**
 * Reads stretches of a file, one after another, into one buffer, made
 * again only for a stretch larger than it: a buffer a read, collected
 * later, took a full disc's write 10 MB higher. The stretches come from one
 * stream of a part of the file, read on past the small gaps between
 * them: each part cut from a file costs the browser a fifth of a
 * millisecond, which a window of its own each took a 720p video's write
 * 0.16 s longer. Where the browser cannot read a file into a buffer of the
 * page's (a stream of bytes read by a reader of its own buffers), each
 * read is a buffer of its own.
 */
class WindowReader {
  /** @param {Blob} file */
  constructor(file) {
    this.file = file;
    this.buffer = new ArrayBuffer(WINDOW);
    this.own = true;
    /** @type {ReadableStreamBYOBReader | null} */
    this.reader = null;
    // Where the stream's next byte lies in the file, and where it ends.
    this.at = 0;
    this.end = 0;
  }

  /**
   * Reads `length` bytes of the stream into the buffer from `into` on: how
   * many came, fewer where the stream ended first.
   * @param {number} into
   * @param {number} length
   */
  async fill(into, length) {
    const reader = /** @type {ReadableStreamBYOBReader} */ (this.reader);
    let filled = 0;
    while (filled < length) {
      const { value, done } = await reader.read(new Uint8Array(this.buffer, into + filled, length - filled));
      // The buffer comes back in each answer, moved; gone, a new one is made.
      this.buffer = value ? value.buffer : new ArrayBuffer(this.buffer.byteLength);
      if (done || !value) break;
      filled += value.byteLength;
    }
    this.at += filled;
    return filled;
  }

  /** Lets go of the stream. */
  close() {
    if (this.reader) dropFailure(this.reader.cancel(), 'only waited for');
    this.reader = null;
  }

  /**
   * The bytes from `at` on, `length` of them or fewer where the file ends
   * first, valid until the next read.
   * @param {number} at
   * @param {number} length
   * @returns {Promise<Uint8Array>}
   */
  async read(at, length) {
    if (!this.own) return bytesOf(this.file, at, length);
    if (this.buffer.byteLength < Math.max(length, SKIPPED)) this.buffer = new ArrayBuffer(Math.max(length, SKIPPED));
    if (!this.reader || at < this.at || at - this.at > SKIPPED || at + length > this.end) {
      this.close();
      this.end = Math.min(this.file.size, at + Math.max(length, STREAMED));
      try {
        this.reader = this.file.slice(at, this.end).stream().getReader({ mode: 'byob' });
      } catch {
        this.own = false;
        return bytesOf(this.file, at, length);
      }
      this.at = at;
    }
    // The gap is read over into the buffer, then the stretch.
    if (at > this.at) await this.fill(0, at - this.at);
    const filled = at === this.at ? await this.fill(0, length) : 0;
    return new Uint8Array(this.buffer, 0, filled);
  }
}

/**
 * @param {Uint8Array} bytes
 * @param {number} at
 */
function typeOf(bytes, at) {
  return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

/**
 * The header of the box at `at` of a file of `fileSize` bytes, read into
 * `bytes` from `at` on.
 * @param {Uint8Array} bytes
 * @param {number} at
 * @param {number} fileSize
 * @returns {{type: string, size: number, header: number} | null}
 */
function headerOf(bytes, at, fileSize) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const type = typeOf(bytes, 4);
  if (!/^[\x20-\x7e]{4}$/.test(type)) return null;
  let size = view.getUint32(0);
  let header = 8;
  if (size === 1) {
    if (bytes.length < 16) return null;
    size = Number(view.getBigUint64(8));
    header = 16;
  } else if (size === 0) {
    size = fileSize - at; // the last box, to the end of the file
  }
  if (size < header) return null;
  return { type, size, header };
}

/**
 * One whole box, parsed by mp4box's parser for its type.
 * @param {Uint8Array} bytes
 * @param {string} type
 * @param {number} size
 * @param {number} header
 * @returns {any} the box, as mp4box parses it
 */
function parseBox(bytes, type, size, header) {
  const box = new (/** @type {Record<string, any>} */ (BoxParser.box))[type](size);
  box.start = 0;
  box.hdr_size = header;
  const stream = new MultiBufferStream(MP4BoxBuffer.fromArrayBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + size), 0));
  stream.seek(header);
  box.parse(stream);
  return box;
}

/**
 * A track of a video: its id, its kind, its timescale (time units a
 * second), its sample description as mp4box parses it (`entry`) and its
 * codec, `origin`, the seconds of media time before its start, and its
 * samples; a video track's size, an audio track's rate and channels.
 * @typedef {object} Track
 * @property {number} id
 * @property {'video' | 'audio' | 'other'} kind
 * @property {number} timescale
 * @property {number} duration
 * @property {any} entry
 * @property {string} codec
 * @property {number} origin
 * @property {SampleTable} samples
 * @property {number} delay  seconds of empty edits before the media: a player's time of its start
 * @property {number} turns  quarter turns, clockwise, its pictures are shown turned by (its tkhd's matrix)
 * @property {number} pixelWidth  the shape of a sample (its pasp)
 * @property {number} pixelHeight
 * @property {number} [width]
 * @property {number} [height]
 * @property {number} [sampleRate]
 * @property {number} [channels]
 */

/**
 * The samples a track's own index lists (a file that is not fragmented).
 * @param {any} trak the trak box, as mp4box parses it
 * @param {SampleTable} table
 */
function addIndexedSamples(trak, table) {
  const stbl = trak.mdia.minf.stbl;
  const sizes = stbl.stsz || stbl.stz2;
  const offsets = stbl.stco || stbl.co64;
  if (!sizes || !offsets || !stbl.stsc || !stbl.stts) return;
  const count = sizes.sample_sizes.length;
  const chunks = stbl.stsc;
  let run = 0; // the chunk run of stsc
  let chunk = 0; // the chunk, from 0
  let leftInChunk = chunks.samples_per_chunk.length ? chunks.samples_per_chunk[0] : 0;
  let offset = offsets.chunk_offsets[0];
  let timeRun = 0;
  let leftInTimeRun = stbl.stts.sample_counts[0] || 0;
  let shiftRun = 0;
  let leftInShiftRun = stbl.ctts ? stbl.ctts.sample_counts[0] || 0 : 0;
  let nextSync = 0;
  let dts = 0;
  for (let j = 0; j < count; ++j) {
    while (leftInChunk === 0) {
      ++chunk;
      while (run + 1 < chunks.first_chunk.length && chunk + 1 >= chunks.first_chunk[run + 1]) ++run;
      leftInChunk = chunks.samples_per_chunk[run];
      offset = offsets.chunk_offsets[chunk];
      if (offset === undefined) return; // an index that lists more samples than chunks hold
    }
    while (leftInTimeRun === 0 && timeRun + 1 < stbl.stts.sample_counts.length) leftInTimeRun = stbl.stts.sample_counts[++timeRun];
    const duration = stbl.stts.sample_deltas[timeRun] || 0;
    let shift = 0;
    if (stbl.ctts) {
      while (leftInShiftRun === 0 && shiftRun + 1 < stbl.ctts.sample_counts.length) leftInShiftRun = stbl.ctts.sample_counts[++shiftRun];
      shift = stbl.ctts.sample_offsets[shiftRun] || 0;
      --leftInShiftRun;
    }
    let sync = 1;
    if (stbl.stss) {
      sync = stbl.stss.sample_numbers[nextSync] === j + 1 ? 1 : 0;
      if (sync) ++nextSync;
    }
    const size = sizes.sample_sizes[j];
    table.add({ offset, size, dts, cts: dts + shift, duration, sync });
    offset += size;
    dts += duration;
    --leftInChunk;
    --leftInTimeRun;
  }
}

/**
 * The movie time of the empty edits before the first that plays media.
 * @param {{media_time: number, segment_duration: number}[]} edits
 */
function emptyEditsBefore(edits) {
  let empty = 0;
  for (const edit of edits) {
    if (edit.media_time >= 0) break;
    empty += edit.segment_duration;
  }
  return empty;
}

/**
 * The samples of one fragment (a moof at `at` of the file), added to the
 * tables of the tracks it carries.
 * @param {any} moof the moof box, as mp4box parses it
 * @param {number} at
 * @param {Track[]} tracks
 * @param {any[]} trexs the movie's trex boxes
 */
function addFragment(moof, at, tracks, trexs) {
  let previousEnd = at; // where the last track fragment's bytes ended
  for (const traf of moof.trafs) {
    const tfhd = traf.tfhd;
    const track = tracks.find((t) => t.id === tfhd.track_id);
    if (!track) continue;
    const trex = trexs.find((t) => t.track_id === tfhd.track_id) || {};
    const defaultDuration = tfhd.flags & 0x8 ? tfhd.default_sample_duration : trex.default_sample_duration || 0;
    const defaultSize = tfhd.flags & 0x10 ? tfhd.default_sample_size : trex.default_sample_size || 0;
    const defaultFlags = tfhd.flags & 0x20 ? tfhd.default_sample_flags : trex.default_sample_flags || 0;
    const table = track.samples;
    // Where the fragment's offsets count from: given, the moof's own start,
    // or where the track fragment before it ended.
    let base = previousEnd;
    if (tfhd.flags & 0x1) base = tfhd.base_data_offset;
    else if (tfhd.flags & 0x20000 || traf === moof.trafs[0]) base = at;
    let dts = traf.tfdt ? traf.tfdt.baseMediaDecodeTime : table.end;
    let position = base;
    traf.truns.forEach((/** @type {any} */ trun, /** @type {number} */ r) => {
      if (trun.flags & 0x1) position = base + trun.data_offset;
      else if (r === 0) position = base;
      for (let k = 0; k < trun.sample_count; ++k) {
        let flags = defaultFlags;
        if (trun.flags & 0x400) flags = trun.sample_flags[k];
        else if (k === 0 && trun.flags & 0x4) flags = trun.first_sample_flags;
        const size = trun.flags & 0x200 ? trun.sample_size[k] : defaultSize;
        const duration = trun.flags & 0x100 ? trun.sample_duration[k] : defaultDuration;
        const shift = trun.flags & 0x800 ? trun.sample_composition_time_offset[k] : 0;
        table.add({ offset: position, size, dts, cts: dts + shift, duration, sync: (flags >> 16) & 1 ? 0 : 1 });
        position += size;
        dts += duration;
      }
    });
    previousEnd = position;
  }
}

/**
 * @param {any} trak the trak box, as mp4box parses it
 * @param {number} movieTimescale the mvhd's, which an edit list's durations count in
 * @returns {Track}
 */
function trackOf(trak, movieTimescale) {
  const entry = trak.mdia.minf.stbl.stsd.entries[0];
  const sizes = trak.mdia.minf.stbl.stsz || trak.mdia.minf.stbl.stz2;
  const edits = trak.edts && trak.edts.elst && trak.edts.elst.entries;
  /** @type {Track & {edit?: {media_time: number}}} */
  const track = {
    id: trak.tkhd.track_id,
    kind: entry instanceof VisualSampleEntry ? 'video' : entry instanceof AudioSampleEntry ? 'audio' : 'other',
    timescale: trak.mdia.mdhd.timescale,
    duration: trak.mdia.mdhd.duration,
    entry,
    codec: entry ? entry.getCodec() : '',
    // Where the track's media time starts: the edit list's first entry,
    // which for AAC skips the encoder's priming samples.
    edit: edits ? edits.find((/** @type {{media_time: number}} */ e) => e.media_time >= 0) : undefined,
    samples: new SampleTable(sizes ? sizes.sample_sizes.length : 0),
    origin: 0,
    // Empty edits before it: the track starts that much later, as a player plays it.
    delay: edits ? emptyEditsBefore(edits) / (movieTimescale || 1) : 0,
    turns: 0,
    pixelWidth: 1,
    pixelHeight: 1,
  };
  const matrix = trak.tkhd.matrix;
  if (matrix && matrix.length >= 5) {
    // (1, 0) goes to (a, b); a flip is undone first. Clockwise, as mediabunny takes it.
    const [a, b, , c, d] = matrix;
    const degrees = (Math.atan2(b, a * d - b * c < 0 ? -a : a) * 180) / Math.PI;
    track.turns = ((Math.round(degrees / 90) % 4) + 4) % 4;
  }
  if (entry && entry.pasp && entry.pasp.hSpacing > 0 && entry.pasp.vSpacing > 0) {
    track.pixelWidth = entry.pasp.hSpacing;
    track.pixelHeight = entry.pasp.vSpacing;
  }
  if (entry instanceof VisualSampleEntry) {
    track.width = entry.getWidth() || trak.tkhd.width / 65536;
    track.height = entry.getHeight() || trak.tkhd.height / 65536;
  } else if (entry instanceof AudioSampleEntry) {
    track.sampleRate = entry.getSampleRate();
    track.channels = entry.getChannelCount();
  }
  addIndexedSamples(trak, track.samples);
  return track;
}

/**
 * The index of `file`: its length in seconds and its tracks. A file that
 * is not of the family, or holds no index, is a VideoError.
 * @param {Blob} file
 * @returns {Promise<{seconds: number, tracks: Track[]}>}
 */
export async function readIndex(file) {
  /** @type {any} the moov box, as mp4box parses it */
  let moov = null;
  /** @type {(Track & {edit?: {media_time: number}})[]} */
  let tracks = [];
  /** @type {any[]} */
  let trexs = [];
  for (let at = 0; at + 8 <= file.size;) {
    let bytes = await bytesOf(file, at, Math.min(HEAD, file.size - at));
    const box = headerOf(bytes, at, file.size);
    if (at === 0 && !(box && FIRST_BOXES.includes(box.type))) throw new VideoError(NOT_A_VIDEO);
    // A box that runs past the end (a recording cut short) ends the file.
    if (!box || at + box.size > file.size) break;
    if (box.type === 'moov' || (box.type === 'moof' && moov)) {
      if (box.size > bytes.length) bytes = await bytesOf(file, at, box.size);
      checkTables(bytes, 0, box.size, file.size);
      try {
        const parsed = parseBox(bytes, box.type, box.size, box.header);
        if (box.type === 'moov' && !moov) {
          moov = parsed;
          // A track whose index cannot be understood is left out.
          tracks = moov.traks.flatMap((/** @type {any} */ trak) => {
            try {
              return [trackOf(trak, moov.mvhd ? moov.mvhd.timescale : 1)];
            } catch {
              return [];
            }
          });
          trexs = (moov.mvex && moov.mvex.trexs) || [];
        } else if (box.type === 'moof') {
          addFragment(parsed, at, tracks, trexs);
        }
      } catch (error) {
        if (error instanceof VideoError) throw error;
        throw new VideoError(DAMAGED);
      }
    }
    at += box.size;
  }
  // A file of the family without its index: a recording or a download cut short.
  if (!moov) throw new VideoError(file.size < 8 ? NOT_A_VIDEO : DAMAGED);
  for (const track of tracks) {
    track.samples.seal();
    track.origin = (track.edit ? track.edit.media_time / track.timescale : 0) - track.delay;
    delete track.edit;
  }
  let seconds = moov.mvhd && moov.mvhd.timescale ? moov.mvhd.duration / moov.mvhd.timescale : 0;
  if (!seconds) {
    // A fragmented file's index may give no length: its samples do.
    for (const track of tracks) {
      const { samples } = track;
      for (let j = 0; j < samples.count; ++j) {
        seconds = Math.max(seconds, (samples.cts[j] + samples.duration[j]) / track.timescale - track.origin);
      }
    }
  }
  return { seconds, tracks };
}

/**
 * The bytes of `track`'s samples from sample `first` on, in decode order,
 * as batches of {index, data}: one read of the file for each window of
 * samples lying close together.
 * @param {Blob} file
 * @param {Track} track
 * @param {number} first
 * @returns {AsyncGenerator<{index: number, data: Uint8Array}[]>}
 */
export async function* samplesOf(file, track, first) {
  const { offset, size, count } = track.samples;
  // The batch's bytes are the window's until the next is read: the
  // chunks made of them copy them first.
  const window = new WindowReader(file);
  try {
    for (let j = first; j < count;) {
      const start = offset[j];
      let last = j;
      let end = start + size[j];
      while (last + 1 < count) {
        const next = last + 1;
        if (offset[next] < end || offset[next] - end > LARGEST_GAP || offset[next] + size[next] - start > WINDOW) break;
        last = next;
        end = offset[next] + size[next];
      }
      const bytes = await window.read(start, end - start);
      if (bytes.length < end - start) throw new VideoError('it ends before the last of its samples: the file is cut short. Give a shorter part, or copy it again');
      const batch = [];
      for (let k = j; k <= last; ++k) batch.push({ index: k, data: bytes.subarray(offset[k] - start, offset[k] - start + size[k]) });
      yield batch;
      j = last + 1;
    }
  } finally {
    window.close();
  }
}
