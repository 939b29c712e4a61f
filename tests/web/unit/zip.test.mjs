// The zip the page streams as a download: read back by Info-ZIP's unzip
// and by zlib, its CRCs against zlib's, its deflated zeros at every length
// where a run of copies changes shape.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import zlib from 'node:zlib';

import { siteModule } from './site.mjs';

const { crc32, crc32OfZeros, deflateZeros, ZipWriter } = await siteModule('zip.js');

/** The pieces deflateZeros hands over, joined. */
function deflated(length) {
  const pieces = [];
  deflateZeros(length, (piece) => pieces.push(Buffer.from(piece)));
  return Buffer.concat(pieces);
}

test('the CRC-32 is zlib\'s, at every length around its eight-byte steps and continued', () => {
  const bytes = crypto.randomBytes(70);
  for (let length = 0; length <= bytes.length; ++length) {
    const piece = bytes.subarray(0, length);
    assert.equal(crc32(piece), zlib.crc32(piece), `${length} bytes`);
    // Continued from the CRC of the bytes before, split anywhere.
    const at = Math.floor(length / 3);
    assert.equal(crc32(piece.subarray(at), crc32(piece.subarray(0, at))), zlib.crc32(piece), `${length} bytes split at ${at}`);
  }
  for (const length of [0, 1, 1 << 20, (1 << 20) + 1, 3 * (1 << 20) - 5]) {
    assert.equal(crc32OfZeros(length), zlib.crc32(Buffer.alloc(length)), `${length} zeros`);
  }
});

test('deflated zeros inflate to exactly their length', () => {
  // Every length a literal, a match of 3 to 258 and the runs of 258 meet.
  const lengths = [];
  for (let length = 0; length <= 600; ++length) lengths.push(length);
  lengths.push(258 * 1000 + 1, 258 * 1000 + 2, 258 * 1000 + 3, 314818000);
  for (const length of lengths) {
    const zeros = zlib.inflateRawSync(deflated(length));
    assert.equal(zeros.length, length, `${length} zeros`);
    assert.ok(length > 1000 || zeros.every((b) => b === 0), `${length} zeros hold a byte that is not zero`);
  }
});

test('a zip of stored pieces and deflated zeros reads back whole, byte for byte', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'razi-zip-'));
  try {
    const track = crypto.randomBytes(300000);
    const chunks = [];
    const zip = new ZipWriter(async (bytes) => {
      chunks.push(Buffer.from(bytes));
    });
    // The track in pieces of uneven sizes, as a track's batches come.
    await zip.addStored('0.BIN', (async function* () {
      for (let at = 0; at < track.length; at += 11760 * 7 + 13) yield track.subarray(at, at + 11760 * 7 + 13);
    })());
    await zip.addStored('RAZI.cue', (async function* () { yield Buffer.from('FILE 0.BIN BINARY\r\n'); })());
    await zip.addStored('empty', (async function* () {})());
    await zip.addZeros('1.BIN', 1234567);
    await zip.finish();
    const file = path.join(folder, 'disc.zip');
    fs.writeFileSync(file, Buffer.concat(chunks));
    execFileSync('unzip', ['-tq', file]);
    execFileSync('unzip', ['-q', file, '-d', path.join(folder, 'out')]);
    const out = (name) => fs.readFileSync(path.join(folder, 'out', name));
    assert.ok(out('0.BIN').equals(track));
    assert.equal(out('RAZI.cue').toString(), 'FILE 0.BIN BINARY\r\n');
    assert.equal(out('empty').length, 0);
    assert.ok(out('1.BIN').equals(Buffer.alloc(1234567)));
    assert.deepEqual(fs.readdirSync(path.join(folder, 'out')).sort(), ['0.BIN', '1.BIN', 'RAZI.cue', 'empty']);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
