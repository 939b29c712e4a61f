// The browser edition in a real browser: Debian's Chromium, headless,
// driven by puppeteer-core, the site served from this computer. What the
// page makes is checked against the native razi's own work.
//
//   scripts/check-web, or, with the site built and razi at hand:
//   RAZI=build/bin/razi SITE=build-web/site node --test tests/web/web.test.mjs
//
// SCREENSHOT=FILE also saves a picture of the page with a disc planned.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { filesWritten, launchChromium, openPage, PageDriver, serveSite } from './browser.mjs';
import { frameImage, makeVideo, writeFilesFolder } from './fixtures.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const razi = path.resolve(root, process.env.RAZI || 'build/bin/razi');
const site = path.resolve(root, process.env.SITE || 'build-web/site');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'razi-web-'));
// A track's frames, and the run that closes it.
const FRAME_BYTES = 11760;
const CLOSING_RUN_BYTES = 81620;

let server;
let origin;
let browser;
let page;
let driver;
const requests = [];
const closeMessage = () => driver.closeMessage();
const planRows = () => driver.planRows();
const settled = () => driver.settled();
const removeAll = () => driver.removeAll();
const pick = (selector, ...files) => driver.pick(selector, ...files);
const writeToFolder = () => driver.writeToFolder();
const writeInPlace = (yes) => driver.writeInPlace(yes);

// Every request of every page, worker and service worker, recorded at the
// browser, whether or not it would reach anything.
async function recordRequests(target) {
  try {
    const session = await target.createCDPSession();
    // The browser's own pages (its new tab page) are none of the site's.
    session.on('Network.requestWillBeSent', (event) => {
      if (!/^(chrome|chrome-untrusted|devtools):/.test(event.documentURL || '')) requests.push(event.request.url);
    });
    await session.send('Network.enable');
  } catch {
    // a target that ended first
  }
}

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'index.html')), `no site in ${site}: run scripts/build-web`);
  assert.ok(fs.existsSync(razi), `no razi at ${razi}`);
  ({ server, origin } = await serveSite(site));
  browser = await launchChromium();
  browser.on('targetcreated', recordRequests);
  for (const target of browser.targets()) await recordRequests(target);
  page = await openPage(browser, origin);
  driver = new PageDriver(page);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

const writtenFolder = (name, onPage = page) => filesWritten(onPage, name);

async function downloadZip() {
  const downloads = fs.mkdtempSync(path.join(work, 'downloads-'));
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  const finished = new Promise((resolve, reject) => {
    session.on('Browser.downloadProgress', (event) => {
      if (event.state === 'completed') resolve();
      if (event.state === 'canceled') reject(new Error('the download was cancelled'));
    });
  });
  await page.click('#write-zip');
  await Promise.race([finished, page.waitForFunction(() => document.getElementById('message').open, { timeout: 240000 }).then(async () => {
    throw new Error(JSON.stringify(await closeMessage()));
  })]);
  await settled();
  const zip = path.join(downloads, 'RAZI-disc.zip');
  assert.ok(fs.existsSync(zip));
  return zip;
}

function unzip(zip) {
  const folder = fs.mkdtempSync(path.join(work, 'unzipped-'));
  execFileSync('unzip', ['-q', zip, '-d', folder]);
  return folder;
}

function inspect(folder) {
  return execFileSync(razi, ['inspect', folder], { encoding: 'utf8' });
}

test('a Files folder of every kind the desktop reads gives razi convert\'s track, byte for byte', async () => {
  const kinds = [
    // More frames than the page reads ahead at a time.
    { name: 'Files', images: ['bmp54', 'bmp124', 'bmp32'], headerless: false, frames: 300 },
    { name: 'Raw', images: ['bmp32', 'bmp54'], headerless: true, frames: 37 },
  ];
  for (const kind of kinds) {
    await removeAll();
    const program = path.join(work, `program-${kind.name}`);
    writeFilesFolder(path.join(program, 'Files'), kind.frames, kind.images, { headerless: kind.headerless });
    execFileSync(razi, ['convert', program], { stdio: 'ignore' });
    const expected = fs.readFileSync(path.join(program, '0.BIN'));
    await pick('#pick-files', path.join(program, 'Files'));
    assert.equal(await closeMessage(), null);
    const rows = await planRows();
    assert.equal(rows.length, 1);
    assert.equal(rows[0][0], '0.BIN');
    assert.equal(rows[0][4], String(kind.frames));
    const written = await writtenFolder(await writeToFolder());
    assert.deepEqual(Object.keys(written).sort(), ['0.BIN', '1.BIN', 'RAZI.cue']);
    assert.ok(written['0.BIN'].equals(expected), `${kind.name}: the track differs from razi convert's`);
    // Finalize Disc's own sheet and filler for that one track.
    execFileSync(razi, ['finalize', program], { stdio: 'ignore' });
    assert.ok(written['RAZI.cue'].equals(fs.readFileSync(path.join(program, 'RAZI.cue'))));
    assert.equal(written['1.BIN'].zeros, fs.statSync(path.join(program, '1.BIN')).size);
  }
});

