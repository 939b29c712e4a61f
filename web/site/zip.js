// A zip file written as a stream, one entry after the other, none of it
// held whole: the tracks stored as they are, and a run of zeros (the
// filler) deflated, which makes hundreds of megabytes a few.

const CRC_TABLE = (() => {
  const table = new Uint32Array(8 * 256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  // Slicing by eight: table[k * 256 + n] is the CRC of n followed by k zeros.
  for (let n = 0; n < 256; ++n) {
    for (let k = 1; k < 8; ++k) {
      const before = table[(k - 1) * 256 + n];
      table[k * 256 + n] = (table[before & 0xff] ^ (before >>> 8)) >>> 0;
    }
  }
  return table;
})();

/**
 * The CRC-32 of `bytes` continued from `crc` (0 for a new one).
 * @param {Uint8Array} bytes
 * @param {number} [crc]
 */
export function crc32(bytes, crc = 0) {
  let c = ~crc >>> 0;
  let i = 0;
  const t = CRC_TABLE;
  for (const end = bytes.length - 8; i <= end; i += 8) {
    const a = (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24)) ^ c;
    c = t[7 * 256 + (a & 0xff)] ^ t[6 * 256 + ((a >>> 8) & 0xff)] ^ t[5 * 256 + ((a >>> 16) & 0xff)] ^
        t[4 * 256 + (a >>> 24)] ^ t[3 * 256 + bytes[i + 4]] ^ t[2 * 256 + bytes[i + 5]] ^
        t[256 + bytes[i + 6]] ^ t[bytes[i + 7]];
  }
  for (; i < bytes.length; ++i) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

/** @typedef {(bytes: Uint8Array) => void} Push */

// Bits written from the lowest up, as deflate packs them.
class BitWriter {
  /** @param {Push} push */
  constructor(push) {
    this.push = push;
    this.buffer = new Uint8Array(1 << 16);
    this.at = 0;
    this.bits = 0;
    this.count = 0;
  }
  /**
   * @param {number} value
   * @param {number} count bits
   */
  put(value, count) {
    this.bits |= value << this.count;
    this.count += count;
    while (this.count >= 8) {
      this.buffer[this.at++] = this.bits & 0xff;
      this.bits >>>= 8;
      this.count -= 8;
      if (this.at === this.buffer.length) this.flush();
    }
  }
  /**
   * A Huffman code goes out from its first bit on.
   * @param {number} value
   * @param {number} count bits
   */
  code(value, count) {
    let reversed = 0;
    for (let i = 0; i < count; ++i) reversed |= ((value >> i) & 1) << (count - 1 - i);
    this.put(reversed, count);
  }
  flush(final = false) {
    if (final && this.count > 0) {
      this.buffer[this.at++] = this.bits & 0xff;
      this.bits = 0;
      this.count = 0;
    }
    if (this.at > 0) this.push(this.buffer.slice(0, this.at));
    this.at = 0;
  }
}

const LENGTH_BASES = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131,
  163, 195, 227, 258];
const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];

/**
 * The fixed Huffman codes of deflate for the symbols used here.
 * @param {BitWriter} writer
 * @param {number} symbol
 */
function literalLength(writer, symbol) {
  if (symbol < 144) writer.code(0x30 + symbol, 8);
  else if (symbol < 256) writer.code(0x190 + symbol - 144, 9);
  else if (symbol < 280) writer.code(symbol - 256, 7);
  else writer.code(0xc0 + symbol - 280, 8);
}

/**
 * @param {BitWriter} writer
 * @param {number} length
 */
function match(writer, length) {
  let index = LENGTH_BASES.length - 1;
  while (LENGTH_BASES[index] > length) --index;
  literalLength(writer, 257 + index);
  if (LENGTH_EXTRA[index]) writer.put(length - LENGTH_BASES[index], LENGTH_EXTRA[index]);
  writer.code(0, 5); // distance 1
}

/**
 * `length` zero bytes as one fixed-Huffman deflate block: a zero, then
 * copies of the byte before; handed to `push` in pieces.
 * @param {number} length
 * @param {Push} push
 */
export function deflateZeros(length, push) {
  const writer = new BitWriter(push);
  writer.put(1, 1); // the last block
  writer.put(1, 2); // fixed codes
  if (length > 0) {
    literalLength(writer, 0);
    let left = length - 1;
    for (; left >= 258; left -= 258) match(writer, 258);
    if (left >= 3) match(writer, left);
    else for (; left > 0; --left) literalLength(writer, 0);
  }
  literalLength(writer, 256);
  writer.flush(true);
}

/**
 * The CRC-32 of `length` zero bytes.
 * @param {number} length
 */
