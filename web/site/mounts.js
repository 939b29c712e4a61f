// The picked folders mounted read only in the core's file system
// (WORKERFS), so that the core reads them as the desktop reads its files;
// their reads are answered from what is read ahead (read_ahead.js).

import { core } from './core.js';
import * as readAhead from './read_ahead.js';

/** @typedef {import('./protocol.js').Entry} Entry */

let mounts = 0;
// A mount kept after the operation that made it, and the function that
// lets it go: called before another mount takes its point.
/** @type {{path: string, release: () => void} | null} */
let kept = null;

/**
 * A folder mounted: its path, and the function that unmounts it.
 * @typedef {{path: string, unmount: () => void}} Mounted
 */

/**
 * Keeps `mounted` until `release` is called, or another mount needs its point.
 * @param {Mounted} mounted
 * @param {() => void} release
 */
export function keepMount(mounted, release) {
  kept = { path: mounted.path, release };
}

/**
 * `mounted` is no longer kept: whoever took it unmounts it.
 * @param {Mounted} mounted
 */
export function unkeepMount(mounted) {
  if (kept && kept.path === mounted.path) kept = null;
}

/**
 * Mounts `entries` (paths relative to a folder of the user's, the first
 * part its name) read only, at "/" + that name.
 * @param {Entry[]} entries
 * @returns {Mounted}
 */
export function mount(entries) {
  const top = entries.length ? entries[0].path.split('/')[0] : `folder${++mounts}`;
  const point = `/${top}`;
  if (kept && kept.path === point) kept.release();
  try {
    core().FS.mkdir(point);
  } catch {
    // made by an earlier mount
  }
  const blobs = entries.map(({ path, file }) => ({ name: path.split('/').slice(1).join('/'), data: file }));
  core().FS.mount(core().WORKERFS, { blobs: blobs.filter((blob) => blob.name) }, point);
  readAhead.mounted(point);
  return {
    path: point,
    unmount() {
      core().FS.unmount(point);
      readAhead.unmounted(point, new Set(blobs.map((blob) => blob.data)));
    },
  };
}