// What the page's worker reads ahead of its Files folders: {bytes, files}
// held, `reads`, the whole files read so far, and `answered`, the core's
// reads answered from them. `budget(bytes)` sets what the background reads
// may hold together; `stretch(bytes)`, how much of an audio file is read
// at a time.
const readAhead = {
  worker() {
    return driver.worker();
  },
  held() {
    return this.worker().evaluate(() => self.readAhead.held());
  },
  budget(bytes) {
    return this.worker().evaluate((b) => self.readAhead.budget(b), bytes);
  },
  stretch(bytes) {
    return this.worker().evaluate((b) => self.readAhead.stretch(b), bytes);
  },
};
const DEFAULT_BUDGET = 128 * 1024 * 1024;
const DEFAULT_STRETCH = 8 << 20;

// Until what the background reads hold is nothing (a read in flight when
// its folder is let go lets its bytes go as it ends).
async function untilNothingHeld(what) {
  for (const end = Date.now() + 30000; ;) {
    const held = await readAhead.held();
    if (held.bytes === 0 && held.files === 0) return;
    assert.ok(Date.now() < end, `${what}: still held ${JSON.stringify(held)}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

test('a Files folder that cannot make a track is refused with Convert\'s message', async () => {
  await removeAll();
  const folder = path.join(work, 'no-audio', 'Files');
  writeFilesFolder(folder, 3, ['bmp54']);
  fs.rmSync(path.join(folder, 'audio.wav'));
  const input = await page.$('#pick-files');
  await input.uploadFile(folder);
  await page.waitForFunction(() => document.getElementById('message').open, { timeout: 30000 });
  const message = await closeMessage();
  assert.equal(message.title, 'BIN file not found!');
  assert.equal(message.prompt, "I couldn't find /Files/Audio.wav please read user guide and try again.");
  assert.equal((await planRows()).length, 0);
  // Its images, read ahead as the checks ran, are let go with it.
  await untilNothingHeld('a refused folder');
});


// The row's word on how far its folder is read: 'reading', 'read',
// 'partly', or '' once its images are let go.
const readingState = () => page.$eval('#plan tbody tr .reading', (span) => span.dataset.state);
const untilReading = (state) => page.waitForFunction((wanted) => document.querySelector('#plan tbody tr .reading')?.dataset.state === wanted, { timeout: 60000 }, state);

// A Files folder at program/Files converted by razi convert: its track.
function convertedFolder(name, frames, kinds) {
  const program = path.join(work, name);
  writeFilesFolder(path.join(program, 'Files'), frames, kinds);
  execFileSync(razi, ['convert', program], { stdio: 'ignore' });
  return { files: path.join(program, 'Files'), expected: fs.readFileSync(path.join(program, '0.BIN')), images: frames + 10 };
}

test('two Files folders of one name make a disc of their two tracks, each razi convert\'s, written twice', async () => {
  await removeAll();
  const folders = [convertedFolder('same-name-a', 60, ['bmp54']), convertedFolder('same-name-b', 600, ['bmp32'])];
  for (const folder of folders) {
    await pick('#pick-files', folder.files);
    assert.equal(await closeMessage(), null);
  }
  // The second time as a folder the user picks is written.
  try {
    for (const time of ['first', 'second']) {
      await writeInPlace(time === 'first');
      const written = await writtenFolder(await writeToFolder());
      assert.deepEqual(Object.keys(written).sort(), ['0.BIN', '1.BIN', '2.BIN', 'RAZI.cue'], time);
      folders.forEach((folder, i) => assert.ok(written[`${i}.BIN`].equals(folder.expected), `${time} time: track ${i} differs from razi convert's`));
    }
  } finally {
    await writeInPlace(true);
  }
});

