// What the browser tests and the browser benchmark share: the site served
// on this computer, Debian's Chromium started headless, and the page driven
// as a user drives it.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png' };

/** Serves the files of `site` on 127.0.0.1: {server, origin}. */
export function serveSite(site) {
  return new Promise((resolve) => {
    const server = http.createServer((request, response) => {
      const url = new URL(request.url, 'http://x');
      const file = path.join(site, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
      if (!file.startsWith(site) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
      fs.createReadStream(file).pipe(response);
    });
    server.listen(0, '127.0.0.1', () => resolve({ server, origin: `http://127.0.0.1:${server.address().port}` }));
  });
}

/**
 * Chromium, headless, in a profile of its own (CHROMIUM=... for another);
 * `protocolTimeout` bounds each call into it, a wait included, in
 * milliseconds (0: none is bounded).
 */
export function launchChromium({ protocolTimeout } = {}) {
  return puppeteer.launch({
    ...(protocolTimeout != null ? { protocolTimeout } : {}),
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // No address but this computer's resolves: a request elsewhere fails, and is recorded.
    args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--autoplay-policy=no-user-gesture-required',
      '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic',
      // Chromium will not start as root with its sandbox on.
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
  });
}

/**
 * Firefox ESR, headless, driven over WebDriver BiDi (FIREFOX=... for
 * another), its downloads saved into `downloads` without asking.
 */
export function launchFirefox({ downloads, protocolTimeout } = {}) {
  return puppeteer.launch({
    ...(protocolTimeout != null ? { protocolTimeout } : {}),
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    extraPrefsFirefox: {
      'browser.download.folderList': 2,
      'browser.download.dir': downloads,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.helperApps.neverAsk.saveToDisk': 'application/zip',
      // It asks nothing of other sites.
      'browser.safebrowsing.malware.enabled': false,
      'browser.safebrowsing.phishing.enabled': false,
      'app.update.enabled': false,
    },
  });
}

// The files of a folder the page wrote into the private folder: each as
// bytes, but a filler (all zeros, checked in the page) as its length alone.
export async function filesWritten(onPage, name) {
  const files = await onPage.evaluate(async (folderName) => {
    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(folderName);
    const found = {};
    for await (const [entry, handle] of folder.entries()) {
      const file = await handle.getFile();
      let zeros = true;
      for (let at = 0; at < file.size && zeros; at += 1 << 23) {
        const bytes = new Uint8Array(await file.slice(at, at + (1 << 23)).arrayBuffer());
        zeros = bytes.every((b) => b === 0);
      }
      if (zeros && file.size > 1 << 20) {
        found[entry] = { zeros: file.size };
      } else {
        let text = '';
        const bytes = new Uint8Array(await file.arrayBuffer());
        for (let at = 0; at < bytes.length; at += 1 << 15) text += String.fromCharCode(...bytes.subarray(at, at + (1 << 15)));
        found[entry] = { base64: btoa(text) };
      }
    }
    return found;
  }, name);
  return Object.fromEntries(Object.entries(files).map(([entry, file]) => [entry, file.zeros != null ? { zeros: file.zeros } : Buffer.from(file.base64, 'base64')]));
}

// The files of the folder `name` the page wrote, saved into a new folder
// under `under` (a filler as a file of its length), whose path it returns.
export async function savedDisc(onPage, name, under) {
  const saved = fs.mkdtempSync(path.join(under, 'disc-'));
  for (const [file, bytes] of Object.entries(await filesWritten(onPage, name))) {
    fs.writeFileSync(path.join(saved, file), bytes.zeros != null ? '' : bytes);
    if (bytes.zeros != null) fs.truncateSync(path.join(saved, file), bytes.zeros);
  }
  return saved;
}

/**
 * The page at `origin`, loaded and controlled by its service worker, its
 * folder picker answered with new folders in the origin's private folder
 * (no picker can be answered headless), named PREFIX + "disc-" + a number:
 * window.pickedFolders names them.
 */
export async function openPage(browser, origin, { prefix = '' } = {}) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.log('page error:', error.message));
  await page.setViewport({ width: 1100, height: 900 });
  await page.goto(`${origin}/`, { waitUntil: 'networkidle0' });
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 20000 });
  await page.evaluate(async (prefix) => {
    // A real picker never opens the origin's private folder: the stand-in
    // opens it here, so that its first pick does not time that.
    await navigator.storage.getDirectory();
    window.pickedFolders = [];
    // window.pickAgain, when set, names a folder picked before to pick again.
    window.showDirectoryPicker = async () => {
      const root = await navigator.storage.getDirectory();
      const name = window.pickAgain || `${prefix}disc-${window.pickedFolders.length}`;
      window.pickAgain = null;
      const folder = await root.getDirectoryHandle(name, { create: true });
      window.pickedFolders.push(folder.name);
      return folder;
    };
  }, prefix);
  return page;
}

