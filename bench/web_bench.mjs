// The browser edition's figures, measured in Debian's Chromium, headless,
// on the site scripts/build-web made. Run it by hand after scripts/build-web
// and scripts/build:
//
//   node bench/web_bench.mjs [--frames 3000] [--folder DIR] [--skip-full-disc]
//
// WEB_BENCH_ONLY=load|convert|real|crafted|video|ffmpeg|disc runs one of its parts alone;
// FFMPEG_CORE=DIR also times ffmpeg.wasm on the 720p video (DIR: the
// dist/esm folder of npm's @ffmpeg/core, which the site does not ship).
//
// It prints, each against its goal:
// - Convert of a Files folder in the page against the native razi convert
//   and razi finalize of the same folder (the page writes the track, the
//   cue sheet and the filler in one go): the ratio of their speeds, from
//   one run, with Write pressed once the page has read the folder ahead
//   (goal: at least 0.5), the same written as a folder the user picks is
//   (through writable streams), and from the pick on, its reading included;
// - sound in step on real clips (bench/make-real-clips: sound or pictures
//   starting late, in MP4, Matroska and MPEG-TS, whole and in parts): the
//   beep's offset from the flash on the page's disc against a player's
//   (goal: within 10 ms), and the page's pictures against razi prepare's of
//   the same videos, anamorphic, turned and 10-bit among them (goal: within
//   0.2 of a level);
// - the renderer's memory while the page is handed crafted indexes that
//   claim billions of samples (goal: under 50 MB more);
// - a 2-minute 720p H.264 video (testsrc2, 30 fps, AAC) made into a disc in
//   the page against razi disc of the same video, by turns (goal: at most
//   1.5 x razi disc's time);
// - the peak memory of the page's process (its renderer, which runs the
//   page, its worker and its service worker) and of all of Chromium's
//   processes together while the page writes a full disc from a video
//   (goal: under 300 MB);
// - what the first load of the site transfers, the service worker's copy
//   of the files included (goal: under 40 MB);
// - a <video> element stepped by media time, 1/15 s a step, on the same
//   720p video, against the page's own decoding (WebCodecs).
//
// The videos are kept in DIR (default: $TMPDIR or /tmp) for the next run.

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchChromium, openPage, PageDriver, serveSite } from '../tests/web/browser.mjs';
import { makeVideo, writeFilesFolder } from '../tests/web/fixtures.mjs';
import { extractedTrack, levelsApart, offsetOf, preparedTrack } from '../tests/web/measure.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const razi = path.join(root, 'build/bin/razi');
const site = path.resolve(root, process.env.SITE || 'build-web/site');

const options = { frames: 3000, folder: process.env.TMPDIR || os.tmpdir(), fullDisc: true };
for (let i = 2; i < process.argv.length; ++i) {
  const argument = process.argv[i];
  if (argument === '--frames') options.frames = Number(process.argv[++i]);
  else if (argument === '--folder') options.folder = process.argv[++i];
  else if (argument === '--skip-full-disc') options.fullDisc = false;
  else {
    console.error('usage: node bench/web_bench.mjs [--frames N] [--folder DIR] [--skip-full-disc]');
    process.exit(2);
  }
}
for (const needed of [razi, path.join(site, 'index.html')]) {
  if (!fs.existsSync(needed)) {
    console.error(`web_bench: ${needed} is missing: run scripts/build and scripts/build-web first`);
    process.exit(1);
  }
}

const work = fs.mkdtempSync(path.join(options.folder, 'zezoreduz-web-bench-'));
const MB = 1024 * 1024;

function seconds(since) {
  return (performance.now() - since) / 1000;
}

function verdict(ok) {
  return ok ? 'ok' : 'MISSED';
}

// A video kept in the folder between runs.
function keptVideo(name, settings) {
  const file = path.join(options.folder, name);
  if (!fs.existsSync(file)) {
    console.log(`(making ${name} with ffmpeg)`);
    makeVideo(`${file}.part.mp4`, settings);
    fs.renameSync(`${file}.part.mp4`, file);
  }
  return file;
}