test('a Files folder and a video dropped on the page are planned and written as picked ones are', async () => {
  // In a browser of its own: the drag and drop that the test drives may
  // leave the browser it ran in clicking on its own later.
  const ownBrowser = await launchChromium();
  try {
    const own = await openPage(ownBrowser, origin);
    const ownDriver = new PageDriver(own);
    const folder = convertedFolder('dropped', 40, ['bmp54']);
    const video = makeVideo(path.join(work, 'dropped.mp4'), { seconds: 4, size: '160x120' });
    await ownDriver.drop(folder.files, video);
    assert.equal(await ownDriver.closeMessage(), null);
    assert.deepEqual((await ownDriver.planRows()).map((row) => [row[0], row[4]]), [['0.BIN', '40'], ['1.BIN', '60']]);
    const written = await writtenFolder(await ownDriver.writeToFolder(), own);
    assert.deepEqual(Object.keys(written).sort(), ['0.BIN', '1.BIN', '2.BIN', 'RAZI.cue']);
    assert.ok(written['0.BIN'].equals(folder.expected), 'the dropped folder\'s track differs from razi convert\'s');
    assert.equal(written['1.BIN'].length, 60 * FRAME_BYTES + CLOSING_RUN_BYTES);
  } finally {
    await ownBrowser.close();
  }
});

test('a Files folder read ahead gives razi convert\'s track, each image read once, and lets its images go when written', async () => {
  // Larger than the budget: part held when Write is pressed, part read at
  // the write. Then pressed while the background read is still going.
  // The audio file read in stretches smaller than a batch's part of it,
  // then in stretches that each hold a few batches' and end within one.
  const cases = [
    { name: 'over-budget', frames: 300, kinds: ['bmp54', 'bmp32'], budget: 2 << 20, stretch: 100000, atWrite: 'partly' },
    { name: 'still-reading', frames: 1500, kinds: ['bmp54'], budget: DEFAULT_BUDGET, stretch: 1300000, atWrite: 'reading' },
  ];
  try {
    for (const { name, frames, kinds, budget, stretch, atWrite } of cases) {
      await removeAll();
      await readAhead.budget(budget);
      await readAhead.stretch(stretch);
      const folder = convertedFolder(`read-ahead-${name}`, frames, kinds);
      const { reads: readsBefore, answered: answeredBefore } = await readAhead.held();
      await pick('#pick-files', folder.files);
      assert.equal(await closeMessage(), null);
      if (atWrite === 'partly') {
        await untilReading('partly');
        const held = await readAhead.held();
        assert.ok(held.files > 0 && held.files < folder.images && held.bytes <= budget, `${name}: ${JSON.stringify(held)}`);
      }
      // What the row said as Write was pressed.
      await page.$eval('#write-folder', (button) => button.addEventListener('click', () => {
        window.readingAtWrite = document.querySelector('#plan tbody tr .reading').dataset.state;
      }, { once: true }));
      const written = await writtenFolder(await writeToFolder());
      assert.equal(await page.evaluate(() => window.readingAtWrite), atWrite, name);
      assert.ok(written['0.BIN'].equals(folder.expected), `${name}: the track differs from razi convert's`);
      const after = await readAhead.held();
      assert.equal(after.reads - readsBefore, folder.images, `${name}: images read more than once, or not at all`);
      // The core's reads were answered from them: each frame's image at least.
      assert.ok(after.answered - answeredBefore >= frames, `${name}: ${after.answered - answeredBefore} reads answered from what was read ahead`);
      assert.deepEqual([after.bytes, after.files], [0, 0], `${name}: images still held after the write`);
      assert.equal(await readingState(), '');
    }
  } finally {
    await readAhead.budget(DEFAULT_BUDGET);
    await readAhead.stretch(DEFAULT_STRETCH);
  }
});

test('a Files folder removed from the page lets go of what was read ahead of it', async () => {
  await removeAll();
  const folder = convertedFolder('read-ahead-removed', 40, ['bmp54']);
  await pick('#pick-files', folder.files);
  await untilReading('read');
  assert.equal((await readAhead.held()).files, folder.images);
  await removeAll();
  const held = await readAhead.held();
  assert.deepEqual([held.bytes, held.files], [0, 0]);
});

