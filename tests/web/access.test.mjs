// The page for everyone, in headless Chromium: every action by keyboard,
// the message box as a modal dialog, a phone's narrow screen, the page
// installable with its share target, and what the page says as it works.
//
//   RAZI=build/bin/razi SITE=build-web/site node --test tests/web/access.test.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium, openPage, PageDriver, serveSite } from './browser.mjs';
import { makeVideo, writeFilesFolder } from './fixtures.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const site = path.resolve(root, process.env.SITE || 'build-web/site');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'razi-access-'));

let server;
let origin;
let browser;

before(async () => {
  ({ server, origin } = await serveSite(site));
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  fs.rmSync(work, { recursive: true, force: true });
});

// The page's actions, as their buttons name them.
const ACTIONS = ['Add videos…', 'Convert a Files folder…', 'Play a track file…', 'Play a disc folder…',
  'Inspect a disc folder…', 'Inspect a track file…'];

// What has the focus: a button's text, else the control's id.
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  if (!element || element === document.body) return '';
  return element.tagName === 'BUTTON' ? element.textContent : element.id || element.tagName;
});

test('every action is reached by Tab from the empty page, shows its focus, and opens with Enter or Space', async () => {
  const page = await openPage(browser, origin);
  try {
    // The keys go to the page in front.
    await page.bringToFront();
    const reached = [];
    for (let k = 0; k < 40; ++k) {
      await page.keyboard.press('Tab');
      const name = await focused(page);
      if (!name) continue;
      if (reached.includes(name)) break;
      reached.push(name);
      // The focus shows: an outline of its own.
      const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
      assert.notEqual(outline, 'none', `${name} shows no focus`);
    }
    for (const action of ACTIONS) assert.ok(reached.includes(action), `${action} is not reached by Tab: ${JSON.stringify(reached)}`);
    for (const setting of ['fit', 'dither', 'audio-dither', 'loudness', 'plan-fit', 'pregap']) assert.ok(reached.includes(setting), setting);
    // Each picking button opens its file chooser from the keyboard.
    for (const [action, key] of [['Add videos…', 'Enter'], ['Convert a Files folder…', 'Space'], ['Inspect a track file…', 'Enter']]) {
      await page.evaluate((text) => [...document.querySelectorAll('button')].find((b) => b.textContent === text).focus(), action);
      // The driver takes the chooser over only once the browser has heard it
      // is to: a key pressed at once may open one it does not see.
      const opened = page.waitForFileChooser({ timeout: 20000 });
      await new Promise((resolve) => setTimeout(resolve, 300));
      const [chooser] = await Promise.all([opened, page.keyboard.press(key)])
        .catch((error) => { throw new Error(`${key} on ${action}: ${error.message}`); });
      await chooser.cancel();
      // The chooser is gone before the next opens.
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
  } finally {
    await page.close();
  }
});

test('the message box keeps the focus, Escape closes it, and the focus goes back where it was', async () => {
  const page = await openPage(browser, origin);
  try {
    await page.bringToFront();
    const text = path.join(work, 'notes.mp4');
    fs.writeFileSync(text, 'not a video\n'.repeat(20));
    await page.evaluate(() => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Add videos…').focus());
    await (await page.$('#pick-videos')).uploadFile(text);
    await page.waitForFunction(() => document.getElementById('message').open, { timeout: 20000 });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'message-ok');
    for (const key of ['Tab', 'Tab', 'Shift+Tab']) {
      if (key.startsWith('Shift')) {
        await page.keyboard.down('Shift');
        await page.keyboard.press('Tab');
        await page.keyboard.up('Shift');
      } else {
        await page.keyboard.press(key);
      }
      assert.equal(await page.evaluate(() => document.activeElement.id), 'message-ok', `after ${key}`);
    }
    // It names the file and says what to do; the page behind it is out of reach.
    const prompt = await page.$eval('#message-prompt', (p) => p.textContent);
    assert.match(prompt, /^The video notes\.mp4 cannot be used: it is not a video file this page can read .*razi disc/);
    assert.equal(await page.$eval('#message', (box) => box.matches(':modal')), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#message', (box) => box.open), false);
    assert.equal(await focused(page), 'Add videos…');
  } finally {
    await page.close();
  }
});

// Whether the page scrolls sideways, and the controls smaller than a
// finger's 44 pixels, shown now.
const phoneFaults = (page) => page.evaluate(() => {
  const faults = [];
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth) faults.push(`the page is ${root.scrollWidth} px wide in ${root.clientWidth}`);
  for (const control of document.querySelectorAll('button, select, input:not([type="file"]), dialog[open]')) {
    const box = control.getBoundingClientRect();
    if (!box.width) continue;
    const name = control.textContent || control.id || control.getAttribute('aria-label');
    if (control.tagName === 'DIALOG') {
      if (box.left < 0 || box.right > root.clientWidth) faults.push(`the message box lies ${box.left}-${box.right}`);
    } else if (control.type === 'checkbox') {
      const label = control.closest('label').getBoundingClientRect();
      if (label.height < 44) faults.push(`${name}'s label is ${label.height} px high`);
    } else if (box.height < 44 || box.width < 44) {
      faults.push(`${name} is ${Math.round(box.width)} x ${Math.round(box.height)} px`);
    }
  }
  return faults;
});

test('a phone\'s screen of 360 pixels scrolls no page sideways, and every control takes a finger', async () => {
  const page = await openPage(browser, origin);
  const driver = new PageDriver(page);
  try {
    await page.setViewport({ width: 360, height: 740, isMobile: true, hasTouch: true });
    assert.deepEqual(await phoneFaults(page), [], 'the empty page');
    const video = makeVideo(path.join(work, 'a-video-whose-name-runs-on-and-on-without-a-break-anywhere.mp4'), { seconds: 5, size: '160x90' });
    const files = path.join(work, 'program', 'Files');
    writeFilesFolder(files, 60, ['bmp54']);
    await driver.pick('#pick-videos', video);
    await driver.pick('#pick-files', files);
    assert.deepEqual(await phoneFaults(page), [], 'with a plan');
    // The plan is cards: each value named beside it.
    assert.equal(await page.$eval('#plan thead', (head) => getComputedStyle(head).display), 'none');
    await page.$eval('#plan tbody tr input[aria-label^="start"]', (input) => {
      input.value = 'no time';
      input.dispatchEvent(new Event('change'));
    });
    await page.waitForFunction(() => document.getElementById('message').open, { timeout: 10000 });
    assert.deepEqual(await phoneFaults(page), [], 'with the message box');
    await driver.closeMessage();
  } finally {
    await page.close();
  }
});

test('the page is installable: its manifest, icons, and a share target whose videos it adds', async () => {
  const page = await openPage(browser, origin);
  try {
    const manifest = JSON.parse(fs.readFileSync(path.join(site, 'manifest.webmanifest'), 'utf8'));
    assert.equal(manifest.display, 'standalone');
    assert.match(manifest.theme_color, /^#[0-9a-f]{6}$/);
    const sizes = await page.evaluate(async (icons) => Promise.all(icons.map(async (icon) => {
      const image = new Image();
      image.src = icon.src;
      await image.decode();
      return { ...icon, width: image.naturalWidth, height: image.naturalHeight };
    })), manifest.icons);
    for (const size of ['192x192', '512x512']) assert.ok(sizes.some((icon) => icon.sizes === size && `${icon.width}x${icon.height}` === size), size);
    assert.ok(sizes.some((icon) => icon.purpose === 'maskable'));
    // Chromium's own reading of it: no error, an icon of each size.
    const session = await page.createCDPSession();
    const { errors } = await session.send('Page.getAppManifest');
    await session.detach();
    assert.deepEqual(errors, []);

    // A gallery sharing a video: the browser posts it to the share URL, from
    // outside the page (whose own policy lets it post no form).
    const video = makeVideo(path.join(work, 'shared.mp4'), { seconds: 5, size: '160x120' });
    const { share_target: target } = manifest;
    await page.goto('about:blank');
    await page.evaluate((action, field) => {
      const form = Object.assign(document.createElement('form'), { action, method: 'post', enctype: 'multipart/form-data' });
      form.append(Object.assign(document.createElement('input'), { type: 'file', name: field, id: 'share-input' }));
      document.body.append(form);
    }, new URL(target.action, `${origin}/`).href, target.params.files[0].name);
    await (await page.$('#share-input')).uploadFile(video);
    await Promise.all([page.waitForNavigation(), page.$eval('#share-input', (input) => input.form.submit())]);
    await page.waitForFunction(() => document.querySelectorAll('#plan tbody tr').length === 1, { timeout: 20000 });
    assert.equal(await page.$eval('#plan tbody tr td.source', (cell) => cell.firstChild.textContent), 'shared.mp4');
    assert.equal(new URL(page.url()).search, '', 'the address keeps the share');
  } finally {
    await page.close();
  }
});

test('picking an empty folder says so', async () => {
  const page = await openPage(browser, origin);
  const driver = new PageDriver(page);
  try {
    const empty = path.join(work, 'empty');
    fs.mkdirSync(empty);
    for (const picker of ['#pick-files', '#inspect-folder', '#pick-bin-folder']) {
      await (await page.$(picker)).uploadFile(empty);
      await page.waitForFunction(() => document.getElementById('message').open, { timeout: 10000 });
      const message = await driver.closeMessage();
      assert.equal(message.title, 'Folder empty!', picker);
    }
  } finally {
    await page.close();
  }
});