// The processes under Chromium's own: [{pid, type, rss, peak}] in bytes.
function chromiumProcesses(browserPid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = fs.readFileSync(`/proc/${entry}/status`, 'utf8');
      const parent = Number(/^PPid:\s+(\d+)/m.exec(status)[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(entry), status });
    } catch {
      // a process that ended
    }
  }
  const found = [];
  const visit = (pid) => {
    for (const child of children.get(pid) || []) {
      let type = 'browser';
      try {
        const line = fs.readFileSync(`/proc/${child.pid}/cmdline`, 'utf8');
        type = (/--type=([\w-]+)/.exec(line) || [null, 'other'])[1];
        if (/--utility-sub-type=([\w.]+)/.test(line)) type += `:${/--utility-sub-type=([\w.]+)/.exec(line)[1]}`;
      } catch {
        // ended
      }
      const kb = (key) => Number((new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(child.status) || [0, 0])[1]) * 1024;
      found.push({ pid: child.pid, type, rss: kb('VmRSS'), peak: kb('VmHWM') });
      visit(child.pid);
    }
  };
  const own = fs.readFileSync(`/proc/${browserPid}/status`, 'utf8');
  found.push({ pid: browserPid, type: 'browser', rss: Number(/^VmRSS:\s+(\d+)/m.exec(own)[1]) * 1024, peak: Number(/^VmHWM:\s+(\d+)/m.exec(own)[1]) * 1024 });
  visit(browserPid);
  return found;
}

async function withPage(job) {
  const { server, origin } = await serveSite(site);
  // A full disc takes minutes: no wait on the page is cut short.
  const browser = await launchChromium({ protocolTimeout: 0 });
  try {
    const page = await openPage(browser, origin);
    return await job({ browser, page, driver: new PageDriver(page, { timeout: 0 }), origin });
  } finally {
    await browser.close();
    server.close();
  }
}

async function benchConvert() {
  const program = path.join(work, 'program');
  const files = path.join(program, 'Files');
  writeFilesFolder(files, options.frames, ['bmp54']);
  let since = performance.now();
  execFileSync(razi, ['convert', program], { stdio: 'ignore' });
  const convert = seconds(since);
  since = performance.now();
  execFileSync(razi, ['finalize', program], { stdio: 'ignore' });
  const native = convert + seconds(since);
  const expected = checksum(fs.readFileSync(path.join(program, '0.BIN')));
  // The disc razi wrote goes to the disk first: the page's writes, which
  // wait until theirs are on the disk, would wait on it too.
  execFileSync('sync');
  const page = await withPage(async ({ page, driver }) => {
    // The same bytes as razi convert's, or the figure means nothing.
    const check = async (folder) => {
      const same = await page.evaluate(async (name, expected) => {
        const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(name);
        const bytes = new Uint8Array(await (await (await folder.getFileHandle('0.BIN')).getFile()).arrayBuffer());
        let sum = 0;
        for (const byte of bytes) sum = (sum * 31 + byte) >>> 0;
        return bytes.length === expected.length && sum === expected.sum;
      }, folder, expected);
      if (!same) throw new Error('the page\'s track differs from razi convert\'s');
    };
    const read = () => page.waitForFunction(() => document.querySelector('#plan tbody tr .reading')?.dataset.state === 'read', { timeout: 0 });
    // (a) Write pressed once the row says the folder is read.
    let start = performance.now();
    await driver.pick('#pick-files', files);
    await read();
    const readAhead = seconds(start);
    // Timed in the page, from the click to the notice that the disc is
    // written: what the user waits, without the driver's own round trips.
    const timeWrite = () => {
      window.benchTimes = {};
      document.getElementById('write-folder').addEventListener('click', () => { window.benchTimes.clicked = performance.now(); }, { capture: true, once: true });
      const notice = document.getElementById('written');
      notice.hidden = true;
      new MutationObserver((changes, observer) => {
        if (notice.hidden) return;
        window.benchTimes.written = performance.now();
        observer.disconnect();
      }).observe(notice, { attributes: true });
    };
    await page.evaluate(timeWrite);
    start = performance.now();
    let folder = await driver.writeToFolder();
    const driven = seconds(start);
    const times = await page.evaluate(() => window.benchTimes);
    const write = (times.written - times.clicked) / 1000;
    await check(folder);
    // (b) Write pressed as soon as the folder is in the plan: the pick, its
    // checks and the reading ahead included.
    await driver.removeAll();
    start = performance.now();
    await driver.pick('#pick-files', files);
    folder = await driver.writeToFolder();
    const fromPick = seconds(start);
    await check(folder);
    // (c) As (a), but written as a folder the user picks is: through a
    // writable stream, which the browser copies into the file at its close.
    await driver.removeAll();
    await driver.pick('#pick-files', files);
    await read();
    await driver.writeInPlace(false);
    await page.evaluate(timeWrite);
    folder = await driver.writeToFolder();
    const streamed = await page.evaluate(() => (window.benchTimes.written - window.benchTimes.clicked) / 1000);
    await driver.writeInPlace(true);
    await check(folder);
    // What the browser alone takes to hand the page the folder's files,
    // all asked for at once: each picked file is a read of its own.
    const input = await page.evaluateHandle(() => {
      const picker = document.createElement('input');
      picker.type = 'file';
      picker.multiple = true;
      document.body.append(picker);
      return picker;
    });
    await input.uploadFile(...fs.readdirSync(files).map((name) => path.join(files, name)));
    const reading = await page.evaluate(async (picker) => {
      const files = Array.from(picker.files);
      const began = performance.now();
      await Promise.all(files.map((file) => file.arrayBuffer()));
      return { seconds: (performance.now() - began) / 1000, files: files.length };
    }, input);
    return { readAhead, write, driven, fromPick, streamed, reading };
  });
  const ratio = native / page.write;
  console.log(`Convert, ${options.frames} frames: native convert ${convert.toFixed(2)} s, convert + finalize ${native.toFixed(2)} s; `
    + `in the page, Write pressed once the folder is read (${page.readAhead.toFixed(2)} s after the pick), ${page.write.toFixed(2)} s: `
    + `${ratio.toFixed(2)} x the native speed (goal: at least 0.5)  ${verdict(ratio >= 0.5)}`);
  console.log(`  the same write timed by the driver, its own round trips to the page included: ${page.driven.toFixed(2)} s, `
    + `${(native / page.driven).toFixed(2)} x the native speed`);
  console.log(`  the same write through a writable stream, as into a folder the user picks: ${page.streamed.toFixed(2)} s, `
    + `${(native / page.streamed).toFixed(2)} x the native speed`);
  console.log(`  from the pick to the disc written, Write pressed at once, the folder's reading included: ${page.fromPick.toFixed(2)} s, `
    + `${(native / page.fromPick).toFixed(2)} x the native speed`);
  console.log(`  the browser reading the folder's ${page.reading.files} files alone, all at once: ${page.reading.seconds.toFixed(2)} s, `
    + `${(native / page.reading.seconds).toFixed(2)} x the native speed`);
}

