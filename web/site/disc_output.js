// Writing the disc: into a folder the user picks, after the tracks it
// holds when asked, or as a zip downloaded through the page's service
// worker; the progress bar while it is written, and what was written.

import { showFailure, showMessage } from './message_box.js';
import { NO_TRACKS, page, planAfter, replan, settings, sourcesOfPlan } from './page_state.js';
import { whyItDoesNotFit } from './plan_table.js';
import { ask } from './worker_link.js';

/** @typedef {import('./protocol.js').WriteProgress} WriteProgress */

// How long the frame that takes a zip's download stays, so that the
// browser has taken the download over.
const DOWNLOAD_FRAME_MS = 60000;

/** @param {string} id */
function element(id) {
  return /** @type {HTMLElement} */ (document.getElementById(id));
}

/** When the write began, and when its words were last changed. */
const timing = { began: 0, told: 0 };

/**
 * A time left, "about 2 minutes left", from the share done in `elapsed` ms.
 * @param {number} done
 * @param {number} elapsed
 */
function timeLeft(done, elapsed) {
  if (done < 0.02 || elapsed < 2000) return '';
  const seconds = Math.round((elapsed * (1 - done)) / done / 1000);
  if (seconds < 60) return `, about ${Math.max(5, Math.round(seconds / 5) * 5)} seconds left`;
  const minutes = Math.round(seconds / 60);
  return `, about ${minutes} minute${minutes === 1 ? '' : 's'} left`;
}

/**
 * The bars of the track and of the whole disc, and what they say in
 * words, the words told to a screen reader every few seconds.
 * @param {WriteProgress} progress
 * @param {string} what
 */
function showProgress(progress, what) {
  const now = performance.now();
  if (element('progress').hidden) {
    element('progress').hidden = false;
    timing.began = now;
    timing.told = 0;
  }
  const trackBar = /** @type {HTMLProgressElement} */ (element('track-progress'));
  const discBar = /** @type {HTMLProgressElement} */ (element('disc-progress'));
  discBar.value = Math.round(1000 * progress.done);
  const step = progress.step;
  trackBar.value = Math.round(1000 * (step ? step.share : 0));
  const track = progress.name ? `track ${(progress.track || 0) + 1} of ${progress.tracks}, ${progress.name} from ${progress.source}` : 'the disc';
  const doing = step && step.phase === 'loudness' ? `measuring the loudness of ${track}` : `${what} ${track}`;
  element('track-label').textContent = step && step.phase === 'loudness' ? `Loudness of ${progress.name}` : `Track ${progress.name || ''}`;
  trackBar.setAttribute('aria-valuetext', `${doing}: ${Math.floor(100 * (step ? step.share : 0))}%`);
  discBar.setAttribute('aria-valuetext', `the whole disc: ${Math.floor(100 * progress.done)}%`);
  const words = progress.finished ? 'Done.' : `${doing[0].toUpperCase()}${doing.slice(1)}: ${Math.floor(100 * (step ? step.share : 0))}%; the whole disc ${Math.floor(100 * progress.done)}%${timeLeft(progress.done, now - timing.began)}.`;
  element('progress-text').textContent = words;
  // Told a screen reader again at most every five seconds: a reader that heard it all would hear nothing else.
  if (progress.finished || now - timing.told > 5000) {
    element('progress-said').textContent = words;
    timing.told = now;
  }
}

/** @param {string[]} notes how tracks were made where it is not the plain way */
function notesOf(notes) {
  return notes.length ? ` ${notes.join('; ')}.` : '';
}

/** @param {string} text what was written, and how to burn it */
function showWritten(text) {
  element('written').hidden = false;
  element('written').textContent = text;
}

/**
 * Runs `job`, the page's buttons held while it runs, and shows what stops it.
 * @param {() => Promise<void>} job
 * @param {() => void} render
 */
async function run(job, render) {
  page.working = true;
  render();
  element('written').hidden = true;
  try {
    await job();
  } catch (error) {
    await showFailure(error);
  } finally {
    page.working = false;
    element('progress').hidden = true;
    render();
  }
}

/**
 * The disc written into a folder the user picks.
 * @param {() => void} render
 */
