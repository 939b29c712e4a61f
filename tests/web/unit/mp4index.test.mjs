// The page's index of a video, against ffprobe's list of the same video's
// packets: where each sample lies, how large it is, when it shows and
// whether a decoder may start at it, for the forms ffmpeg writes (the
// index after the samples or before them, in fragments, with B-frames and
// without, with sound and without); and files that are no video.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { makeVideo } from '../fixtures.mjs';
import { siteModule } from './site.mjs';

const { readIndex, samplesOf } = await siteModule('mp4index.js');
const { VideoError } = await siteModule('video_errors.js');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'razi-mp4index-'));
after(() => fs.rmSync(work, { recursive: true, force: true }));

/** @param {string} file */
function blobOf(file) {
  return new Blob([fs.readFileSync(file)]);
}

// ffprobe's packets of each stream, in file order within the stream:
// {pts, pos, size, key}, pts in the stream's own time units, counted from
// where its media time starts (its edit list applied).
function probedPackets(file) {
  const { packets, streams } = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries',
    'packet=stream_index,pts,pos,size,flags:stream=index,codec_type', '-of', 'json', file], { encoding: 'utf8' }));
  return streams.map((stream) => ({
    kind: stream.codec_type,
    packets: packets.filter((p) => p.stream_index === stream.index)
      .map((p) => ({ pts: p.pts, pos: Number(p.pos), size: Number(p.size), key: p.flags.startsWith('K') })),
  }));
}

// The index's samples of `track` as ffprobe lists packets.
function indexedPackets(track) {
  const { samples, timescale, origin } = track;
  const packets = [];
  for (let j = 0; j < samples.count; ++j) {
    packets.push({ pts: Math.round(samples.cts[j] - origin * timescale), pos: samples.offset[j], size: samples.size[j], key: samples.sync[j] === 1 });
  }
  return packets;
}

test('the index lists every sample of every track where ffprobe finds it, of every form ffmpeg writes', async () => {
  const forms = [
    { name: 'plain', settings: { seconds: 3, size: '96x64' } },
    { name: 'no B-frames, a key frame a second', settings: { seconds: 3, size: '96x64', keyint: 15, bframes: 0 } },
    { name: 'no sound', settings: { seconds: 2, size: '96x64', tone: null } },
    { name: 'fragmented', settings: { seconds: 3, size: '96x64', keyint: 15, fragmented: true } },
    // Each track fragment's offsets from where the one before it ended.
    { name: 'fragmented, offsets from the fragment', settings: { seconds: 3, size: '96x64', keyint: 15 },
      movflags: 'frag_keyframe+empty_moov+omit_tfhd_offset' },
    { name: 'fragmented, offsets from the file\'s start', settings: { seconds: 3, size: '96x64', keyint: 15 },
      movflags: 'frag_keyframe+empty_moov' },
    { name: 'index first', settings: { seconds: 3, size: '96x64' }, movflags: '+faststart' },
  ];
  for (const { name, settings, movflags } of forms) {
    let file = makeVideo(path.join(work, `${name}.mp4`), settings);
    if (movflags) {
      const moved = path.join(work, `${name}-moved.mp4`);
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', file, '-c', 'copy', '-movflags', movflags, moved]);
      file = moved;
    }
    const index = await readIndex(blobOf(file));
    const probed = probedPackets(file);
    assert.deepEqual(index.tracks.map((track) => track.kind), probed.map((stream) => stream.kind), name);
    index.tracks.forEach((track, i) => {
      assert.deepEqual(indexedPackets(track), probed[i].packets, `${name}: the ${track.kind} track`);
    });
    assert.ok(Math.abs(index.seconds - settings.seconds) < 0.1, `${name}: ${index.seconds} s`);
    // The samples' bytes are the file's at their offsets.
    const bytes = fs.readFileSync(file);
    const video = index.tracks.find((track) => track.kind === 'video');
    let count = 0;
    for await (const batch of samplesOf(blobOf(file), video, 0)) {
      for (const { index: j, data } of batch) {
        assert.ok(Buffer.from(data).equals(bytes.subarray(video.samples.offset[j], video.samples.offset[j] + video.samples.size[j])), `${name}: sample ${j}`);
        assert.equal(j, count++);
      }
    }
    assert.equal(count, video.samples.count, name);
  }
});