/**
 * The page's controls, as a user works them; a job that takes longer than
 * `timeout` milliseconds fails (0: none does).
 */
export class PageDriver {
  constructor(page, { timeout = 240000 } = {}) {
    this.page = page;
    this.timeout = timeout;
  }

  /** The page's worker (worker.js), where its test switches are. */
  worker() {
    const worker = this.page.workers().find((w) => w.url().endsWith('/worker.js'));
    if (!worker) throw new Error('the page has no worker');
    return worker;
  }

  /**
   * Whether the page's worker writes a folder of the origin's own in
   * place, or through writable streams, as it writes a folder the user picks.
   */
  writeInPlace(yes) {
    return this.worker().evaluate((inPlace) => { self.writing.inPlace = inPlace; }, yes);
  }

  /** The message shown, {title, prompt}, closed with OK; null when none is. */
  async closeMessage() {
    const shown = await this.page.$eval('#message', (box) => box.open);
    if (!shown) return null;
    const message = await this.page.evaluate(() => ({ title: document.getElementById('message-title').textContent, prompt: document.getElementById('message-prompt').textContent }));
    try {
      await this.page.click('#message-ok');
    } catch {
      // A box closed meanwhile (by an input the browser still owed an
      // earlier step) needs no click; one still shown, once laid out, does.
      if (await this.page.$eval('#message', (box) => box.open)) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        await this.page.click('#message-ok');
      }
    }
    return message;
  }

  /** The plan table's cells, row by row (an input's value for an input). */
  planRows() {
    return this.page.$$eval('#plan tbody tr', (rows) => rows.map((row) => Array.from(row.cells, (cell) => cell.querySelector('input') ? cell.querySelector('input').value : cell.textContent)));
  }

  /** The page is done with a job once its progress bar has gone. */
  async settled() {
    await this.page.waitForFunction(() => document.getElementById('progress').hidden, { timeout: this.timeout });
  }

  async removeAll() {
    for (let rows = (await this.planRows()).length; rows; rows = (await this.planRows()).length) {
      await this.page.$eval('#plan tbody tr button[aria-label^="Remove"]', (button) => button.click());
      await this.page.waitForFunction((n) => document.querySelectorAll('#plan tbody tr').length < n, {}, rows);
    }
  }

  /** Picks `files` with the file input `selector`, and waits for the rows or a message. */
  async pick(selector, ...files) {
    const input = await this.page.$(selector);
    const before = (await this.planRows()).length;
    await input.uploadFile(...files);
    await this.page.waitForFunction((n) => document.querySelectorAll('#plan tbody tr').length > n || document.getElementById('message').open,
      { timeout: this.timeout }, before + files.length - 1);
  }

  /** Drops `paths` (files and folders) on the page's drop area, as from a file manager, and waits for the rows or a message. */
  async drop(...paths) {
    const session = await this.page.target().createCDPSession();
    const box = await (await this.page.$('#drop')).boundingBox();
    const before = (await this.planRows()).length;
    const data = { items: [], files: paths, dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await session.send('Input.dispatchDragEvent', { type, x: box.x + box.width / 2, y: box.y + box.height / 2, data });
    }
    await session.detach();
    await this.page.waitForFunction((n) => document.querySelectorAll('#plan tbody tr').length >= n || document.getElementById('message').open,
      { timeout: this.timeout }, before + paths.length);
  }

  /** Writes the disc into a new folder: its name, or throws the message shown. */
  async writeToFolder() {
    const before = await this.page.evaluate(() => window.pickedFolders.length);
    await this.page.click('#write-folder');
    await this.page.waitForFunction((n) => window.pickedFolders.length > n && !document.getElementById('written').hidden || document.getElementById('message').open,
      { timeout: this.timeout }, before);
    const message = await this.closeMessage();
    if (message) throw new Error(JSON.stringify(message));
    await this.settled();
    return this.page.evaluate(() => window.pickedFolders[window.pickedFolders.length - 1]);
  }
}