function checksum(bytes) {
  let sum = 0;
  for (const byte of bytes) sum = (sum * 31 + byte) >>> 0;
  return { length: bytes.length, sum };
}

async function benchVideo(video) {
  await withPage(async ({ driver, page }) => {
    // razi disc and the page by turns, three times each: the median of each.
    const native = [];
    const inPage = [];
    let rows = [];
    for (let run = 0; run < 3; ++run) {
      const folder = path.join(work, `razi-disc-${run}`);
      let start = performance.now();
      execFileSync(razi, ['disc', folder, video], { stdio: 'ignore' });
      native.push(seconds(start));
      fs.rmSync(folder, { recursive: true, force: true });
      await driver.removeAll();
      start = performance.now();
      await driver.pick('#pick-videos', video);
      rows = await driver.planRows();
      await driver.writeToFolder();
      inPage.push(seconds(start));
    }
    const median = (values) => [...values].sort((a, b) => a - b)[1];
    const ratio = median(inPage) / median(native);
    console.log(`A 2-minute 720p H.264 video made into a disc (${rows[0][4]} frames): in the page ${inPage.map((t) => t.toFixed(1)).join(', ')} s, `
      + `razi disc ${native.map((t) => t.toFixed(1)).join(', ')} s: the page takes ${ratio.toFixed(2)} x razi disc's time (goal: at most 1.5)  ${verdict(ratio <= 1.5)}`);
    const took = median(inPage);

    // The other way to decode: a <video> element stepped by media time.
    const steps = 150;
    const input = await page.evaluateHandle(() => {
      const picker = document.createElement('input');
      picker.type = 'file';
      picker.id = 'bench-video';
      document.body.append(picker);
      return picker;
    });
    await input.uploadFile(video);
    const stepped = await page.evaluate(async (count) => {
      const element = document.createElement('video');
      element.muted = true;
      element.src = URL.createObjectURL(document.getElementById('bench-video').files[0]);
      await new Promise((resolve) => { element.onloadeddata = resolve; });
      const canvas = new OffscreenCanvas(80, 80);
      const context = canvas.getContext('2d', { willReadFrequently: true });
      const began = performance.now();
      for (let k = 0; k < count; ++k) {
        await new Promise((resolve) => {
          element.onseeked = resolve;
          element.currentTime = k / 15;
        });
        context.drawImage(element, 0, 0, 80, 80);
        context.getImageData(0, 0, 80, 80);
      }
      return (performance.now() - began) / 1000;
    }, steps);
    const perFrame = stepped / steps;
    console.log(`  a <video> stepped by media time: ${(1000 * perFrame).toFixed(1)} ms a frame over ${steps} frames, `
      + `${(perFrame * 1800).toFixed(1)} s for the video's 1,800 frames, pictures alone (WebCodecs, sound and writing included: ${took.toFixed(1)} s)`);
  });
}

