// What the browser tests and benchmark measure of a track: its frames'
// greys and its sound's samples, as razi takes them out of a track or
// razi prepare makes them; the offset of a beep from a flash, and how far
// two tracks' pictures lie apart in levels.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// The greys of the frames of a folder of numbered images (PNG or BMP), one
// byte a pixel, read by ffmpeg: [frames][6400].
function framesOf(pattern, count) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-start_number', '0', '-i', pattern, '-frames:v', String(count),
    '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], { maxBuffer: 1 << 30 });
  const frames = [];
  for (let at = 0; at + 6400 <= raw.length; at += 6400) frames.push(raw.subarray(at, at + 6400));
  return frames;
}

// The samples of an 8-bit WAV file's data chunk.
function samplesOf(wav) {
  const bytes = fs.readFileSync(wav);
  for (let at = 12; at + 8 <= bytes.length; at += 8 + bytes.readUInt32LE(at + 4)) {
    if (bytes.toString('latin1', at, at + 4) === 'data') return bytes.subarray(at + 8, at + 8 + bytes.readUInt32LE(at + 4));
  }
  throw new Error(`${wav} holds no sound`);
}

// The frames and sound of the track file `track`, taken out by razi extract.
export function extractedTrack(razi, track, work) {
  const out = fs.mkdtempSync(path.join(work, 'extracted-'));
  fs.rmSync(out, { recursive: true });
  execFileSync(razi, ['extract', track, out], { stdio: 'ignore' });
  const count = fs.readdirSync(out).filter((name) => name.endsWith('.png')).length;
  return { frames: framesOf(path.join(out, '%d.png'), count), samples: samplesOf(path.join(out, 'audio.wav')) };
}

// razi prepare's frames and sound of `clip`.
export function preparedTrack(razi, clip, work, args = []) {
  const folder = fs.mkdtempSync(path.join(work, 'prepared-'));
  execFileSync(razi, ['prepare', clip, folder, ...args], { stdio: 'ignore' });
  const files = path.join(folder, 'Files');
  const count = fs.readdirSync(files).filter((name) => name.endsWith('.bmp')).length - 10;
  return { frames: framesOf(path.join(files, '%d.bmp'), count), samples: samplesOf(path.join(files, 'audio.wav')) };
}

// The beep's time after the flash's, in ms, on a track: the first frame
// whose mean grey is above the middle, the first sample well off silence.
export function offsetOf({ frames, samples }) {
  const flash = frames.findIndex((frame) => frame.reduce((sum, grey) => sum + grey, 0) / 6400 >= 128);
  let beep = 0;
  while (beep < samples.length && Math.abs(samples[beep] - 128) <= 20) ++beep;
  if (flash < 0 || beep === samples.length) return null;
  return (1000 * beep) / 44100 - (1000 / 15) * flash;
}

// The mean difference of the levels of two tracks' frames, and its mean size.
export function levelsApart(a, b) {
  let sum = 0, size = 0, count = 0;
  for (let k = 0; k < Math.min(a.length, b.length); ++k) {
    for (let p = 0; p < 6400; ++p) {
      const d = (a[k][p] - b[k][p]) / 17;
      sum += d;
      size += Math.abs(d);
      ++count;
    }
  }
  return { mean: sum / count, size: size / count, frames: Math.min(a.length, b.length), of: Math.max(a.length, b.length) };
}

