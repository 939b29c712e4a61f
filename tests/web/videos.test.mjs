// Videos as the world makes them, in the page in headless Chromium: every
// container the browser decodes, a phone's turned video, a codec it does
// not decode, indexes that lie, sound that starts late, and a write that
// fails after a whole track. What the page makes is checked against the
// native razi's own.
//
//   RAZI=build/bin/razi SITE=build-web/site node --test tests/web/videos.test.mjs

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { filesWritten, launchChromium, openPage, PageDriver, savedDisc as savedDiscOf, serveSite } from './browser.mjs';
import { frameImage, makeFlashAndBeep, makeVideo, writeFilesFolder } from './fixtures.mjs';
import { extractedTrack, levelsApart, offsetOf, preparedTrack } from './measure.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const razi = path.resolve(root, process.env.RAZI || 'build/bin/razi');
const site = path.resolve(root, process.env.SITE || 'build-web/site');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'razi-videos-'));

let server;
let browser;
let page;
let driver;

before(async () => {
  let origin;
  ({ server, origin } = await serveSite(site));
  browser = await launchChromium();
  page = await openPage(browser, origin);
  driver = new PageDriver(page);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The files of the disc the page wrote into `folder`, saved into a folder of their own.
const savedDisc = (folder) => savedDiscOf(page, folder, work);

// The message the page shows for `file` picked as a video, or null when it takes it.
async function pickedVideo(file) {
  await driver.pick('#pick-videos', file);
  return driver.closeMessage();
}

test('a WebM, a Matroska file and a phone\'s turned portrait video make discs, the portrait turned as razi turns it', async () => {
  await driver.removeAll();
  const videos = {
    webm: path.join(work, 'clip.webm'),
    mkv: path.join(work, 'clip.mkv'),
    portrait: path.join(work, 'portrait.mp4'),
  };
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=5', '-f', 'lavfi', '-i', 'sine=frequency=500:duration=5',
    '-c:v', 'libvpx-vp9', '-b:v', '500k', '-c:a', 'libopus', videos.webm]);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'smptebars=size=320x240:rate=30:duration=5', '-f', 'lavfi', '-i', 'sine=frequency=700:duration=5',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', videos.mkv]);
  const stored = makeVideo(path.join(work, 'stored.mp4'), { seconds: 5, size: '320x180', pattern: 'testsrc2' });
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', stored, '-c', 'copy', '-metadata:s:v:0', 'rotate=90', videos.portrait]);
  for (const file of Object.values(videos)) assert.equal(await pickedVideo(file), null, path.basename(file));
  const disc = await savedDisc(await driver.writeToFolder());
  const report = execFileSync(razi, ['inspect', disc], { encoding: 'utf8' });
  assert.match(report, /: ok$/m, report);
  assert.match(report, /track 01 {2}0\.BIN {2}ok, 75 frames/);
  assert.match(report, /track 03 {2}2\.BIN {2}ok, 75 frames/);
  // The portrait's pictures are razi's, turned upright: a picture turned
  // the wrong way, or left lying, lies levels apart.
  const apart = levelsApart(extractedTrack(razi, path.join(disc, '2.BIN'), work).frames, preparedTrack(razi, videos.portrait, work).frames);
  assert.ok(apart.size < 0.2, `the portrait lies ${apart.size.toFixed(2)} levels from razi's`);
});

test('a large video of many key pictures, decoded by several decoders at once, gives razi\'s pictures in order, whole and in a part', async () => {
  await driver.removeAll();
  // A key picture each second: runs of four seconds, more of them than
  // decoders, taken ahead while the loudness is measured.
  const video = makeVideo(path.join(work, 'many-keys.mp4'), { seconds: 24, size: '1280x720', keyint: 30 });
  const razis = preparedTrack(razi, video, work).frames;
  assert.equal(await pickedVideo(video), null);
  const whole = extractedTrack(razi, path.join(await savedDisc(await driver.writeToFolder()), '0.BIN'), work).frames;
  const wholeApart = levelsApart(whole, razis);
  assert.equal(wholeApart.frames, wholeApart.of, `the page made ${whole.length} frames, razi ${razis.length}`);
  assert.ok(wholeApart.size < 0.2, `the whole video lies ${wholeApart.size.toFixed(2)} levels from razi's`);
  // From 4.2 s, between key pictures, for 12 s: razi's frames from the 63rd on.
  for (const [field, text] of [['start', '4.2'], ['duration', '12']]) {
    await page.$eval(`#plan tbody tr input[aria-label^="${field}"]`, (input, value) => {
      input.value = value;
      input.dispatchEvent(new Event('change'));
    }, text);
  }
  await page.waitForFunction(() => document.querySelector('#plan tbody tr').cells[4].textContent === '180');
  const part = extractedTrack(razi, path.join(await savedDisc(await driver.writeToFolder()), '0.BIN'), work).frames;
  const partApart = levelsApart(part, razis.slice(63, 63 + 180));
  assert.equal(partApart.frames, 180);
  assert.ok(partApart.size < 0.2, `the part lies ${partApart.size.toFixed(2)} levels from razi's`);
});

