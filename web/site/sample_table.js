// The samples of a video's track as a few typed arrays, one for each of
// their numbers: a table of objects, one per sample of every track, would
// take a hundred megabytes for a disc's half hour of video.

/**
 * A typed array of numbers.
 * @typedef {Float64Array | Uint32Array | Uint8Array} Numbers
 */

/** A growing column of numbers, as a typed array. */
class Column {
  /**
   * @param {Float64ArrayConstructor | Uint32ArrayConstructor | Uint8ArrayConstructor} Type
   * @param {number} size
   */
  constructor(Type, size) {
    this.Type = Type;
    /** @type {Numbers} */
    this.values = new Type(Math.max(size, 16));
  }
  /**
   * @param {number} index
   * @param {number} value
   */
  set(index, value) {
    if (index >= this.values.length) {
      const grown = new this.Type(2 * this.values.length);
      grown.set(this.values);
      this.values = grown;
    }
    this.values[index] = value;
  }
}

/**
 * A track's samples in decode order: `count`, and for each its `offset`
 * and `size` in the file, its decode and presentation times `dts` and
 * `cts` and its `duration` (in the track's timescale), and `sync` for the
 * samples a decoder may start at.
 */
/** @typedef {{offset: number, size: number, dts: number, cts: number, duration: number, sync: number}} Sample */
/** @type {(keyof Sample)[]} */
const COLUMNS = ['offset', 'size', 'dts', 'cts', 'duration', 'sync'];

export class SampleTable {
  /** @param {number} size the samples expected */
  constructor(size) {
    this.count = 0;
    this.end = 0; // where the last sample's time ends: the next one's dts
    /** @type {Numbers} */
    this.offset = new Float64Array(0);
    /** @type {Numbers} */
    this.size = new Uint32Array(0);
    /** @type {Numbers} */
    this.dts = new Float64Array(0);
    /** @type {Numbers} */
    this.cts = new Float64Array(0);
    /** @type {Numbers} */
    this.duration = new Float64Array(0);
    /** @type {Numbers} */
    this.sync = new Uint8Array(0);
    /** @type {Record<keyof Sample, Column> | null} the columns being filled, until seal() */
    this.columns = {
      offset: new Column(Float64Array, size),
      size: new Column(Uint32Array, size),
      dts: new Column(Float64Array, size),
      cts: new Column(Float64Array, size),
      duration: new Column(Float64Array, size),
      sync: new Column(Uint8Array, size),
    };
  }
  /** @param {Sample} sample */
  add(sample) {
    const columns = /** @type {Record<keyof Sample, Column>} */ (this.columns);
    for (const name of COLUMNS) columns[name].set(this.count, sample[name]);
    ++this.count;
    this.end = sample.dts + sample.duration;
  }
  seal() {
    const columns = /** @type {Record<keyof Sample, Column>} */ (this.columns);
    for (const name of COLUMNS) this[name] = columns[name].values.subarray(0, this.count);
    this.columns = null;
  }
}