export async function writeIntoFolder(render) {
  /** @type {FileSystemDirectoryHandle} */
  let folder;
  try {
    // The folder picker: in Chromium's File System Access API, not yet in every browser's types.
    const picker = /** @type {{showDirectoryPicker(options: object): Promise<FileSystemDirectoryHandle>}} */ (/** @type {unknown} */ (window));
    folder = await picker.showDirectoryPicker({ id: 'razi-disc', mode: 'readwrite' });
  } catch {
    return; // the user chose none
  }
  await run(async () => {
    const present = await ask('scan-folder', { folder }).done;
    const count = present.tracks.length;
    if (count && !(/** @type {HTMLInputElement} */ (element('append')).checked)) {
      await showMessage({
        title: 'Folder holds tracks!',
        prompt: `${folder.name} holds ${count} track${count === 1 ? '' : 's'} already: tick “after the tracks the folder holds” to add these after ${count === 1 ? 'it' : 'them'}, or pick a new folder. Nothing was written.`,
      });
      return;
    }
    // The plan shown counts no tracks present: with some, it is made anew,
    // and shown while the disc is written; afterwards the plan is as before.
    const after = { tracks: count, kilobytes: present.kilobytes };
    let written = '';
    try {
      if (count) {
        page.planned = await planAfter(after);
        render();
      }
      const plan = page.planned;
      if (!plan || !plan.fits) {
        if (plan) await showMessage({ title: 'Tracks too large for one disc!', prompt: `${whyItDoesNotFit(plan, after)} Nothing was written.` });
        return;
      }
      const done = await ask('write', { tracks: sourcesOfPlan(), settings: settings(), target: { kind: 'folder', folder }, present: after },
        { onProgress: (progress) => showProgress(progress, 'writing') }).done;
      written = `The disc is in ${folder.name}: ${done.names.join(', ')}, RAZI.cue and the filler ${done.filler}. Burn RAZI.cue with a program that reads cue sheets, as a disc at once (DAO).${notesOf(done.notes)}`;
    } finally {
      await replan();
      if (written) showWritten(written);
    }
  }, render);
}

/** @type {Promise<unknown> | null} */
let serviceWorker = null;

/** Starts the page's service worker, where the browser has one for the page. */
export function startServiceWorker() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  serviceWorker = navigator.serviceWorker.register('sw.js', { scope: './' }).then(() => navigator.serviceWorker.ready);
  serviceWorker.catch(() => {
    serviceWorker = null;
  });
}

/** @returns {Promise<ServiceWorker>} the service worker that controls the page */
async function controller() {
  if (!serviceWorker) {
    throw Object.assign(new Error(''), { shown: { title: 'Download not possible!', prompt: 'This browser streams a download only from a page served over https or from this computer (localhost), with its service worker running. Open the page that way, or use a browser that writes folders (Chromium, Edge). Nothing was written.' } });
  }
  await serviceWorker;
  if (!navigator.serviceWorker.controller) {
    await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
  }
  return /** @type {ServiceWorker} */ (navigator.serviceWorker.controller);
}

/**
 * The disc downloaded as one zip, made as it downloads.
 * @param {() => void} render
 */
export async function downloadZip(render) {
  await run(async () => {
    const sources = sourcesOfPlan();
    const sw = await controller();
    const id = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
    const channel = new MessageChannel();
    sw.postMessage({ download: id, name: 'RAZI-disc.zip', port: channel.port2 }, [channel.port2]);
    const frame = document.createElement('iframe');
    frame.hidden = true;
    frame.src = `download/${id}`;
    document.body.append(frame);
    try {
      const done = await ask('write', { tracks: sources, settings: settings(), target: { kind: 'zip', port: channel.port1 }, present: NO_TRACKS },
        { onProgress: (progress) => showProgress(progress, 'zipping'), transfer: [channel.port1] }).done;
      showWritten(`RAZI-disc.zip holds the disc: ${done.names.join(', ')}, RAZI.cue and the filler ${done.filler}. Unzip it into a folder of its own, then burn RAZI.cue with a program that reads cue sheets, as a disc at once (DAO).${notesOf(done.notes)}`);
    } finally {
      setTimeout(() => frame.remove(), DOWNLOAD_FRAME_MS);
    }
  }, render);
}
