// The disc list and each row's own settings, in the page in headless
// Chromium: a list razi reads makes in the page the tracks razi disc makes
// of it, its videos asked for by name; the plan saved is the list razi
// writes of it and reads back to the same rows; a list that cannot be read,
// or asks for what the page does not make, is refused naming its line.
//
//   RAZI=build/bin/razi SITE=build-web/site node --test tests/web/list.test.mjs

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium, openPage, PageDriver, savedDisc as savedDiscOf, serveSite } from './browser.mjs';
import { extractedTrack, levelsApart } from './measure.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const razi = path.resolve(root, process.env.RAZI || 'build/bin/razi');
const site = path.resolve(root, process.env.SITE || 'build-web/site');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'razi-list-'));

let server;
let browser;
let page;
let driver;

// Videos as a phone and a camera make them: a portrait clip, and a dim
// landscape one whose greys span few levels, each with its sound.
const folder = path.join(work, 'videos');
const videos = { portrait: path.join(folder, 'portrait clip.mp4'), dim: path.join(folder, 'dim.mp4'), song: path.join(folder, 'the song.ogg') };
// Three fits and two crops, levels followed and stretched, a dither, a
// sharpening, a loudness, a song and a silence of their own, over the
// disc's settings.
const LIST = [
  '# a trip',
  '"portrait clip.mp4" fit=crop crop=top',
  'dim.mp4@0.5+4 crop=0.8,0.4 audio="the song.ogg"',
  'dim.mp4 fit=pad levels=auto dither=diffusion audio=none',
  'dim.mp4@1 fit=stretch levels=full sharpen=on loudness=-23',
  '',
].join('\n');
// How near each track's pictures lie to razi's, in levels: each pixel's on
// average, and each frame's mean level on average. The fits and crops alone
// lie nearest; a stretch of a dim clip's levels makes the small differences
// of the page's scaling from ffmpeg's (an area's mean, not bicubic) larger
// pixel by pixel, and error diffusion moves its dots where a grey differs,
// while each frame's level stays razi's. A setting not honoured lies
// further: levels as they are, 2.4 levels a pixel from razi's auto; no
// sharpening, 0.31 a pixel and 0.17 a frame.
const NEAR = [{ pixel: 0.2 }, { pixel: 0.2 }, { pixel: 0.3, frame: 0.12 }, { pixel: 0.3, frame: 0.12 }];

// The sound's loudness, in dB of its samples' root mean square.
function loudnessOf(samples) {
  let sum = 0;
  for (const sample of samples) sum += (sample - 128) ** 2;
  return 10 * Math.log10(sum / samples.length);
}

// The pitch of a sound of one tone, in Hz: how often it crosses its middle.
function pitchOf(samples) {
  let crossings = 0;
  for (let i = 1; i < samples.length; ++i) if ((samples[i - 1] < 128) !== (samples[i] < 128)) ++crossings;
  return (crossings / 2) * (44100 / samples.length);
}

// Each frame's mean level apart from the other track's, on average.
function framesApart(a, b) {
  let sum = 0;
  for (let k = 0; k < a.length; ++k) {
    let frame = 0;
    for (let p = 0; p < 6400; ++p) frame += (a[k][p] - b[k][p]) / 17;
    sum += Math.abs(frame / 6400);
  }
  return sum / a.length;
}

before(async () => {
  fs.mkdirSync(folder);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=180x320:rate=30:duration=5', '-f', 'lavfi', '-i', 'sine=frequency=500:duration=5',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', videos.portrait]);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25:duration=5', '-f', 'lavfi', '-i', 'sine=frequency=700:duration=5',
    '-vf', 'eq=contrast=0.35:brightness=-0.25', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', videos.dim]);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=1000:duration=8', '-c:a', 'libvorbis', videos.song]);
  fs.writeFileSync(path.join(folder, 'trip.txt'), LIST);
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

// Opens the disc list `file` with "Open a disc list…": the message shown, or null.
async function openList(file) {
  await (await page.$('#pick-list')).uploadFile(file);
  await page.waitForFunction(() => !document.getElementById('list-wants').hidden || document.getElementById('message').open, { timeout: 20000 });
  return driver.closeMessage();
}

// Picks `files` for the list opened: the message shown, or null once its rows are there.
async function pickForList(rows, ...files) {
  await (await page.$('#pick-list-videos')).uploadFile(...files);
  await page.waitForFunction((n) => document.querySelectorAll('#plan tbody tr').length >= n || document.getElementById('message').open, { timeout: 60000 }, rows);
  return driver.closeMessage();
}

// What "Save the disc list…" saves: the text of the file it downloads.
async function savedList() {
  await page.evaluate(() => {
    window.savedLists = [];
    const made = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      blob.text().then((text) => window.savedLists.push(text));
      return made.call(URL, blob);
    };
  });
  await page.click('#save-list');
  await page.waitForFunction(() => window.savedLists.length > 0 || document.getElementById('message').open, { timeout: 20000 });
  const message = await driver.closeMessage();
  if (message) throw new Error(JSON.stringify(message));
  return page.evaluate(() => window.savedLists[0]);
}