test('an image changed after the pick fails the write with the message it gives unread, the background read silent', async () => {
  const program = path.join(work, 'changed');
  writeFilesFolder(path.join(program, 'Files'), 60, ['bmp54']);
  const change = () => fs.writeFileSync(path.join(program, 'Files', '7.bmp'), frameImage('bmp54', 8));
  const messageOfWrite = async (readFirst) => {
    await removeAll();
    // Nothing is read ahead until the image is changed.
    await readAhead.budget(0);
    await pick('#pick-files', path.join(program, 'Files'));
    change();
    if (readFirst) {
      await readAhead.budget(DEFAULT_BUDGET);
      // All but the changed image read, and nothing said.
      for (const end = Date.now() + 30000; (await readAhead.held()).files < 69;) {
        assert.ok(Date.now() < end, 'the images were not read ahead');
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await untilReading('partly');
      assert.equal(await closeMessage(), null);
    }
    const before = await page.evaluate(() => window.pickedFolders.length);
    await page.click('#write-folder');
    await page.waitForFunction(() => document.getElementById('message').open, { timeout: 60000 });
    const message = await closeMessage();
    await settled();
    const folder = await page.evaluate((n) => window.pickedFolders[n], before);
    assert.deepEqual(Object.keys(await writtenFolder(folder)), [], 'a failed write left files behind');
    return message;
  };
  try {
    const unread = await messageOfWrite(false);
    assert.equal(unread.title, 'Track not written!');
    assert.deepEqual(await messageOfWrite(true), unread);
  } finally {
    await readAhead.budget(DEFAULT_BUDGET);
  }
});

test('a write that runs out of room refuses the disc, and leaves no file of it half written or named', async () => {
  await removeAll();
  const folder = convertedFolder('out-of-room', 1000, ['bmp54']);
  await pick('#pick-files', folder.files);
  const session = await page.createCDPSession();
  const usage = async () => (await page.evaluate(() => navigator.storage.estimate())).usage;
  // Room for a part of the track; for the track and the sheet, not the filler.
  // Each written in place, then as a folder the user picks is written.
  const cases = [
    { name: 'the track', room: 4 << 20, left: [] },
    { name: 'the filler', room: 3 * folder.expected.length, left: ['0.BIN', 'RAZI.cue'] },
  ].flatMap((room) => [{ ...room, inPlace: true }, { ...room, name: `${room.name}, streamed`, inPlace: false }]);
  try {
    for (const { name, room, left, inPlace } of cases) {
      await writeInPlace(inPlace);
      await session.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: (await usage()) + room });
      const before = await page.evaluate(() => window.pickedFolders.length);
      await page.click('#write-folder');
      await page.waitForFunction(() => document.getElementById('message').open, { timeout: 60000 });
      const message = await closeMessage();
      assert.equal(message.title, 'Track not written!', name);
      assert.match(message.prompt, /^QuotaExceededError: /, name);
      await settled();
      const written = await writtenFolder(await page.evaluate((n) => window.pickedFolders[n], before));
      assert.deepEqual(Object.keys(written).sort(), left, `${name}: files left behind`);
      if (left.length) assert.ok(written['0.BIN'].equals(folder.expected), name);
      await session.send('Storage.overrideQuotaForOrigin', { origin });
    }
    // With room again, the disc is written whole.
    await writeInPlace(true);
    assert.ok((await writtenFolder(await writeToFolder()))['0.BIN'].equals(folder.expected));
  } finally {
    await writeInPlace(true);
    await session.send('Storage.overrideQuotaForOrigin', { origin });
    await session.detach();
  }
});