async function benchFullDisc(video) {
  await withPage(async ({ browser, driver, page }) => {
    await driver.pick('#pick-videos', video);
    // As much of the video as a disc holds: its part cut by whole frames
    // until the plan leaves room, the filler the disc needs included.
    let rows = await driver.planRows();
    for (let frames = Number(rows[0][4]); Number(rows[0][7]) < 0;) {
      frames -= Math.max(1, Math.ceil((-Number(rows[0][7]) * 1024) / 11760));
      await page.$eval('#plan tbody tr input[aria-label^="duration"]', (input, seconds) => {
        input.value = String(seconds);
        input.dispatchEvent(new Event('change'));
      }, frames / 15);
      await page.waitForFunction((n) => document.querySelector('#plan tbody tr').cells[4].textContent === String(n), {}, frames);
      rows = await driver.planRows();
    }
    const pid = browser.process().pid;
    let peakAll = 0;
    let peakRenderer = 0;
    const sample = () => {
      const processes = chromiumProcesses(pid);
      peakAll = Math.max(peakAll, processes.reduce((sum, p) => sum + p.rss, 0));
      for (const p of processes) if (p.type === 'renderer') peakRenderer = Math.max(peakRenderer, p.peak);
    };
    const sampler = setInterval(sample, 200);
    const start = performance.now();
    try {
      await driver.writeToFolder();
    } finally {
      clearInterval(sampler);
    }
    sample();
    const took = seconds(start);
    console.log(`A full disc (${rows[0][4]} frames, ${rows[0][6]} KB) written into a folder in ${took.toFixed(0)} s: `
      + `peak memory of the page's process ${(peakRenderer / MB).toFixed(0)} MB (goal: under 300 MB)  ${verdict(peakRenderer < 300 * MB)}; `
      + `of all Chromium's processes together ${(peakAll / MB).toFixed(0)} MB`);
  });
}

async function benchFirstLoad() {
  const { server, origin } = await serveSite(site);
  const browser = await launchChromium();
  let bytes = 0;
  let requests = 0;
  const record = async (target) => {
    try {
      const session = await target.createCDPSession();
      // The site's own requests: the browser's own pages load too.
      const urls = new Map();
      session.on('Network.requestWillBeSent', (event) => urls.set(event.requestId, event.request.url));
      session.on('Network.loadingFinished', (event) => {
        if (!(urls.get(event.requestId) || '').startsWith(`${origin}/`)) return;
        bytes += event.encodedDataLength;
        ++requests;
      });
      await session.send('Network.enable');
    } catch {
      // a target that ended first
    }
  };
  browser.on('targetcreated', record);
  for (const target of browser.targets()) await record(target);
  try {
    await openPage(browser, origin);
    await new Promise((resolve) => setTimeout(resolve, 1000));
  } finally {
    await browser.close();
    server.close();
  }
  const files = fs.readdirSync(site, { recursive: true }).map((name) => path.join(site, name)).filter((file) => fs.statSync(file).isFile());
  const siteBytes = files.reduce((sum, file) => sum + fs.statSync(file).size, 0);
  // The service worker's copy of the files may come from the browser's
  // cache or the network: at most the site twice in all.
  const most = Math.max(bytes, 2 * siteBytes);
  console.log(`First load of the site: ${(bytes / MB).toFixed(2)} MB transferred in ${requests} requests seen; `
    + `the site is ${(siteBytes / MB).toFixed(2)} MB in ${files.length} files, so with the service worker's copy at most `
    + `${(most / MB).toFixed(2)} MB (goal: under 40 MB)  ${verdict(most < 40 * MB)}`);
}

