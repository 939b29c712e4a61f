// The page's modules that run outside a browser, from the site that
// scripts/build-web made (SITE=...; by default build-web/site), where the
// MP4 demuxer they import lies beside them.

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../..');
const site = path.resolve(root, process.env.SITE || 'build-web/site');

/** The module `name` of the site (`zip.js`). */
export function siteModule(name) {
  const file = path.join(site, name);
  if (!fs.existsSync(file)) throw new Error(`no ${name} in ${site}: run scripts/build-web`);
  return import(pathToFileURL(file).href);
}