test('a disc of two videos, as a zip and into a folder, passes razi inspect', async () => {
  await removeAll();
  // The first larger than the page reads at a time, its index after its
  // samples: the samples are read after the index is.
  const first = makeVideo(path.join(work, 'first.mp4'), { seconds: 4, size: '1280x720', bitrate: '16M' });
  assert.ok(fs.statSync(first).size > 4 << 20);
  const second = makeVideo(path.join(work, 'second.mp4'), { seconds: 5, pattern: 'smptebars', size: '480x270', tone: 880 });
  await pick('#pick-videos', first, second);
  const rows = await planRows();
  assert.deepEqual(rows.map((row) => [row[0], row[4]]), [['0.BIN', '60'], ['1.BIN', '75']]);
  if (process.env.SCREENSHOT) await page.screenshot({ path: process.env.SCREENSHOT, fullPage: true });

  const zip = await downloadZip();
  execFileSync('unzip', ['-tq', zip]);
  const unzipped = unzip(zip);
  const report = inspect(unzipped);
  assert.match(report, /: ok$/m, report);
  assert.match(report, /track 01 {2}0\.BIN {2}ok, 60 frames/);
  assert.match(report, /track 02 {2}1\.BIN {2}ok, 75 frames/);
  assert.match(report, /PREGAP|pregap/);

  // The folder route writes the very same files.
  const written = await writtenFolder(await writeToFolder());
  assert.deepEqual(Object.keys(written).sort(), ['0.BIN', '1.BIN', '2.BIN', 'RAZI.cue']);
  for (const name of ['0.BIN', '1.BIN', 'RAZI.cue']) {
    assert.ok(written[name].equals(fs.readFileSync(path.join(unzipped, name))), `${name} differs between the zip and the folder`);
  }
  assert.equal(written['2.BIN'].zeros, fs.statSync(path.join(unzipped, '2.BIN')).size);

  // The page's own inspect says what razi inspect says.
  const inspectInput = await page.$('#inspect-folder');
  await inspectInput.uploadFile(unzipped);
  await page.waitForFunction(() => /: ok$|not ok/m.test(document.getElementById('report').textContent), { timeout: 60000 });
  const pageReport = await page.$eval('#report', (pre) => pre.textContent);
  const name = path.basename(unzipped);
  assert.equal(pageReport.trim(), report.trim().replaceAll(unzipped, `/${name}`));
});

test('a fragmented video gives the frames the plain one gives, and a part that starts between key frames its own', async () => {
  // Without sound a frame is its picture alone, wherever the part starts;
  // no B-frames, so that both files show each picture at the same time.
  const settings = { seconds: 6, keyint: 15, bframes: 0, tone: null };
  const plain = makeVideo(path.join(work, 'keys.mp4'), settings);
  const fragmented = makeVideo(path.join(work, 'keys-fragmented.mp4'), { ...settings, fragmented: true });
  const trackOf = async (video, start) => {
    await removeAll();
    await pick('#pick-videos', video);
    if (start) {
      await page.$eval('#plan tbody tr input[aria-label^="start"]', (input, seconds) => {
        input.value = String(seconds);
        input.dispatchEvent(new Event('change'));
      }, start);
      await page.waitForFunction((frames) => document.querySelector('#plan tbody tr').cells[4].textContent === String(frames), {}, 90 - 15 * start);
    }
    return (await writtenFolder(await writeToFolder()))['0.BIN'];
  };
  const whole = await trackOf(plain, 0);
  assert.equal(whole.length, 90 * FRAME_BYTES + CLOSING_RUN_BYTES);
  // 1.6 s is frame 24, a picture after the key frame at 1.5 s.
  const fromKeyFrameOn = whole.subarray(24 * FRAME_BYTES);
  for (const [name, video] of [['the plain video', plain], ['the fragmented video', fragmented]]) {
    const part = await trackOf(video, 1.6);
    assert.ok(part.equals(fromKeyFrameOn), `the part of ${name} from 1.6 s is not the whole track's frames from frame 24 on`);
  }
  assert.ok((await trackOf(fragmented, 0)).equals(whole), 'the fragmented video\'s track differs from the plain one\'s');
});

