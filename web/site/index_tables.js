// The tables of an MP4 index (the moov's, a fragment's moof), checked
// against the boxes that hold them and the file before mp4box makes arrays
// of them: a crafted index that claims billions of samples is refused at
// once, in the page's words, with no memory taken for it.

import { DAMAGED, READ_BY_RAZI, VideoError } from './video_errors.js';

// The most samples a track's index may list: 20 million, over 90 hours of
// 60 pictures a second. An index that lists more is no video's this page
// reads, and its tables would take gigabytes.
const MOST_SAMPLES = 20e6;
// Boxes that hold other boxes, whose tables are checked.
const CONTAINERS = ['moov', 'trak', 'mdia', 'minf', 'stbl', 'edts', 'mvex', 'moof', 'traf'];
// Of each table box, the bytes before its entries and the bytes an entry takes.
/** @type {Record<string, {at: number, entry: (version: number, flags: number) => number}>} */
const TABLES = {
  stco: { at: 8, entry: () => 4 }, co64: { at: 8, entry: () => 8 }, stts: { at: 8, entry: () => 8 }, ctts: { at: 8, entry: () => 8 },
  stsc: { at: 8, entry: () => 12 }, stss: { at: 8, entry: () => 4 }, elst: { at: 8, entry: (version) => (version === 1 ? 20 : 12) },
  trun: { at: 8, entry: (_, flags) => 4 * [0x100, 0x200, 0x400, 0x800].filter((bit) => flags & bit).length },
};

/**
 * @param {Uint8Array} bytes
 * @param {number} at
 */
function typeOf(bytes, at) {
  return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

/**
 * Checks the tables of the boxes in `bytes` from `at` to `end` (and in
 * the boxes they hold) against their own sizes and the file's: a count of
 * entries that the box cannot hold, or of samples the file cannot, is a
 * VideoError before mp4box makes arrays of them.
 * @param {Uint8Array} bytes
 * @param {number} at
 * @param {number} end
 * @param {number} fileSize
 */
export function checkTables(bytes, at, end, fileSize) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  while (at + 8 <= end) {
    let size = view.getUint32(at);
    const type = typeOf(bytes, at + 4);
    let header = 8;
    if (size === 1 && at + 16 <= end) {
      size = Number(view.getBigUint64(at + 8));
      header = 16;
    } else if (size === 0) {
      size = end - at;
    }
    if (size < header || at + size > end) throw new VideoError(DAMAGED);
    const body = at + header;
    const length = size - header;
    if (CONTAINERS.includes(type)) {
      checkTables(bytes, body, at + size, fileSize);
    } else if (type === 'stsz' || type === 'stz2') {
      if (length < 12) throw new VideoError(DAMAGED);
      const count = view.getUint32(body + 8);
      const each = type === 'stsz' ? view.getUint32(body + 4) : 0;
      const bits = type === 'stz2' ? bytes[body + 7] : 32;
      // Sizes listed: as many as the box holds. One size for all: as many as the file holds.
      if (each === 0 ? 12 + Math.ceil((count * bits) / 8) > length : count * each > fileSize) throw new VideoError(DAMAGED);
      if (count > MOST_SAMPLES) throw new VideoError(`its index lists ${count.toLocaleString('en')} samples, more than this page reads: ${READ_BY_RAZI}`);
    } else if (TABLES[type]) {
      if (length < TABLES[type].at) throw new VideoError(DAMAGED);
      const version = bytes[body];
      const flags = view.getUint32(body) & 0xffffff;
      const count = view.getUint32(body + 4);
      // A track fragment's run may hold a data offset and its first sample's flags before its entries.
      const before = type === 'trun' ? 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0) : TABLES[type].at;
      if (count > MOST_SAMPLES || before + count * TABLES[type].entry(version, flags) > length) throw new VideoError(DAMAGED);
    }
    at += size;
  }
}

