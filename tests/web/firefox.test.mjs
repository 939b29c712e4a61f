// The page in Firefox ESR (Debian's firefox-esr, headless, over WebDriver
// BiDi), which writes no folders: only the zip is offered, a Files folder
// picked as its files gives razi convert's track and razi finalize's sheet
// and filler in it, byte for byte, and a video makes a disc razi inspect
// passes; a disc list opened there, its videos picked, makes razi disc's
// tracks of it, and the plan saved downloads as the list razi writes.
//
//   RAZI=build/bin/razi SITE=build-web/site node --test tests/web/firefox.test.mjs

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchFirefox, PageDriver, serveSite } from './browser.mjs';
import { makeVideo, writeFilesFolder } from './fixtures.mjs';
import { extractedTrack, levelsApart } from './measure.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const razi = path.resolve(root, process.env.RAZI || 'build/bin/razi');
const site = path.resolve(root, process.env.SITE || 'build-web/site');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'razi-firefox-'));
const downloads = path.join(work, 'downloads');

let server;
let browser;
let page;
let driver;

before(async () => {
  let origin;
  ({ server, origin } = await serveSite(site));
  fs.mkdirSync(downloads);
  browser = await launchFirefox({ downloads });
  page = await browser.newPage();
  await page.goto(`${origin}/`, { waitUntil: 'load' });
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 20000 });
  driver = new PageDriver(page);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// Downloads the disc as a zip, and unzips it into a folder of its own.
async function unzippedDisc() {
  for (const name of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, name));
  await page.click('#write-zip');
  const zip = path.join(downloads, 'RAZI-disc.zip');
  await page.waitForFunction(() => !document.getElementById('written').hidden || document.getElementById('message').open, { timeout: 120000 });
  const message = await driver.closeMessage();
  assert.equal(message, null, JSON.stringify(message));
  // Firefox names the file once it is whole.
  for (const end = Date.now() + 30000; !fs.existsSync(zip); await new Promise((resolve) => setTimeout(resolve, 100))) {
    assert.ok(Date.now() < end, 'no zip was downloaded');
  }
  const folder = fs.mkdtempSync(path.join(work, 'unzipped-'));
  execFileSync('unzip', ['-q', zip, '-d', folder]);
  return folder;
}

test('where no folder can be written only the zip is offered', async () => {
  assert.equal(await page.$eval('#write-folder', (button) => getComputedStyle(button).display), 'none');
  assert.equal(await page.$eval('#append-label', (label) => getComputedStyle(label).display), 'none');
  assert.equal(await page.$eval('#write-zip', (button) => button.classList.contains('primary')), true);
});

test('a Files folder picked as its files downloads as razi convert\'s and razi finalize\'s disc, byte for byte', async () => {
  const program = path.join(work, 'program');
  const files = path.join(program, 'Files');
  writeFilesFolder(files, 120, ['bmp54', 'bmp124', 'bmp32']);
  // Firefox's driver picks files, not folders: the folder's files, all of them.
  await (await page.$('#pick-files')).uploadFile(...fs.readdirSync(files).map((name) => path.join(files, name)));
  await page.waitForFunction(() => document.querySelectorAll('#plan tbody tr').length === 1 || document.getElementById('message').open, { timeout: 60000 });
  assert.equal(await driver.closeMessage(), null);
  const disc = await unzippedDisc();
  execFileSync(razi, ['convert', program], { stdio: 'ignore' });
  execFileSync(razi, ['finalize', program], { stdio: 'ignore' });
  assert.deepEqual(fs.readdirSync(disc).sort(), ['0.BIN', '1.BIN', 'RAZI.cue']);
  for (const name of ['0.BIN', '1.BIN', 'RAZI.cue']) {
    assert.ok(fs.readFileSync(path.join(disc, name)).equals(fs.readFileSync(path.join(program, name))), `${name} differs from razi's`);
  }
  await driver.removeAll();
});

test('a video makes a disc that razi inspect passes', async () => {
  const video = makeVideo(path.join(work, 'video.mp4'), { seconds: 5, size: '320x180' });
  await (await page.$('#pick-videos')).uploadFile(video);
  await page.waitForFunction(() => document.querySelectorAll('#plan tbody tr').length === 1 || document.getElementById('message').open, { timeout: 60000 });
  assert.equal(await driver.closeMessage(), null);
  const report = execFileSync(razi, ['inspect', await unzippedDisc()], { encoding: 'utf8' });
  assert.match(report, /track 01 {2}0\.BIN {2}ok, 75 frames/, report);
  assert.match(report, /: ok$/m, report);
});

test('a disc list opened makes razi disc\'s tracks of it, and the plan saved downloads as the list razi writes', async () => {
  await driver.removeAll();
  const folder = path.join(work, 'listed');
  fs.mkdirSync(folder);
  // Coloured videos: Firefox hands over its pictures in red, green and
  // blue, whose luma the page takes again by the weights of their matrix.
  // Where a saturated colour was cut to 0 or 255 on the way the luma is not
  // quite the video's: 0.25 to 0.32 of a level a pixel here, where the
  // weights of another matrix lie 0.8 to 0.9 from razi's.
  const [tall, wide] = [path.join(folder, 'tall.mp4'), path.join(folder, 'wide clip.mp4')];
  for (const [file, size, seconds] of [[tall, '180x320', 5], [wide, '320x180', 6]]) {
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=30:duration=${seconds}`, '-f', 'lavfi', '-i', `sine=frequency=500:duration=${seconds}`,
      '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', file]);
  }
  const list = path.join(folder, 'disc.txt');
  fs.writeFileSync(list, 'tall.mp4 crop=0.5,0\n"wide clip.mp4"@1 fit=stretch audio=none\n');
  const native = path.join(work, 'native');
  execFileSync(razi, ['disc', native, '--list', list], { stdio: 'ignore' });
  execFileSync(razi, ['disc', '--plan', path.join(work, 'unmade'), '--list', list, '--write-list', path.join(folder, 'written.txt')], { stdio: 'ignore' });

  await (await page.$('#pick-list')).uploadFile(list);
  await page.waitForFunction(() => !document.getElementById('list-wants').hidden || document.getElementById('message').open, { timeout: 20000 });
  assert.equal(await driver.closeMessage(), null);
  await (await page.$('#pick-list-videos')).uploadFile(wide, tall);
  await page.waitForFunction(() => document.querySelectorAll('#plan tbody tr').length === 2 || document.getElementById('message').open, { timeout: 60000 });
  assert.equal(await driver.closeMessage(), null);
  const disc = await unzippedDisc();
  for (const track of ['0.BIN', '1.BIN']) {
    const apart = levelsApart(extractedTrack(razi, path.join(disc, track), work).frames, extractedTrack(razi, path.join(native, track), work).frames);
    console.log(`# ${track}: ${apart.size.toFixed(3)} levels a pixel from razi's`);
    assert.ok(apart.size < 0.4, `${track} lies ${apart.size.toFixed(3)} levels a pixel from razi's`);
  }
  assert.ok(extractedTrack(razi, path.join(disc, '1.BIN'), work).samples.every((sample) => sample === 128), 'audio=none is silence');

  const saved = path.join(downloads, 'disc.txt');
  await page.click('#save-list');
  for (const end = Date.now() + 30000; !fs.existsSync(saved); await new Promise((resolve) => setTimeout(resolve, 100))) {
    assert.ok(Date.now() < end, 'no list was downloaded');
  }
  assert.equal(fs.readFileSync(saved, 'utf8'), fs.readFileSync(path.join(folder, 'written.txt'), 'utf8'));
});
