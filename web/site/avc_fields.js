// Whether an H.264 stream may hold interlaced pictures: its sequence
// parameter set's frame_mbs_only_flag, read from the decoder's description
// (the avcC record). A browser's decoder weaves both fields of such a
// picture into one, which at 15 frames a second shows a moving thing twice.

/** Reads the bits of a parameter set, its emulation-prevention bytes dropped. */
class Bits {
  /** @param {Uint8Array} bytes */
  constructor(bytes) {
    /** @type {number[]} */
    const raw = [];
    for (let i = 0; i < bytes.length; ++i) {
      if (i >= 2 && bytes[i] === 3 && bytes[i - 1] === 0 && bytes[i - 2] === 0) continue;
      raw.push(bytes[i]);
    }
    this.bytes = raw;
    this.at = 0;
  }

  bit() {
    const byte = this.bytes[this.at >> 3];
    if (byte === undefined) throw new RangeError('the parameter set ends early');
    const value = (byte >> (7 - (this.at & 7))) & 1;
    ++this.at;
    return value;
  }

  /** @param {number} count */
  bits(count) {
    let value = 0;
    for (let k = 0; k < count; ++k) value = value * 2 + this.bit();
    return value;
  }

  /** An unsigned exp-Golomb number. */
  ue() {
    let zeros = 0;
    while (this.bit() === 0) if (++zeros > 31) throw new RangeError('no exp-Golomb number');
    return 2 ** zeros - 1 + this.bits(zeros);
  }

  /** A signed exp-Golomb number. */
  se() {
    const value = this.ue();
    return value % 2 ? (value + 1) / 2 : -value / 2;
  }
}

// Profiles whose parameter sets carry the chroma format and bit depths.
const HIGH_PROFILES = [100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135];

/**
 * Skips a scaling list of `size` entries.
 * @param {Bits} bits
 * @param {number} size
 */
function skipScalingList(bits, size) {
  let last = 8;
  let next = 8;
  for (let j = 0; j < size; ++j) {
    if (next !== 0) next = (last + bits.se() + 256) % 256;
    last = next === 0 ? last : next;
  }
}

/**
 * Whether the H.264 stream of the avcC record `description` may hold
 * interlaced pictures; null when the record cannot be read.
 * @param {BufferSource | undefined} description
 * @returns {boolean | null}
 */
export function avcInterlaced(description) {
  if (!description) return null;
  const record = description instanceof ArrayBuffer ? new Uint8Array(description)
    : new Uint8Array(description.buffer, description.byteOffset, description.byteLength);
  if (record.length < 8 || record[0] !== 1 || (record[5] & 0x1f) === 0) return null;
  const length = (record[6] << 8) | record[7];
  // The first parameter set, after its NAL header byte.
  const bits = new Bits(record.subarray(9, 8 + length));
  try {
    const profile = bits.bits(8);
    bits.bits(16); // constraint flags and level
    bits.ue(); // its id
    if (HIGH_PROFILES.includes(profile)) {
      const chroma = bits.ue();
      if (chroma === 3) bits.bit();
      bits.ue();
      bits.ue();
      bits.bit();
      if (bits.bit()) {
        for (let i = 0; i < (chroma === 3 ? 12 : 8); ++i) if (bits.bit()) skipScalingList(bits, i < 6 ? 16 : 64);
      }
    }
    bits.ue(); // log2 of the most frame numbers
    const order = bits.ue();
    if (order === 0) {
      bits.ue();
    } else if (order === 1) {
      bits.bit();
      bits.se();
      bits.se();
      for (let cycle = bits.ue(); cycle > 0; --cycle) bits.se();
    }
    bits.ue(); // reference frames
    bits.bit();
    bits.ue(); // width in macroblocks
    bits.ue(); // height in map units
    return bits.bit() === 0;
  } catch {
    return null;
  }
}