// Each row's source and its own settings, as the page shows them.
const rowsShown = () => page.$$eval('#plan tbody tr', (rows) => rows.map((row) => [row.cells[2].querySelector('input').value,
  row.cells[3].querySelector('input').value, row.cells[4].textContent, row.querySelector('td.source').firstChild.textContent,
  row.querySelector('details.row-settings summary').textContent]));

test('a disc list of videos with their own fits, crops, levels and sound makes in the page the tracks razi disc makes of it', async () => {
  await driver.removeAll();
  const native = path.join(work, 'native');
  execFileSync(razi, ['disc', native, '--list', path.join(folder, 'trip.txt')], { stdio: 'ignore' });

  assert.equal(await openList(path.join(folder, 'trip.txt')), null);
  assert.match(await page.$eval('#list-wants-text', (p) => p.textContent), /trip\.txt names 4 tracks: pick the files portrait clip\.mp4, dim\.mp4, the song\.ogg \(/);
  // Some picked: the others are named, and nothing is added yet.
  const other = path.join(work, 'other.mp4');
  fs.writeFileSync(other, '');
  const missing = await pickForList(1, videos.portrait, other);
  assert.equal(missing.title, 'Files missing!');
  assert.match(missing.prompt, /trip\.txt names files not picked yet: dim\.mp4, the song\.ogg\. other\.mp4 is not in it\./);
  assert.equal((await driver.planRows()).length, 0);
  assert.match((await pickForList(1, videos.dim)).prompt, /names a file not picked yet: the song\.ogg\. Pick it/);
  assert.match(await page.$eval('#list-wants-text', (p) => p.textContent), /pick its file the song\.ogg/);
  assert.equal(await pickForList(4, videos.song), null);
  assert.deepEqual(await rowsShown(), [
    ['', '', '75', 'portrait clip.mp4', 'Settings: fit=crop crop=top'],
    ['0.5', '4', '60', 'dim.mp4', 'Settings: crop=0.8,0.4 audio=the song.ogg'],
    ['', '', '75', 'dim.mp4', 'Settings: fit=pad levels=auto dither=diffusion audio=none'],
    ['1', '', '60', 'dim.mp4', 'Settings: fit=stretch levels=full sharpen=on loudness=-23'],
  ]);
  assert.equal(await page.$eval('#list-wants', (panel) => panel.hidden), true);

  const disc = await savedDisc(await driver.writeToFolder());
  for (const [k, near] of NEAR.entries()) {
    const mine = extractedTrack(razi, path.join(disc, `${k}.BIN`), work);
    const theirs = extractedTrack(razi, path.join(native, `${k}.BIN`), work);
    assert.equal(mine.frames.length, theirs.frames.length, `${k}.BIN`);
    const apart = levelsApart(mine.frames, theirs.frames);
    const frames = framesApart(mine.frames, theirs.frames);
    console.log(`# ${k}.BIN: ${apart.size.toFixed(3)} levels a pixel from razi's, ${frames.toFixed(3)} a frame`);
    assert.ok(apart.size < near.pixel, `${k}.BIN lies ${apart.size.toFixed(3)} levels a pixel from razi's`);
    if (near.frame) assert.ok(frames < near.frame, `${k}.BIN lies ${frames.toFixed(3)} levels a frame from razi's`);
    if (k === 2) {
      assert.ok(mine.samples.every((sample) => sample === 128), 'audio=none is silence');
    } else {
      const [loud, razis] = [loudnessOf(mine.samples), loudnessOf(theirs.samples)];
      assert.ok(Math.abs(loud - razis) < 1, `${k}.BIN's sound is ${loud.toFixed(1)} dB, razi's ${razis.toFixed(1)} dB`);
      // The song's tone on its track, the videos' own on theirs.
      const [pitch, razisPitch] = [pitchOf(mine.samples), pitchOf(theirs.samples)];
      assert.ok(Math.abs(pitch - razisPitch) < 10 && Math.abs(pitch - [500, 1000, 0, 700][k]) < 20, `${k}.BIN's sound is at ${pitch.toFixed(0)} Hz, razi's at ${razisPitch.toFixed(0)} Hz`);
    }
  }
});

test('the plan saved is the disc list razi writes of it, and reads back to the same rows and settings', async () => {
  const rows = await rowsShown();
  assert.equal(rows.length, 4, 'the rows of the test before');
  const saved = await savedList();
  const written = path.join(folder, 'written.txt');
  execFileSync(razi, ['disc', '--plan', path.join(work, 'unmade'), '--list', path.join(folder, 'trip.txt'), '--write-list', written], { stdio: 'ignore' });
  assert.equal(saved, fs.readFileSync(written, 'utf8'));

  await driver.removeAll();
  const again = path.join(work, 'again', 'disc.txt');
  fs.mkdirSync(path.dirname(again));
  fs.writeFileSync(again, saved);
  assert.equal(await openList(again), null);
  assert.equal(await pickForList(4, videos.dim, videos.portrait, videos.song), null);
  // The same, but that razi writes the settings that are not its defaults:
  // the fit a crop point gives, no fit=pad.
  rows[1][4] = 'Settings: fit=crop crop=0.8,0.4 audio=the song.ogg';
  rows[2][4] = 'Settings: levels=auto dither=diffusion audio=none';
  assert.deepEqual(await rowsShown(), rows);

  // A row's settings changed by keyboard are those saved.
  await page.focus('#plan tbody tr:nth-child(1) details.row-settings summary');
  await page.keyboard.press('Enter');
  await page.focus('#plan tbody tr:nth-child(1) select[aria-label="Picture of portrait clip.mp4"]');
  await page.select('#plan tbody tr:nth-child(1) select[aria-label="Picture of portrait clip.mp4"]', 'stretch');
  assert.match(await savedList(), /\n"portrait clip\.mp4" fit=stretch\n/);
  // Its sound another file's, chosen by keyboard and picked.
  const sound = '#plan tbody tr:nth-child(1) select[aria-label="Sound of portrait clip.mp4"]';
  assert.deepEqual(await page.$eval(sound, (select) => Array.from(select.options, (option) => option.text)), ['its own', 'silence', 'another file…']);
  await page.focus(sound);
  await page.keyboard.press('End');
  // The button that picks the file takes the focus.
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Pick the file of the sound of portrait clip.mp4…');
  const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 10000 }), page.keyboard.press('Enter')]);
  await chooser.accept([videos.song]);
  await page.waitForFunction((selector) => document.querySelector(selector).value === 'the song.ogg', {}, sound);
  assert.match(await savedList(), /\n"portrait clip\.mp4" fit=stretch audio="the song\.ogg"\n/);
});