// The renderer's peak memory while the page is handed videos whose indexes
// claim billions of samples: each refused (or read for what it holds), with
// little more memory than the page had.
async function benchCraftedIndexes() {
  const good = fs.readFileSync(keptVideo('web-bench-crafted-base.mp4', { seconds: 5, size: '320x240' }));
  const index = good.lastIndexOf('moov');
  const crafted = [['a constant sample size, 0xFFFFFFF0 samples', 'stsz', [[8, 1000], [12, 0xfffffff0]]],
    ['sample sizes claimed for 2^31 samples', 'stsz', [[12, 0x7fffffff]]], ['chunk offsets for 0xFFFFFFF0 chunks', 'stco', [[8, 0xfffffff0]]],
    ['times for 0xFFFFFFF0 runs', 'stts', [[8, 0xfffffff0]]]];
  await withPage(async ({ browser, driver }) => {
    const renderer = () => chromiumProcesses(browser.process().pid).filter((p) => p.type === 'renderer');
    const before = renderer().reduce((most, p) => Math.max(most, p.rss), 0);
    for (const [what, box, lies] of crafted) {
      const bytes = Buffer.from(good);
      for (const [at, value] of lies) bytes.writeUInt32BE(value, bytes.indexOf(box, index) + at);
      const file = path.join(work, `crafted-${box}-${lies[0][1]}.mp4`);
      fs.writeFileSync(file, bytes);
      let peak = 0;
      const sampler = setInterval(() => { peak = Math.max(peak, ...renderer().map((p) => p.rss)); }, 20);
      const start = performance.now();
      await driver.pick('#pick-videos', file);
      const took = seconds(start);
      clearInterval(sampler);
      const message = await driver.closeMessage();
      await driver.removeAll();
      peak = Math.max(peak, ...renderer().map((p) => p.rss));
      console.log(`A crafted index (${what}): ${message ? `refused in ${took.toFixed(2)} s, "${message.prompt.slice(0, 90)}…"` : `read for what it holds in ${took.toFixed(2)} s`}; `
        + `the page's renderer ${((peak - before) / MB).toFixed(0)} MB above its ${(before / MB).toFixed(0)} MB (goal: under 50 MB more)  ${verdict(peak - before < 50 * MB)}`);
    }
  });
}

// ffmpeg.wasm's single-thread core (FFMPEG_CORE: the folder of its
// ffmpeg-core.js and ffmpeg-core.wasm, from the npm package @ffmpeg/core)
// making the same video's frames and sound, in a worker of a page beside
// the site's: how long it loads and how long it takes.
const FFMPEG_WORKER = `import createFFmpegCore from './ffmpeg-core.js';
onmessage = async ({ data: { file, seconds } }) => {
  let began = performance.now();
  const ffmpeg = await createFFmpegCore();
  const loaded = performance.now() - began;
  began = performance.now();
  ffmpeg.FS.writeFile('in.mp4', new Uint8Array(await file.arrayBuffer()));
  const status = ffmpeg.exec('-i', 'in.mp4', '-t', String(seconds),
    '-map', '0:v', '-vf', 'fps=15,scale=80:80,format=gray', '-f', 'rawvideo', 'pictures.raw',
    '-map', '0:a', '-ac', '1', '-ar', '44100', '-f', 'u8', 'sound.u8');
  const took = performance.now() - began;
  postMessage({ loaded, took, status, pictures: ffmpeg.FS.stat('pictures.raw').size, sound: ffmpeg.FS.stat('sound.u8').size });
};
`;