// A 20 MB file of noise, lossless, with its sound between the pictures:
// a track's windows are read on over the other's bytes between them, and
// past the span of one stream of the file.
test('each track\'s samples, from any sample on, are the file\'s bytes, through gaps and past a stream\'s span', async () => {
  const file = path.join(work, 'noise.mp4');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=gray:s=320x240:r=30:d=6,noise=alls=100:allf=t',
    '-f', 'lavfi', '-i', 'sine=duration=6', '-c:v', 'libx264', '-qp', '0', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', file]);
  const bytes = fs.readFileSync(file);
  assert.ok(bytes.length > 16 << 20, `${bytes.length} bytes`);
  const blob = blobOf(file);
  const { tracks } = await readIndex(blob);
  for (const track of tracks) {
    for (const first of [0, Math.floor(track.samples.count / 2), track.samples.count - 1]) {
      let next = first;
      for await (const batch of samplesOf(blob, track, first)) {
        for (const { index: j, data } of batch) {
          assert.equal(j, next++);
          const at = track.samples.offset[j];
          assert.ok(Buffer.from(data).equals(bytes.subarray(at, at + track.samples.size[j])), `${track.kind} from ${first}: sample ${j}`);
        }
      }
      assert.equal(next, track.samples.count, `${track.kind} from ${first}`);
    }
  }
  // Cut short: the samples past its end are refused, not made up.
  const cut = new Blob([bytes.subarray(0, bytes.length - 300000)]);
  const video = tracks.find((track) => track.kind === 'video');
  await assert.rejects(async () => { for await (const batch of samplesOf(cut, video, 0)) assert.ok(batch.length); },
    (error) => error instanceof VideoError && /cut short/.test(error.message));
});

test('a file that is no video, or whose index is cut off or lies, is a VideoError, before any table is made', async () => {
  const good = fs.readFileSync(makeVideo(path.join(work, 'good.mp4'), { seconds: 1, size: '64x48' }));
  const index = good.lastIndexOf('moov') - 4;
  // Each table's count, or the one size of all samples, made to claim more than the box or the file holds.
  const lying = (box, ...fields) => {
    const bytes = Buffer.from(good);
    for (const [at, value] of fields) bytes.writeUInt32BE(value, bytes.indexOf(box, index) + at);
    return bytes;
  };
  const damaged = /^its index cannot be read: the file is damaged or cut short/;
  const cases = [
    ['text', Buffer.from('not a video at all\n'.repeat(10)), /^it is not a video file this page can read/],
    ['empty', Buffer.alloc(0), /^it is not a video file this page can read/],
    ['cut before its index', good.subarray(0, index), damaged],
    ['sizes for more samples than the box holds', lying('stsz', [12, 0x7fffffff]), damaged],
    ['one size for more samples than the file holds', lying('stsz', [8, 1000], [12, 0xfffffff0]), damaged],
    ['more samples than any video has', lying('stsz', [8, 1], [12, 30e6]), null],
    ['one size for a few more samples than the file holds', lying('stsz', [8, 100000], [12, 5000]), damaged],
    ['more chunk offsets than the box holds', lying('stco', [8, 0xfffffff0]), damaged],
    ['more time runs than the box holds', lying('stts', [8, 0xfffffff0]), damaged],
    ['more sample-to-chunk runs than the box holds', lying('stsc', [8, 0x10000]), damaged],
  ];
  for (const [name, bytes, reason] of cases) {
    // A file that holds as many bytes as its index claims samples of one byte.
    const file = reason ? new Blob([bytes]) : new Blob([bytes, new Uint8Array(30e6)]);
    const expected = reason || /^its index lists 30,000,000 samples, more than this page reads/;
    await assert.rejects(readIndex(file), (error) => error instanceof VideoError && expected.test(error.message), name);
  }
});

test('an index\'s edit list, turn and pixel shape are a player\'s', async () => {
  const stored = makeVideo(path.join(work, 'stored.mp4'), { seconds: 2, size: '96x64' });
  const cases = [
    // ffmpeg's -itsoffset writes an empty edit before the sound: it starts 2 s later.
    { name: 'sound late', args: ['-i', stored, '-itsoffset', '2', '-i', stored, '-map', '0:v', '-map', '1:a', '-c', 'copy'], audioStart: 2 },
    { name: 'turned', args: ['-i', stored, '-c', 'copy', '-metadata:s:v:0', 'rotate=90'], turns: 3 },
    { name: 'anamorphic', args: ['-i', stored, '-c', 'copy', '-aspect', '16:9'], pixel: [32, 27] },
  ];
  for (const { name, args, audioStart, turns, pixel } of cases) {
    const file = path.join(work, `${name}.mp4`);
    execFileSync('ffmpeg', ['-v', 'error', '-y', ...args, file]);
    const { tracks } = await readIndex(blobOf(file));
    const video = tracks.find((track) => track.kind === 'video');
    const audio = tracks.find((track) => track.kind === 'audio');
    if (audioStart != null) {
      const first = audio.samples.cts[0] / audio.timescale - audio.origin;
      assert.ok(Math.abs(first - audioStart) < 0.05, `${name}: the sound starts at ${first} s`);
    }
    if (turns != null) assert.equal(video.turns, turns, name);
    if (pixel) assert.deepEqual([video.pixelWidth / video.pixelHeight].map((r) => r.toFixed(3)), [(pixel[0] / pixel[1]).toFixed(3)], name);
  }
});