// Makes the plan's one row start at `start`, and waits for its part to move.
async function startFrom(start) {
  await page.$eval('#plan tbody tr input[aria-label^="start"]', (input, text) => {
    input.value = text;
    input.dispatchEvent(new Event('change'));
  }, start);
  await page.waitForFunction(() => !document.querySelector('#plan tbody tr').cells[1].textContent.startsWith('0:00.00'));
}

test('sound or pictures that start late keep the step a player keeps, whole and in a part', async () => {
  await page.select('#loudness', 'off');
  try {
    const cases = [
      { name: 'sound-late.mp4', soundLate: 2, player: 2000 },
      { name: 'pictures-late.mkv', picturesLate: 2, player: -2000 },
      { name: 'sound-late.mkv', soundLate: 2, player: 2000, start: '0.37' },
    ];
    for (const { name, player, start, ...late } of cases) {
      await driver.removeAll();
      const clip = makeFlashAndBeep(path.join(work, name), late);
      assert.equal(await pickedVideo(clip), null, name);
      if (start) {
        await startFrom(start);
      }
      const disc = await savedDisc(await driver.writeToFolder());
      const offset = offsetOf(extractedTrack(razi, path.join(disc, '0.BIN'), work));
      assert.ok(offset != null && Math.abs(offset - player) <= 10, `${name}${start ? ` from ${start}` : ''}: the beep ${offset} ms after the flash, a player's ${player} ms`);
    }
  } finally {
    await page.select('#loudness', '-16');
  }
});

// A Vorbis or an Opus sound in WebM, whose decoder starts within the
// stream for a part: its first piece primes the decoder, and the sound keeps
// the step razi disc gives it, whole and in a part.
test('a WebM video\'s Vorbis or Opus sound keeps razi\'s step in a part too', async () => {
  await page.select('#loudness', 'off');
  try {
    for (const codec of ['libvorbis', 'libopus']) {
      const clip = path.join(work, `flash-${codec}.webm`);
      execFileSync('ffmpeg', ['-v', 'error', '-y',
        '-f', 'lavfi', '-i', "nullsrc=size=320x180:rate=30:duration=6,geq=lum='if(between(T\\,3\\,3.2)\\,235\\,16)':cb=128:cr=128",
        '-f', 'lavfi', '-i', "aevalsrc='if(between(t\\,3\\,3.2)\\,0.5*sin(2*PI*1000*t)\\,0)':s=48000:d=6",
        '-c:v', 'libvpx', '-b:v', '300k', '-g', '30', '-c:a', codec, clip]);
      for (const start of [null, '1.5']) {
        await driver.removeAll();
        assert.equal(await pickedVideo(clip), null, clip);
        if (start) {
          await startFrom(start);
        }
        const offset = offsetOf(extractedTrack(razi, path.join(await savedDisc(await driver.writeToFolder()), '0.BIN'), work));
        const native = fs.mkdtempSync(path.join(work, 'native-'));
        execFileSync(razi, ['disc', path.join(native, 'disc'), start ? `${clip}@${start}` : clip, '--loudness', 'off'], { stdio: 'ignore' });
        const razis = offsetOf(extractedTrack(razi, path.join(native, 'disc', '0.BIN'), work));
        assert.ok(offset != null && razis != null && Math.abs(offset - razis) <= 10,
          `${codec}${start ? ` from ${start}` : ''}: the beep ${offset} ms after the flash, razi's ${razis} ms`);
      }
    }
  } finally {
    await page.select('#loudness', '-16');
  }
});

test('a video this browser cannot decode, or whose index lies, is refused at once, saying what to do', async () => {
  await driver.removeAll();
  const hevc = path.join(work, 'hevc.mp4');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=4', '-c:v', 'libx265',
    '-x265-params', 'log-level=error', '-tag:v', 'hvc1', hevc]);
  const message = await pickedVideo(hevc);
  assert.equal(message.title, 'Video not usable!');
  assert.match(message.prompt, /^The video hevc\.mp4 cannot be used: this browser cannot decode its pictures \(HEVC \(H\.265\)\): make the disc from it with razi disc/);

  // Indexes that claim more than the file holds: each refused in the page's
  // words, or read for what it holds, never an internal error.
  const good = fs.readFileSync(makeVideo(path.join(work, 'good.mp4'), { seconds: 5, size: '64x48' }));
  const index = good.lastIndexOf('moov');
  const lie = (box, at, value) => {
    const bytes = Buffer.from(good);
    bytes.writeUInt32BE(value, bytes.indexOf(box, index) + at);
    return bytes;
  };
  const crafted = {
    'constant-size.mp4': (() => {
      const bytes = lie('stsz', 8, 1000);
      bytes.writeUInt32BE(0xfffffff0, bytes.indexOf('stsz', index) + 12);
      return bytes;
    })(),
    'sizes.mp4': lie('stsz', 12, 0x7fffffff),
    'chunks.mp4': lie('stco', 8, 0xfffffff0),
    'times.mp4': lie('stts', 8, 0xfffffff0),
  };
  for (const [name, bytes] of Object.entries(crafted)) {
    fs.writeFileSync(path.join(work, name), bytes);
    const said = await pickedVideo(path.join(work, name));
    if (said) {
      assert.match(said.prompt, new RegExp(`^The video ${name.replace('.', '\\.')} cannot be used: its index cannot be read: the file is damaged or cut short\\.`), said.prompt);
    } else {
      await driver.removeAll();
    }
  }
});