async function benchFfmpegWasm(video) {
  const folder = fs.mkdtempSync(path.join(work, 'ffmpeg-site-'));
  for (const name of ['ffmpeg-core.js', 'ffmpeg-core.wasm']) fs.copyFileSync(path.join(process.env.FFMPEG_CORE, name), path.join(folder, name));
  fs.writeFileSync(path.join(folder, 'worker.js'), FFMPEG_WORKER);
  fs.writeFileSync(path.join(folder, 'index.html'), '<!doctype html><title>ffmpeg.wasm</title><input type="file" id="video">');
  const { server, origin } = await serveSite(folder);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(`${origin}/`);
    await (await page.$('#video')).uploadFile(video);
    const answer = await page.evaluate(() => new Promise((resolve) => {
      const worker = new Worker('worker.js', { type: 'module' });
      worker.onmessage = ({ data }) => resolve(data);
      worker.onerror = (event) => resolve({ error: event.message });
      worker.postMessage({ file: document.getElementById('video').files[0], seconds: 120 });
    }));
    if (answer.error || answer.status !== 0) throw new Error(`ffmpeg.wasm failed: ${JSON.stringify(answer)}`);
    const wasm = fs.statSync(path.join(folder, 'ffmpeg-core.wasm')).size;
    console.log(`  ffmpeg.wasm (@ffmpeg/core, one thread): ${(answer.took / 1000).toFixed(1)} s for the frames and the sound of `
      + `the same video (${answer.pictures / 6400} pictures, ${answer.sound} sound bytes), after ${(answer.loaded / 1000).toFixed(1)} s `
      + `loading a core of ${(wasm / MB).toFixed(1)} MB`);
  } finally {
    await browser.close();
    server.close();
  }
}

// --- real videos: sound in step and pictures against razi's ------------------