test('a file that is no usable video is refused, with its name and the reason', async () => {
  await removeAll();
  const good = fs.readFileSync(makeVideo(path.join(work, 'good.mp4'), { seconds: 1, size: '64x48' }));
  const text = path.join(work, 'notes.mp4');
  fs.writeFileSync(text, 'not a video at all\n'.repeat(10));
  const sound = path.join(work, 'sound-only.m4a');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', path.join(work, 'good.mp4'), '-vn', '-c', 'copy', sound]);
  // ffmpeg writes the index last: a download cut short has none.
  const index = good.lastIndexOf('moov') - 4;
  const cut = path.join(work, 'cut-short.mp4');
  fs.writeFileSync(cut, good.subarray(0, index));
  // An index whose table of sample sizes claims more than it holds.
  const broken = path.join(work, 'broken-index.mp4');
  const bytes = Buffer.from(good);
  bytes.writeUInt32BE(0x7fffffff, bytes.indexOf('stsz', index) + 12);
  fs.writeFileSync(broken, bytes);
  const notVideo = /^it is not a video file this page can read \(MP4, MOV, M4V, WebM, Matroska, Ogg or MPEG-TS\): make the disc from it with razi disc/;
  const damaged = /^its index cannot be read: the file is damaged or cut short\. Play it in a player to see; copy it again, or make the disc from it with razi disc/;
  for (const [file, reason] of [[text, notVideo], [cut, damaged], [sound, /^it holds no pictures: add a video, or put this sound under pictures with razi disc --audio/],
    [broken, damaged]]) {
    await pick('#pick-videos', file);
    const message = await closeMessage();
    assert.ok(message, `${path.basename(file)} was taken`);
    assert.equal(message.title, 'Video not usable!');
    const prefix = `The video ${path.basename(file)} cannot be used: `;
    assert.ok(message.prompt.startsWith(prefix) && message.prompt.endsWith('.'), message.prompt);
    const said = message.prompt.slice(prefix.length, -1);
    if (typeof reason === 'string') assert.equal(said, reason);
    else assert.match(said, reason);
  }
  assert.deepEqual(await planRows(), []);
});

test('a disc is added to a folder that holds one only when asked, after the tracks there', async () => {
  await removeAll();
  const first = makeVideo(path.join(work, 'append-first.mp4'), { seconds: 4, size: '160x120' });
  const second = makeVideo(path.join(work, 'append-second.mp4'), { seconds: 5, size: '160x120', pattern: 'smptebars', tone: 660 });
  await pick('#pick-videos', first);
  const folder = await writeToFolder();
  const before = await writtenFolder(folder);
  await removeAll();
  await pick('#pick-videos', second);
  const pickAgain = () => page.evaluate((name) => { window.pickAgain = name; }, folder);

  // Not asked to add, the page refuses the folder and leaves it as it was.
  await pickAgain();
  await page.click('#write-folder');
  // The folder is read first, its filler whole.
  await page.waitForFunction(() => document.getElementById('message').open, { timeout: 240000 });
  assert.equal((await closeMessage()).title, 'Folder holds tracks!');
  await settled();
  assert.deepEqual(await writtenFolder(folder), before);

  // Asked, the new track takes the filler's place, and a new sheet and filler follow.
  await page.click('#append');
  try {
    await pickAgain();
    assert.equal(await writeToFolder(), folder);
  } finally {
    await page.click('#append');
  }
  const after = await writtenFolder(folder);
  assert.deepEqual(Object.keys(after).sort(), ['0.BIN', '1.BIN', '2.BIN', 'RAZI.cue']);
  assert.ok(after['0.BIN'].equals(before['0.BIN']), 'the track the folder held was changed');
  const saved = fs.mkdtempSync(path.join(work, 'appended-'));
  for (const [name, file] of Object.entries(after)) {
    fs.writeFileSync(path.join(saved, name), file.zeros != null ? '' : file);
    if (file.zeros != null) fs.truncateSync(path.join(saved, name), file.zeros);
  }
  const report = inspect(saved);
  assert.match(report, /: ok$/m, report);
  assert.match(report, /track 01 {2}0\.BIN {2}ok, 60 frames/);
  assert.match(report, /track 02 {2}1\.BIN {2}ok, 75 frames/);
});

// The samples of an 8-bit mono WAV file, its data chunk alone.
function wavSamples(file) {
  const bytes = fs.readFileSync(file);
  for (let at = 12; at + 8 <= bytes.length; at += 8 + bytes.readUInt32LE(at + 4) + (bytes.readUInt32LE(at + 4) & 1)) {
    if (bytes.toString('latin1', at, at + 4) === 'data') return bytes.subarray(at + 8, at + 8 + bytes.readUInt32LE(at + 4));
  }
  throw new Error(`${file} holds no data chunk`);
}