test('a write that fails at its second track tells the truth about the first, kept whole', async () => {
  await driver.removeAll();
  const video = makeVideo(path.join(work, 'first.mp4'), { seconds: 5, size: '160x120' });
  const program = path.join(work, 'second');
  writeFilesFolder(path.join(program, 'Files'), 80, ['bmp54']);
  assert.equal(await pickedVideo(video), null);
  // Nothing read ahead, and the folder's 30.bmp taken away once picked:
  // the write finds it gone.
  await driver.worker().evaluate(() => self.readAhead.budget(0));
  await driver.pick('#pick-files', path.join(program, 'Files'));
  assert.equal(await driver.closeMessage(), null);
  fs.rmSync(path.join(program, 'Files', '30.bmp'));
  const before = await page.evaluate(() => window.pickedFolders.length);
  await page.click('#write-folder');
  await page.waitForFunction(() => document.getElementById('message').open, { timeout: 60000 });
  const message = await driver.closeMessage();
  await driver.settled();
  const folder = await page.evaluate((n) => window.pickedFolders[n], before);
  assert.deepEqual(Object.keys(await filesWritten(page, folder)), ['0.BIN']);
  assert.doesNotMatch(message.prompt, /Nothing was written/);
  assert.match(message.prompt, new RegExp(`The tracks before it are done and kept in ${folder}: 0\\.BIN \\(first\\.mp4\\)\\. The disc is not finished`));
  assert.equal(await page.$eval('#written', (notice) => notice.hidden), true);
  await driver.worker().evaluate(() => self.readAhead.budget(128 * 1024 * 1024));
});

test('a Files folder with an image that can be no frame is refused when it is added', async () => {
  await driver.removeAll();
  const files = path.join(work, 'damaged', 'Files');
  writeFilesFolder(files, 60, ['bmp54']);
  const image = frameImage('bmp54', 5);
  image.writeUInt16LE(8, 28); // 8 bits a pixel: a palette image
  fs.writeFileSync(path.join(files, '5.bmp'), image);
  await driver.pick('#pick-files', files);
  await page.waitForFunction(() => document.getElementById('message').open, { timeout: 30000 });
  const message = await driver.closeMessage();
  assert.equal(message.title, 'Frame image not usable!');
  assert.match(message.prompt, /^The frame image \/Files\/5\.bmp cannot be a frame/);
  await page.waitForFunction(() => document.querySelectorAll('#plan tbody tr').length === 0, { timeout: 10000 });
});

test('a disc folder whose cue sheet names a track outside it is said to, in Play and in Inspect', async () => {
  await driver.removeAll();
  const video = makeVideo(path.join(work, 'outside.mp4'), { seconds: 5, size: '64x48' });
  assert.equal(await pickedVideo(video), null);
  const disc = await savedDisc(await driver.writeToFolder());
  // The stale notice of what was written goes once the plan changes.
  assert.equal(await page.$eval('#written', (notice) => notice.hidden), false);
  await driver.removeAll();
  assert.equal(await page.$eval('#written', (notice) => notice.hidden), true);
  // (The filler, hundreds of megabytes, is no matter here.)
  fs.rmSync(path.join(disc, '1.BIN'));
  const sheet = path.join(disc, 'RAZI.cue');
  fs.writeFileSync(sheet, fs.readFileSync(sheet, 'latin1').replace('FILE 0.BIN', 'FILE ../0.BIN'), 'latin1');
  const native = spawnSync(razi, ['inspect', disc], { encoding: 'utf8' }).stdout;
  assert.match(native, /FILE \.\.\/0\.BIN is not the name of a file in the program folder/);
  await (await page.$('#inspect-folder')).uploadFile(disc);
  await page.waitForFunction(() => /not ok/.test(document.getElementById('report').textContent), { timeout: 20000 });
  assert.match(await page.$eval('#report', (report) => report.textContent), /FILE \.\.\/0\.BIN is not the name of a file in the program folder/);
  await (await page.$('#pick-bin-folder')).uploadFile(disc);
  await page.waitForFunction(() => document.getElementById('message').open, { timeout: 20000 });
  const message = await driver.closeMessage();
  assert.match(message.prompt, /FILE \.\.\/0\.BIN is not the name of a file in the program folder/);
});
