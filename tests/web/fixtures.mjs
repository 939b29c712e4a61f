// What the browser tests feed the page: Files folders of the kinds of frame
// images and audio files the desktop accepts, and short videos made with
// ffmpeg.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const WIDTH = 80;
const HEIGHT = 80;

// The green byte of each pixel of frame `frame`: a picture that moves, so
// that a frame taken from the wrong image or row shows.
function green(frame, x, y) {
  return (x * 3 + y * 5 + frame * 11) % 256;
}

/**
 * A frame image in one of the forms the desktop reads: "bmp54" (the
 * classic 54-byte header, 24 bits), "bmp124" (a V5 header, 24 bits, top
 * row first), "bmp32" (32 bits with channel masks in a V4 header, green in
 * the third byte).
 */
export function frameImage(kind, frame) {
  const info = { bmp54: 40, bmp124: 124, bmp32: 108 }[kind];
  const bytesPerPixel = kind === 'bmp32' ? 4 : 3;
  const offset = 14 + info;
  const image = Buffer.alloc(offset + WIDTH * HEIGHT * bytesPerPixel);
  image.write('BM', 0, 'latin1');
  image.writeUInt32LE(image.length, 2);
  image.writeUInt32LE(offset, 10);
  image.writeUInt32LE(info, 14);
  image.writeInt32LE(WIDTH, 18);
  const topFirst = kind === 'bmp124';
  image.writeInt32LE(topFirst ? -HEIGHT : HEIGHT, 22);
  image.writeUInt16LE(1, 26);
  image.writeUInt16LE(bytesPerPixel * 8, 28);
  // 32 bits: bit fields, red in the lowest byte, green next to the top, blue
  // in the second, alpha on top... each a whole byte of its own.
  const masks = { red: 0x000000ff, green: 0x00ff0000, blue: 0x0000ff00, alpha: 0xff000000 };
  if (kind === 'bmp32') {
    image.writeUInt32LE(3, 30);
    image.writeUInt32LE(masks.red, 54);
    image.writeUInt32LE(masks.green, 58);
    image.writeUInt32LE(masks.blue, 62);
    image.writeUInt32LE(masks.alpha, 66);
  }
  for (let row = 0; row < HEIGHT; ++row) {
    const y = topFirst ? row : HEIGHT - 1 - row;
    for (let x = 0; x < WIDTH; ++x) {
      const at = offset + (row * WIDTH + x) * bytesPerPixel;
      const g = green(frame, x, y);
      if (kind === 'bmp32') {
        image[at] = 200; // red
        image[at + 1] = 7; // blue
        image[at + 2] = g;
        image[at + 3] = 255;
      } else {
        image[at] = 7;
        image[at + 1] = g;
        image[at + 2] = 200;
      }
    }
  }
  return image;
}

function wavHeader(dataSize) {
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(36 + dataSize, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(44100, 24);
  header.writeUInt32LE(44100, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write('data', 36, 'latin1');
  header.writeUInt32LE(dataSize, 40);
  return header;
}

/**
 * A Files folder at `folder` of `frames` frames (and the ten unused
 * images), its images of the kinds in `kinds` in turn, its audio a WAV
 * file or, with `headerless`, bytes without a header.
 */
export function writeFilesFolder(folder, frames, kinds, { headerless = false } = {}) {
  fs.mkdirSync(folder, { recursive: true });
  for (let k = 0; k < frames + 10; ++k) {
    fs.writeFileSync(path.join(folder, `${k}.bmp`), frameImage(kinds[k % kinds.length], k));
  }
  const samples = Buffer.alloc(43 + 2940 * frames + 500);
  for (let i = 0; i < samples.length; ++i) samples[i] = (128 + Math.round(90 * Math.sin(i / 7))) & 0xff;
  const audio = headerless ? samples : Buffer.concat([wavHeader(samples.length), samples]);
  fs.writeFileSync(path.join(folder, 'audio.wav'), audio);
}

/**
 * A video made with ffmpeg's own sources: H.264 and AAC in MP4, its index
 * at the end as ffmpeg writes it (after the samples), at `bitrate` when
 * given. `tone: null` makes it without sound; `keyint` and `bframes` set
 * the encoder's key frame interval and B-frames; `fragmented` writes it in
 * fragments, one from each key frame, the index of each before its samples.
 */
export function makeVideo(file, { seconds, size = '320x240', rate = 30, pattern = 'testsrc2', tone = 440, bitrate = null,
  keyint = null, bframes = null, fragmented = false }) {
  const sound = tone === null ? [] : ['-f', 'lavfi', '-i', `sine=frequency=${tone}:sample_rate=48000:duration=${seconds}`];
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `${pattern}=size=${size}:rate=${rate}:duration=${seconds}`,
    ...sound, '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-preset', 'veryfast', ...(bitrate ? ['-b:v', bitrate] : []),
    ...(keyint ? ['-g', String(keyint)] : []), ...(bframes != null ? ['-bf', String(bframes)] : []),
    ...(tone === null ? [] : ['-c:a', 'aac', '-ac', '2', '-shortest']),
    ...(fragmented ? ['-movflags', 'frag_keyframe+empty_moov+default_base_moof'] : []), file]);
  return file;
}

/**
 * A white flash and a 1 kHz beep together at 3 s, in H.264 and AAC, 6 s
 * long; with `soundLate` or `picturesLate` seconds the sound or the
 * pictures start that much later, as ffmpeg -itsoffset writes them (an
 * edit list in MP4, start times in Matroska). The container by the name.
 */
export function makeFlashAndBeep(file, { soundLate = 0, picturesLate = 0 } = {}) {
  const plain = `${file}.plain.mp4`;
  execFileSync('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', "nullsrc=size=320x180:rate=30:duration=6,geq=lum='if(between(T\\,3\\,3.2)\\,235\\,16)':cb=128:cr=128",
    '-f', 'lavfi', '-i', "aevalsrc='if(between(t\\,3\\,3.2)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:d=6",
    '-c:v', 'libx264', '-preset', 'veryfast', '-g', '30', '-pix_fmt', 'yuv420p', '-c:a', 'aac', plain]);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-itsoffset', String(picturesLate), '-i', plain, '-itsoffset', String(soundLate), '-i', plain,
    '-map', '0:v', '-map', '1:a', '-c', 'copy', file]);
  fs.rmSync(plain);
  return file;
}