test('a video\'s sound made in the page is razi prepare\'s, but for the dither', async () => {
  await removeAll();
  const video = makeVideo(path.join(work, 'sound.mp4'), { seconds: 5, size: '160x120', tone: 440 });
  const prepared = path.join(work, 'sound-prepared');
  execFileSync(razi, ['prepare', video, prepared], { stdio: 'ignore' });
  await pick('#pick-videos', video);
  const track = path.join(work, 'sound.BIN');
  fs.writeFileSync(track, (await writtenFolder(await writeToFolder()))['0.BIN']);
  const extracted = path.join(work, 'sound-extracted');
  execFileSync(razi, ['extract', track, extracted], { stdio: 'ignore' });
  const native = wavSamples(path.join(prepared, 'Files', 'audio.wav'));
  const made = wavSamples(path.join(extracted, 'audio.wav'));
  assert.ok(Math.abs(native.length - made.length) < 2940, `${made.length} samples against razi prepare's ${native.length}`);
  // The same tone at the same time, a second's tenth at either end aside:
  // the dithers alone differ by about half a step on average, the tone
  // shifted by a sample by 1.3 steps.
  let sum = 0;
  let most = 0;
  const first = 4410;
  const last = Math.min(native.length, made.length) - 4410;
  for (let i = first; i < last; ++i) {
    const difference = Math.abs(native[i] - made[i]);
    sum += difference;
    most = Math.max(most, difference);
  }
  assert.ok(sum / (last - first) < 0.8, `the samples differ by ${(sum / (last - first)).toFixed(2)} steps on average`);
  assert.ok(most <= 4, `the samples differ by up to ${most} steps`);
});