// The page's track of `clip` (a part of it when given), extracted by razi:
// its frames' greys and its sound's samples.
async function pageTrack(driver, page, clip, { start = '', duration = '' } = {}) {
  await driver.removeAll();
  await driver.pick('#pick-videos', clip);
  const message = await driver.closeMessage();
  if (message) return { refused: message };
  for (const [field, value] of [['start', start], ['duration', duration]]) {
    if (!value) continue;
    await page.$eval(`#plan tbody tr input[aria-label^="${field}"]`, (input, text) => {
      input.value = text;
      input.dispatchEvent(new Event('change'));
    }, value);
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  const refused = await page.$eval('#fits', (notice) => !notice.hidden && notice.classList.contains('refused') && notice.textContent);
  if (refused) return { refused: { prompt: refused } };
  const folder = await driver.writeToFolder();
  const bytes = await page.evaluate(async (name) => {
    const dir = await (await navigator.storage.getDirectory()).getDirectoryHandle(name);
    const data = new Uint8Array(await (await (await dir.getFileHandle('0.BIN')).getFile()).arrayBuffer());
    let text = '';
    for (let at = 0; at < data.length; at += 1 << 15) text += String.fromCharCode(...data.subarray(at, at + (1 << 15)));
    return btoa(text);
  }, folder);
  const track = path.join(work, `page-${path.basename(clip)}.BIN`);
  fs.writeFileSync(track, Buffer.from(bytes, 'base64'));
  return extractedTrack(razi, track, work);
}

async function benchRealClips(clips) {
  await withPage(async ({ driver, page }) => {
    await page.select('#loudness', 'off');
    const steps = [['flash.mp4', {}, 0], ['flash.mp4', { start: '1.4', duration: '4' }, 0], ['flash.mp4', { start: '0.37', duration: '4' }, 0],
      ['sound-late.mp4', {}, 2000], ['sound-late.mp4', { start: '0.37', duration: '12' }, 2000], ['sound-late.mkv', {}, 2000],
      ['sound-late.mkv', { start: '1.4', duration: '4' }, 2000], ['sound-late.ts', {}, 2000], ['sound-late.ts', { start: '1.4', duration: '4' }, 2000],
      ['pictures-late.mp4', {}, -2000], ['pictures-late.mp4', { start: '2.4', duration: '4' }, -2000], ['pictures-late.mkv', {}, -2000],
      ['pictures-late.mkv', { start: '0.37', duration: '12' }, -2000], ['cut.mp4', {}, 0], ['moved.mp4', {}, 0]];
    console.log('Sound in step in the page: a flash and a beep, the beep after the flash (goal: the player\'s within 10 ms)');
    let worst = 0;
    for (const [clip, part, player] of steps) {
      const made = await pageTrack(driver, page, path.join(clips, clip), part);
      const label = `${clip} ${part.start ? `@${part.start}+${part.duration}` : 'whole'}`;
      if (made.refused) {
        console.log(`  ${label.padEnd(28)} refused: ${made.refused.prompt}`);
        worst = Infinity;
        continue;
      }
      const offset = offsetOf(made);
      const error = offset == null ? Infinity : offset - player;
      worst = Math.max(worst, Math.abs(error));
      console.log(`  ${label.padEnd(28)} player ${String(player).padStart(6)} ms, disc ${offset == null ? 'no flash or beep' : `${offset.toFixed(1).padStart(7)} ms`}, error ${error.toFixed(1)} ms`);
    }
    console.log(`  largest error ${worst.toFixed(1)} ms (goal: at most 10 ms)  ${verdict(worst <= 10)}`);
    await page.select('#loudness', '-16');
    console.log('Pictures in the page against razi prepare\'s of the same video, in levels (goal: within 0.2)');
    for (const clip of ['flash.mp4', 'hdv-5s.mp4', 'portrait-5s.mp4', 'ramp10-vp9.webm', 'circle10-vp9.webm', 'testsrc-720p.mp4']) {
      const file = path.join(clips, clip);
      if (!fs.existsSync(file)) continue;
      const made = await pageTrack(driver, page, file);
      if (made.refused) {
        console.log(`  ${clip.padEnd(20)} refused: ${made.refused.prompt}`);
        continue;
      }
      const apart = levelsApart(made.frames, preparedTrack(razi, file, work).frames);
      console.log(`  ${clip.padEnd(20)} mean difference ${apart.mean.toFixed(3)}, mean size ${apart.size.toFixed(3)} of a level over ${apart.frames} frames (of ${apart.of})  ${verdict(Math.abs(apart.mean) <= 0.2 && apart.size <= 0.2)}`);
    }
  });
}

// The clips of bench/make-real-clips in DIR, with 10-bit VP9 ones beside (a
// 10-bit video Chromium decodes) and a 720p test picture, made once.
function realClips() {
  const clips = path.join(options.folder, 'web-bench-real-clips');
  if (!fs.existsSync(path.join(clips, 'flash.mp4'))) {
    console.log('(making the real clips with bench/make-real-clips)');
    execFileSync(path.join(root, 'bench/make-real-clips'), [clips], { stdio: 'ignore' });
  }
  const extra = [
    ['ramp10-vp9.webm', ['-f', 'lavfi', '-i', "nullsrc=size=1280x720:rate=25:duration=5,geq=lum='16+219*X/W':cb=128:cr=128", '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuv420p10le', '-b:v', '4M']],
    ['circle10-vp9.webm', ['-stream_loop', '4', '-i', path.join(clips, 'hevc10.mp4'), '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuv420p10le', '-b:v', '4M']],
    ['testsrc-720p.mp4', ['-f', 'lavfi', '-i', 'testsrc2=size=1280x720:rate=30:duration=6', '-c:v', 'libx264', '-pix_fmt', 'yuv420p']],
    // The one-second clips five times over: a track of a second is too short for a burner, and the page refuses it.
    ...['hdv', 'portrait'].map((name) => [`${name}-5s.mp4`, ['-stream_loop', '4', '-i', path.join(clips, `${name}.mp4`), '-c', 'copy']]),
  ];
  for (const [name, args] of extra) {
    if (!fs.existsSync(path.join(clips, name))) execFileSync('ffmpeg', ['-v', 'error', '-y', ...args, path.join(clips, name)]);
  }
  return clips;
}

const only = process.env.WEB_BENCH_ONLY;
try {
  if (!only || only === 'load') await benchFirstLoad();
  if (!only || only === 'convert') await benchConvert();
  if (!only || only === 'real') await benchRealClips(realClips());
  if (!only || only === 'crafted') await benchCraftedIndexes();
  if (!only || only === 'video') await benchVideo(keptVideo('web-bench-720p-2min.mp4', { seconds: 120, size: '1280x720', rate: 30 }));
  if (process.env.FFMPEG_CORE && (!only || only === 'video' || only === 'ffmpeg')) await benchFfmpegWasm(path.join(options.folder, 'web-bench-720p-2min.mp4'));
  // 30:28 at 15 frames a second is 27,420 frames: a little more than a disc holds.
  if (options.fullDisc && (!only || only === 'disc')) await benchFullDisc(keptVideo('web-bench-full-disc.mp4', { seconds: 1828, size: '320x240', rate: 30 }));
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
