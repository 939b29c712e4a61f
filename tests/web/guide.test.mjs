// The page's Help: its link opens the user guide, the site's own copy, in a
// tab of its own (the page keeps its work), whole with its pictures, and
// once the page has loaded the guide opens with the site's server gone.
//
//   scripts/check-web, or, with the site built:
//   SITE=build-web/site node --test tests/web/guide.test.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium, openPage, serveSite } from './browser.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const site = path.resolve(root, process.env.SITE || 'build-web/site');

let server;
let origin;
let browser;
let page;

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'guide.html')), `no guide in ${site}: run scripts/build-web`);
  ({ server, origin } = await serveSite(site));
  browser = await launchChromium();
  page = await openPage(browser, origin);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

// What a tab shows of the guide: its title and how many of its pictures
// were drawn, of how many.
function guideShown(tab) {
  return tab.evaluate(async () => {
    const pictures = [...document.images];
    await Promise.all(pictures.map((picture) => picture.decode().catch(() => {})));
    return {
      title: document.querySelector('h1')?.textContent,
      pictures: pictures.length,
      drawn: pictures.filter((picture) => picture.complete && picture.naturalWidth > 0).length,
    };
  });
}

test('Help opens the user guide in a tab of its own, with every picture', async () => {
  const link = await page.$eval('#help', (a) => ({ text: a.textContent, href: a.href, target: a.target }));
  assert.deepEqual(link, { text: 'Help', href: `${origin}/guide.html`, target: '_blank' });
  const opened = new Promise((resolve) => browser.once('targetcreated', resolve));
  await page.click('#help');
  const tab = await (await opened).page();
  await tab.waitForFunction(() => document.readyState === 'complete');
  assert.equal(tab.url(), `${origin}/guide.html`);
  const shown = await guideShown(tab);
  assert.equal(shown.title, 'ZEZoreduz user guide');
  assert.ok(shown.pictures >= 8, `${shown.pictures} pictures`);
  assert.equal(shown.drawn, shown.pictures);
  // The page behind it is still there, as it was.
  assert.equal(await page.$eval('#help', (a) => a.isConnected), true);
  await tab.close();
});

test('once the page has loaded, the guide opens with the server gone', async () => {
  await new Promise((resolve) => {
    server.close(resolve);
    server.closeAllConnections();
  });
  server = null;
  const tab = await browser.newPage();
  await tab.goto(`${origin}/guide.html`, { waitUntil: 'load' });
  const shown = await guideShown(tab);
  assert.equal(shown.title, 'ZEZoreduz user guide');
  assert.equal(shown.drawn, shown.pictures);
  await tab.close();
});