test('a track file plays on the page\'s screen, frame after frame', async () => {
  // razi convert's track of the first test.
  const program = path.join(work, 'program-Files');
  const input = await page.$('#pick-bin');
  await input.uploadFile(path.join(program, '0.BIN'));
  // The screen, 80 x 80 at 4 x: its greys, one a pixel of the track's picture.
  const screen = () => page.$eval('#screen', (canvas) => {
    const pixels = canvas.getContext('2d').getImageData(0, 0, 320, 320).data;
    const greys = [];
    for (let y = 0; y < 80; ++y) for (let x = 0; x < 80; ++x) greys.push(pixels[4 * (4 * y * 320 + 4 * x)]);
    return greys;
  });
  await page.waitForFunction(() => /Playing/.test(document.getElementById('preview-text').textContent));
  const first = await (async () => {
    for (;;) {
      const greys = await screen();
      if (greys.some((grey) => grey !== 0)) return greys;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  })();
  // Only the 16 levels show, and the picture moves.
  assert.ok(first.every((grey) => grey % 17 === 0), 'a grey between the levels');
  await page.waitForFunction((shown) => {
    const pixels = document.getElementById('screen').getContext('2d').getImageData(0, 0, 320, 320).data;
    for (let p = 0; p < 6400; ++p) if (pixels[4 * (4 * Math.floor(p / 80) * 320 + 4 * (p % 80))] !== shown[p]) return true;
    return false;
  }, { timeout: 10000 }, first);
  assert.equal(await page.$eval('#preview-stop', (button) => button.disabled), false);
  await page.click('#preview-stop');

  // The disc in that folder, finalized: its track as its cue sheet lists
  // it, its filler not played.
  await page.$eval('#preview-text', (text) => { text.textContent = ''; });
  await (await page.$('#pick-bin-folder')).uploadFile(program);
  await page.waitForFunction(() => document.getElementById('preview-text').textContent === 'Playing 0.BIN', { timeout: 10000 });
  await page.click('#preview-stop');
  assert.equal(await closeMessage(), null);
});

test('the start and the duration of a part are read as razi reads them, and what is no time is refused', async () => {
  await removeAll();
  const video = makeVideo(path.join(work, 'times.mp4'), { seconds: 10, size: '64x48', tone: null });
  await pick('#pick-videos', video);
  const setTime = async (field, text) => {
    await page.$eval(`#plan tbody tr input[aria-label^="${field}"]`, (input, value) => {
      input.value = value;
      input.dispatchEvent(new Event('change'));
    }, text);
  };
  // Each a time razi takes, and the frames and part it gives.
  for (const [start, duration, expected, part] of [['0:01.5', '', '128', '0:01.53-0:10.06'], ['2', '0:00:05', '75', '0:02.00-0:07.00'],
    ['0', '', '150', '0:00.00-0:10.00']]) {
    await setTime('start', start);
    await setTime('duration', duration);
    await page.waitForFunction((want) => document.querySelector('#plan tbody tr').cells[4].textContent === want, { timeout: 10000 }, expected);
    assert.equal((await planRows())[0][1], part, `${start} + ${duration}`);
  }
  // razi refuses these, and so does the page; the part stays as it was.
  for (const text of ['1:75', '1.5:10', '99999999999999999999999999999', '-3', '1e3']) {
    await setTime('start', text);
    await page.waitForFunction(() => document.getElementById('message').open, { timeout: 10000 });
    const message = await closeMessage();
    assert.equal(message.title, 'Time not understood!', text);
    assert.ok(message.prompt.startsWith(`${text} is no time`), message.prompt);
    assert.equal((await planRows())[0][4], '150', text);
  }
});

// Each operation of the worker fails in its own words when something no
// refusal of its own foresaw goes wrong: here, requests no page would send.
test('every operation fails in its own words, an unknown one too', async () => {
  const answers = await driver.worker().evaluate(async () => {
    const requests = [
      ['no-such-operation', {}],
      ['inspect', { entries: [{ path: 'folder/0.BIN', file: null }], path: '' }],
      ['scan-folder', { folder: {} }],
      ['probe-video', { file: null }],
      ['preview', { items: [{ kind: 'bin', name: 'x.BIN', file: null }], settings: {} }],
      ['check-files', { key: -1 }],
      ['plan', { parts: [], tracksPresent: -1, kilobytesPresent: 0, fit: 'refuse' }],
    ];
    const said = [];
    const post = self.postMessage;
    self.postMessage = (message) => said.push(message);
    try {
      for (const [op, fields] of requests) await self.onmessage({ data: { id: -said.length - 1, op, ...fields } });
    } finally {
      self.postMessage = post;
    }
    return said.filter((message) => message.failed || message.done).map((message) => message.failed ? message.failed.title : 'done');
  });
  assert.deepEqual(answers, ['Work stopped!', 'Disc not checked!', 'Folder not read!', 'Video not usable!', 'Preview stopped!',
    'Files folder not read!', 'Plan not made!']);
});

test('a plan that does not fit is refused, and fits when the last video is left out', async () => {
  await removeAll();
  // Two videos of 16 minutes: 28,800 frames, more than a disc's 27,360.
  const long = makeVideo(path.join(work, 'long.mp4'), { seconds: 960, size: '32x32', rate: 1, pattern: 'testsrc' });
  await pick('#pick-videos', long);
  await pick('#pick-videos', long);
  const notice = await page.$eval('#fits', (box) => (box.hidden ? '' : box.textContent));
  assert.match(notice, /do not fit on one disc: they are \d+ KB over/);
  assert.equal(await page.$eval('#write-zip', (button) => button.disabled), true);
  assert.equal(await page.$eval('#write-folder', (button) => button.disabled), true);
  await page.select('#plan-fit', 'drop');
  await page.waitForFunction(() => document.querySelector('#plan tbody tr.dropped') !== null);
  const rows = await planRows();
  assert.equal(rows[0][0], '0.BIN');
  assert.equal(rows[1][0], '--');
  assert.equal(await page.$eval('#write-zip', (button) => button.disabled), false);
  await page.select('#plan-fit', 'refuse');
});

test('a part too short for a burner to take is refused', async () => {
  await removeAll();
  const short = makeVideo(path.join(work, 'short.mp4'), { seconds: 2, size: '160x120' });
  await pick('#pick-videos', short);
  const notice = await page.$eval('#fits', (box) => (box.hidden ? '' : box.textContent));
  assert.equal(notice, 'short.mp4 would make a track of 30 frames, and a track on a CD must last at least 4 seconds, 53 frames: give a longer part.');
  assert.equal(await page.$eval('#write-zip', (button) => button.disabled), true);
  assert.equal(await page.$eval('#write-folder', (button) => button.disabled), true);
});

// Last but one: the site's server is stopped for good.
test('once loaded, the page opens and converts with its server gone', async () => {
  const program = path.join(work, 'offline');
  writeFilesFolder(path.join(program, 'Files'), 5, ['bmp54']);
  await new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();
  });
  server = null;
  await page.reload({ waitUntil: 'load' });
  await pick('#pick-files', path.join(program, 'Files'));
  assert.equal(await closeMessage(), null);
  assert.deepEqual((await planRows()).map((row) => [row[0], row[4]]), [['0.BIN', '5']]);
});

test('no request left the page\'s own origin during the whole run', () => {
  const outside = requests.filter((url) => !url.startsWith(`${origin}/`) && !url.startsWith('blob:') && !url.startsWith('data:'));
  assert.deepEqual(outside, []);
  assert.ok(requests.length > 5);
});