export function crc32OfZeros(length) {
  const zeros = new Uint8Array(1 << 20);
  let crc = 0;
  for (let left = length; left > 0; left -= zeros.length) crc = crc32(left >= zeros.length ? zeros : zeros.subarray(0, left), crc);
  return crc;
}

const DOS_DATE = ((2026 - 1980) << 9) | (1 << 5) | 1; // 1 January 2026: no clock of the user's is told
const DOS_TIME = 0;

/** @param {string} text */
function utf8(text) {
  return new TextEncoder().encode(text);
}

/**
 * A zip file handed to `write(bytes)` (awaited: its pace sets the writer's)
 * as it is made. Entries go in one at a time; `finish` writes the
 * central directory. Sizes stay under 4 GB, as a disc's files do.
 */
/**
 * An entry written: where it starts, its name, method, CRC and sizes.
 * @typedef {{nameBytes: Uint8Array, method: number, offset: number, crc: number, size: number, compressed: number}} ZipEntry
 */

export class ZipWriter {
  /** @param {(bytes: Uint8Array) => Promise<void>} write */
  constructor(write) {
    this.write = write;
    this.offset = 0;
    /** @type {ZipEntry[]} */
    this.entries = [];
  }

  /** @param {Uint8Array} bytes */
  async put(bytes) {
    this.offset += bytes.length;
    await this.write(bytes);
  }

  /**
   * @param {string} name
   * @param {number} method
   */
  header(name, method) {
    const nameBytes = utf8(name);
    const header = new Uint8Array(30 + nameBytes.length);
    const view = new DataView(header.buffer);
    view.setUint32(0, 0x04034b50, true);
    view.setUint16(4, 20, true); // version needed: 2.0
    view.setUint16(6, 0x0808, true); // sizes in the descriptor after the data; UTF-8 names
    view.setUint16(8, method, true);
    view.setUint16(10, DOS_TIME, true);
    view.setUint16(12, DOS_DATE, true);
    view.setUint16(26, nameBytes.length, true);
    header.set(nameBytes, 30);
    return { header, nameBytes };
  }

  /** @param {ZipEntry} entry */
  async descriptor(entry) {
    const descriptor = new Uint8Array(16);
    const view = new DataView(descriptor.buffer);
    view.setUint32(0, 0x08074b50, true);
    view.setUint32(4, entry.crc, true);
    view.setUint32(8, entry.compressed, true);
    view.setUint32(12, entry.size, true);
    await this.put(descriptor);
    this.entries.push(entry);
  }

  /**
   * An entry stored as it is, from the pieces `pieces` yields.
   * @param {string} name
   * @param {AsyncIterable<Uint8Array>} pieces
   */
  async addStored(name, pieces) {
    const { header, nameBytes } = this.header(name, 0);
    const entry = { nameBytes, method: 0, offset: this.offset, crc: 0, size: 0, compressed: 0 };
    await this.put(header);
    for await (const piece of pieces) {
      entry.crc = crc32(piece, entry.crc);
      entry.size += piece.length;
      await this.put(piece);
    }
    entry.compressed = entry.size;
    await this.descriptor(entry);
  }

  /**
   * An entry of `length` zero bytes, deflated.
   * @param {string} name
   * @param {number} length
   */
  async addZeros(name, length) {
    const { header, nameBytes } = this.header(name, 8);
    const entry = { nameBytes, method: 8, offset: this.offset, crc: crc32OfZeros(length), size: length, compressed: 0 };
    await this.put(header);
    /** @type {Uint8Array[]} */
    const pieces = [];
    deflateZeros(length, (piece) => pieces.push(piece));
    for (const piece of pieces) {
      entry.compressed += piece.length;
      await this.put(piece);
    }
    await this.descriptor(entry);
  }

  async finish() {
    const start = this.offset;
    for (const entry of this.entries) {
      const record = new Uint8Array(46 + entry.nameBytes.length);
      const view = new DataView(record.buffer);
      view.setUint32(0, 0x02014b50, true);
      view.setUint16(4, 20, true); // made by: MS-DOS, 2.0
      view.setUint16(6, 20, true);
      view.setUint16(8, 0x0808, true);
      view.setUint16(10, entry.method, true);
      view.setUint16(12, DOS_TIME, true);
      view.setUint16(14, DOS_DATE, true);
      view.setUint32(16, entry.crc, true);
      view.setUint32(20, entry.compressed, true);
      view.setUint32(24, entry.size, true);
      view.setUint16(28, entry.nameBytes.length, true);
      view.setUint32(42, entry.offset, true);
      record.set(entry.nameBytes, 46);
      await this.put(record);
    }
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, this.entries.length, true);
    view.setUint16(10, this.entries.length, true);
    view.setUint32(12, this.offset - start, true);
    view.setUint32(16, start, true);
    await this.put(end);
  }
}