test('a list that cannot be read is refused naming its line, and one the page cannot make naming what it asks for', async () => {
  const cases = [
    ['a.mp4\nb.mp4 fit=round\n', /^The disc list bad\.txt cannot be read: line 2: fit=round: fit takes pad, crop or stretch, not round\.$/],
    ['"a.mp4 crop=top\n', /^The disc list bad\.txt cannot be read: line 1: .*quote/],
    ['# nothing\n', /^The disc list bad\.txt cannot be read: it lists no video\.$/],
    ['a.jpg@+3 + b.jpg@+3\n', /^The disc list bad\.txt asks for a slide show \(the line a\.jpg@\+3 \+ b\.jpg@\+3\), which this page does not make: make the disc with razi disc --list on a computer\.$/],
    ['a.mp4 deinterlace=off\n', /asks for deinterlace=off \(the line a\.mp4 deinterlace=off\)/],
  ];
  const bad = path.join(work, 'bad.txt');
  for (const [text, expected] of cases) {
    fs.writeFileSync(bad, text);
    const message = await openList(bad);
    assert.ok(message, text);
    assert.match(message.prompt, expected, text);
    assert.equal(await page.$eval('#list-wants', (panel) => panel.hidden), true, text);
  }
});

test('a song across a list\'s tracks plays on from track to track as razi disc plays it, over those that give no sound of their own', async () => {
  await driver.removeAll();
  const list = path.join(folder, 'song.txt');
  fs.writeFileSync(list, 'audio-across="the song.ogg"\n"portrait clip.mp4"\ndim.mp4@0.5+4 audio=none\ndim.mp4 fade=off\n');
  const native = path.join(work, 'native-song');
  execFileSync(razi, ['disc', native, '--list', list], { stdio: 'ignore' });
  const written = path.join(folder, 'song-written.txt');
  execFileSync(razi, ['disc', '--plan', path.join(work, 'unmade'), '--list', list, '--write-list', written], { stdio: 'ignore' });

  assert.equal(await openList(list), null);
  assert.match(await page.$eval('#list-wants-text', (p) => p.textContent), /pick the files portrait clip\.mp4, dim\.mp4, the song\.ogg \(/);
  assert.equal(await pickForList(3, videos.song, videos.dim, videos.portrait), null);
  assert.equal(await page.$eval('#song-name', (name) => name.textContent), 'the song.ogg');
  const notes = await page.$$eval('#plan tbody tr td.source', (cells) => cells.map((cell) => cell.querySelector('.where')?.textContent || ''));
  assert.deepEqual(notes, ['plays the song the song.ogg from 0.00 s on', '', 'plays the song the song.ogg from 5.00 s on']);
  const disc = await savedDisc(await driver.writeToFolder());
  for (const k of [0, 1, 2]) {
    const mine = extractedTrack(razi, path.join(disc, `${k}.BIN`), work).samples;
    const theirs = extractedTrack(razi, path.join(native, `${k}.BIN`), work).samples;
    assert.equal(mine.length, theirs.length, `${k}.BIN`);
    let sum = 0;
    for (let i = 0; i < mine.length; ++i) sum += Math.abs(mine[i] - theirs[i]);
    console.log(`# ${k}.BIN: its samples ${(sum / mine.length).toFixed(3)} steps from razi's on average`);
    assert.ok(sum / mine.length < 1, `${k}.BIN's samples lie ${(sum / mine.length).toFixed(2)} steps from razi's`);
  }
  assert.equal(await savedList(), fs.readFileSync(written, 'utf8'));
});
