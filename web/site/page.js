// The page: the list of tracks and its plan, the settings, the buttons
// that write, preview and inspect. All the work is the worker's; the page
// shows what it says.

const FRAMES_PER_SECOND = 15;
const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
const $ = (id) => document.getElementById(id);

// --- talking to the worker ---------------------------------------------------

let nextRequest = 0;
const pending = new Map();

worker.onmessage = ({ data }) => {
  const request = pending.get(data.id);
  if (!request) return;
  if (data.progress) request.onProgress?.(data.progress);
  else if (data.frames || data.pregap) request.onFrames?.(data);
  else {
    pending.delete(data.id);
    if (data.failed) request.reject(Object.assign(new Error(data.failed.prompt), { message_: data.failed }));
    else request.resolve(data.done);
  }
};

function ask(op, fields = {}, { onProgress, onFrames, transfer = [] } = {}) {
  const id = ++nextRequest;
  return {
    id,
    done: new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, onProgress, onFrames });
      worker.postMessage({ id, op, ...fields }, transfer);
    }),
  };
}

// --- messages ----------------------------------------------------------------

/** Shows a message as the desktop's message box does: a title, a prompt, OK. */
function showMessage({ title, prompt }) {
  $('message-title').textContent = title;
  $('message-prompt').textContent = prompt;
  $('message').hidden = false;
  $('message-ok').focus();
  return new Promise((resolve) => {
    $('message-ok').onclick = () => {
      $('message').hidden = true;
      resolve();
    };
  });
}

function failed(error) {
  if (error.message_) return showMessage(error.message_);
  return showMessage({ title: 'Something went wrong!', prompt: String(error.message || error) });
}

// --- the tracks ----------------------------------------------------------------

const items = [];
let planned = null;
let itemNumber = 0;

function settings() {
  const loudness = $('loudness').value;
  return {
    fit: $('fit').value,
    dither: $('dither').value,
    audioDither: $('audio-dither').value,
    loudness: loudness === 'off' ? null : Number(loudness),
    pregap: $('pregap').checked,
  };
}

/** Seconds from "75", "1:15", "1:15.5" or "0:01:15". */
function parseTime(text) {
  const parts = text.trim().split(':');
  if (!parts.length || parts.length > 3 || parts.some((part) => !/^\d+(\.\d+)?$/.test(part))) return null;
  return parts.reduce((sum, part) => sum * 60 + Number(part), 0);
}

function timeText(seconds) {
  const hundredths = Math.round(seconds * 100);
  const minutes = Math.floor(hundredths / 6000);
  const rest = (hundredths % 6000) / 100;
  return `${minutes}:${rest.toFixed(2).padStart(5, '0')}`;
}

// The frames a video's part holds at 15 a second, as razi prepare counts them.
function partFrames(item) {
  if (item.kind === 'files') return item.frames;
  let length = item.seconds - item.start;
  if (item.duration != null) length = Math.min(length, item.duration);
  return length <= 0 ? 0 : Math.round(length * FRAMES_PER_SECOND);
}

let present = { tracks: 0, kilobytes: 0 };

async function replan() {
  const frames = items.map(partFrames);
  planned = items.length ? await ask('plan', { frames, tracksPresent: present.tracks, kilobytesPresent: present.kilobytes, fit: $('plan-fit').value }).done : null;
  render();
}

function whyItDoesNotFit(plan) {
  if (plan.too_many_tracks) {
    return `The tracks do not fit on one disc: with the ${present.tracks} tracks present they make more than the ${plan.most_tracks} tracks a disc holds. Remove some, or choose to leave out the last ones.`;
  }
  return `The tracks do not fit on one disc: they are ${plan.kilobytes_over} KB over what it holds beside the tracks present. Choose to shorten each by the same share, or to leave out the last ones, or remove some.`;
}

// The first planned track too short for a burner to take: a video's part
// is refused, as razi disc refuses it; a Files folder's track is written,
// as Convert writes it, with a warning.
function tooShort(plan) {
  if (!plan) return null;
  const i = plan.tracks.findIndex((track) => track.too_short);
  if (i < 0) return null;
  const track = plan.tracks[i], item = items[i];
  const minimum = `a track on a CD must last at least ${plan.shortest_seconds} seconds, ${plan.shortest_frames} frames`;
  if (item.kind === 'video') {
    return { refused: true, text: `${item.name} would make a track of ${track.frames} frames, and ${minimum}: give a longer part.` };
  }
  return { refused: false, text: `${track.name} from ${item.name} will hold ${track.frames} frames, and ${minimum}: a burner refuses a shorter one.` };
}

function render() {
  const body = $('plan').tBodies[0];
  body.replaceChildren();
  $('empty').hidden = items.length > 0;
  items.forEach((item, i) => {
    const track = planned && planned.tracks[i];
    const row = body.insertRow();
    row.dataset.item = item.id;
    if (track && track.dropped) row.className = 'dropped';
    const cell = (text, className) => {
      const td = row.insertCell();
      td.textContent = text;
      if (className) td.className = className;
      return td;
    };
    cell(track ? (track.dropped ? '--' : track.name) : '');
    const frames = track ? track.frames : partFrames(item);
    if (item.kind === 'video') {
      const first = Math.round(item.start * FRAMES_PER_SECOND) / FRAMES_PER_SECOND;
      cell(`${timeText(first)}-${timeText(first + frames / FRAMES_PER_SECOND)}`);
      for (const field of ['start', 'duration']) {
        const input = document.createElement('input');
        input.value = field === 'start' ? timeText(item.start) : item.duration == null ? '' : timeText(item.duration);
        input.placeholder = field === 'start' ? '0:00.00' : 'to the end';
        input.setAttribute('aria-label', `${field} of ${item.name}`);
        input.onchange = () => {
          const seconds = input.value.trim() === '' && field === 'duration' ? null : parseTime(input.value);
          if (seconds === null && !(field === 'duration' && input.value.trim() === '')) {
            showMessage({ title: 'Time not understood!', prompt: `${input.value} is no time: give seconds (75) or minutes and seconds (1:15.5).` });
            render();
            return;
          }
          if (field === 'duration' && seconds === 0) item.duration = null;
          else item[field] = seconds;
          replan();
        };
        row.insertCell().append(input);
      }
    } else {
      cell(`images 0-${item.images - 1}`);
      cell('');
      cell('');
    }
    cell(String(frames), 'number');
    cell(track ? track.playing : '');
    cell(track ? String(track.kilobytes) : '', 'number');
    cell(track ? String(track.room_left) : '', 'number');
    const source = cell(item.kind === 'video' ? item.name : `${item.name} (Files folder)`, 'source');
    if (item.kind === 'files') {
      const reading = document.createElement('span');
      reading.className = 'reading quiet';
      source.append(reading);
      showReading(item, reading);
    }
    const actions = row.insertCell();
    const play = document.createElement('button');
    play.textContent = 'Preview';
    play.onclick = () => previewItems([i]);
    const remove = document.createElement('button');
    remove.textContent = 'Remove';
    remove.setAttribute('aria-label', `Remove ${item.name}`);
    remove.onclick = () => {
      items.splice(i, 1);
      if (item.kind === 'files') worker.postMessage({ op: 'forget-ahead', key: item.id });
      replan();
    };
    actions.append(play, ' ', remove);
  });
  const fits = $('fits');
  const short = tooShort(planned);
  fits.hidden = !planned || (planned.fits && planned.share >= 1 && !short);
  if (planned && !planned.fits) {
    fits.className = 'notice refused';
    fits.textContent = whyItDoesNotFit(planned);
  } else if (short) {
    fits.className = short.refused ? 'notice refused' : 'notice';
    fits.textContent = short.text;
  } else if (planned && planned.share < 1) {
    fits.className = 'notice';
    fits.textContent = `Each video keeps ${(100 * planned.share).toFixed(1)}% of its part, so that the disc holds them all.`;
  }
  const usable = planned && planned.fits && !(short && short.refused) && !working;
  $('write-folder').disabled = !usable;
  $('write-zip').disabled = !usable;
  $('preview-disc').disabled = !usable;
}

async function addVideos(files) {
  for (const file of files) {
    try {
      const info = await ask('probe-video', { file }).done;
      items.push({ id: ++itemNumber, kind: 'video', name: file.name, file, seconds: info.seconds, start: 0, duration: null });
      await replan();
    } catch (error) {
      await failed(error);
    }
  }
}

// The entries of a picked folder: {path, file}, the path from the folder's own name on.
function entriesOfList(files) {
  return Array.from(files, (file) => ({ path: file.webkitRelativePath || file.name, file }));
}

// How far the worker has read a Files folder's images ahead, in its row:
// item.reading is what it last said, none once it let them go.
function showReading(item, span = document.querySelector(`#plan tbody tr[data-item="${item.id}"] .reading`)) {
  if (!span) return;
  const reading = item.reading;
  span.dataset.state = reading ? reading.state : '';
  if (!reading) span.textContent = '';
  else if (reading.state === 'read') span.textContent = 'images read';
  else if (reading.state === 'reading') span.textContent = `reading its images, ${Math.floor((100 * reading.read) / Math.max(reading.of, 1))}%`;
  else span.textContent = `${reading.read} of ${reading.of} images read, the rest when written`;
}

/**
 * Convert: the Files folder becomes the next track, once it passes
 * Convert's checks. The worker starts reading its images before the
 * checks, so that they are there when the track is written; a folder
 * refused lets go of them.
 */
async function addFilesFolder(entries) {
  if (!entries.length) return;
  // `held` while the worker holds the entries: until it lets the folder go.
  const item = { id: ++itemNumber, kind: 'files', name: entries[0].path.split('/')[0], entries, frames: 0, images: 0, reading: null, held: true };
  const letGo = () => {
    item.reading = null;
    item.held = false;
    showReading(item);
  };
  // The entries go to the worker once: the browser takes about 0.3 ms a
  // picked file to send it the first time.
  ask('read-ahead', { key: item.id, entries }, {
    onProgress: (progress) => {
      item.reading = progress.reading;
      showReading(item);
    },
  }).done.then(letGo, letGo);
  try {
    const checked = await ask('check-files', { key: item.id }).done;
    item.frames = checked.frames;
    item.images = checked.images;
    items.push(item);
    await replan();
  } catch (error) {
    await failed(error);
  }
}

async function readDropped(entry, path, into) {
  if (entry.isFile) {
    into.push({ path, file: await new Promise((resolve, reject) => entry.file(resolve, reject)) });
    return;
  }
  const reader = entry.createReader();
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (!batch.length) break;
    for (const child of batch) await readDropped(child, `${path}/${child.name}`, into);
  }
}

// --- writing the disc ----------------------------------------------------------------

let working = false;

function sourcesOfPlan() {
  return items.flatMap((item, i) => {
    const track = planned.tracks[i];
    if (track.dropped) return [];
    // The entries go again only once the worker has let them go (a write
    // does): sending thousands of picked files takes the browser a while.
    if (item.kind === 'files') return [{ kind: 'files', key: item.id, name: item.name, entries: item.held ? null : item.entries, frames: track.frames }];
    return [{ kind: 'video', name: item.name, file: item.file, start: item.start, frames: track.frames }];
  });
}

function showProgress(progress, what) {
  $('progress').hidden = false;
  $('progress').querySelector('progress').value = Math.round(1000 * progress.done);
  $('progress-text').textContent = progress.finished ? 'Done.' : `${what}: ${progress.name || ''} ${Math.floor(100 * progress.done)}%`;
}

async function run(job) {
  working = true;
  render();
  $('written').hidden = true;
  try {
    await job();
  } catch (error) {
    await failed(error);
  } finally {
    working = false;
    $('progress').hidden = true;
    render();
  }
}

async function folderEntriesOf(folder) {
  const entries = [];
  for await (const [name, handle] of folder.entries()) {
    if (handle.kind === 'file' && (/^\d+\.bin$/i.test(name) || /^razi\.cue$/i.test(name))) {
      entries.push({ path: `${folder.name}/${name}`, file: await handle.getFile() });
    }
  }
  return entries;
}

async function writeIntoFolder() {
  let folder;
  try {
    folder = await window.showDirectoryPicker({ id: 'razi-disc', mode: 'readwrite' });
  } catch {
    return; // the user chose none
  }
  await run(async () => {
    // A folder with no track files or cue sheet holds no disc.
    const entries = await folderEntriesOf(folder);
    const scan = entries.length ? await ask('scan-folder', { entries }).done : { tracks: [], kilobytes: 0 };
    if (scan.tracks.length && !$('append').checked) {
      await showMessage({
        title: 'Folder holds tracks!',
        prompt: `${folder.name} holds ${scan.tracks.length} track${scan.tracks.length === 1 ? '' : 's'} already: tick “after the tracks the folder holds” to add these after ${scan.tracks.length === 1 ? 'it' : 'them'}, or pick a new folder. Nothing was written.`,
      });
      return;
    }
    // The plan shown counts no tracks present: with some, it is made again.
    if (scan.tracks.length) {
      present = { tracks: scan.tracks.length, kilobytes: scan.kilobytes };
      await replan();
      present = { tracks: 0, kilobytes: 0 };
    }
    if (!planned.fits) {
      await showMessage({ title: 'Tracks too large for one disc!', prompt: `${whyItDoesNotFit(planned)} Nothing was written.` });
      await replan();
      return;
    }
    const sources = sourcesOfPlan();
    const done = await ask('write', { tracks: sources, settings: settings(), target: { kind: 'folder', folder }, present: { tracks: scan.tracks.length, kilobytes: scan.kilobytes } },
      { onProgress: (progress) => showProgress(progress, 'Writing') }).done;
    lastDisc = { folder };
    $('written').hidden = false;
    $('written').textContent = `The disc is in ${folder.name}: ${done.names.join(', ')}, RAZI.cue and the filler ${done.filler}. Burn RAZI.cue with a program that reads cue sheets, as a disc at once (DAO).`;
    await replan();
  });
}

let serviceWorker = null;

async function controller() {
  if (!serviceWorker) throw Object.assign(new Error(''), { message_: { title: 'Download not possible!', prompt: 'This browser streams a download only from a page served over https or from this computer (localhost), with its service worker running. Open the page that way, or use a browser that writes folders (Chromium, Edge). Nothing was written.' } });
  await serviceWorker;
  if (navigator.serviceWorker.controller) return navigator.serviceWorker.controller;
  await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve, { once: true }));
  return navigator.serviceWorker.controller;
}

async function downloadZip() {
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
      const done = await ask('write', { tracks: sources, settings: settings(), target: { kind: 'zip', port: channel.port1 } },
        { onProgress: (progress) => showProgress(progress, 'Making the zip'), transfer: [channel.port1] }).done;
      $('written').hidden = false;
      $('written').textContent = `RAZI-disc.zip holds the disc: ${done.names.join(', ')}, RAZI.cue and the filler ${done.filler}. Unzip it into a folder of its own, then burn RAZI.cue with a program that reads cue sheets, as a disc at once (DAO).`;
    } finally {
      setTimeout(() => frame.remove(), 60000);
    }
  });
}

// --- preview ----------------------------------------------------------------------

let lastDisc = null;
let playing = null;

class Player {
  constructor() {
    this.context = new AudioContext({ sampleRate: 44100 });
    this.canvas = $('screen').getContext('2d');
    this.picture = new ImageData(80, 80);
    this.small = new OffscreenCanvas(80, 80);
    this.queue = [];
    this.start = this.context.currentTime + 0.3;
    this.frames = 0;
    this.stopped = false;
    this.draw = this.draw.bind(this);
    requestAnimationFrame(this.draw);
  }
  add(frames) {
    const sound = this.context.createBuffer(1, frames.length * 2940, 44100);
    const samples = sound.getChannelData(0);
    frames.forEach((frame, k) => {
      for (let i = 0; i < 2940; ++i) samples[k * 2940 + i] = (frame.audio[i] - 128) / 128;
      this.queue.push({ at: this.frames + k, levels: frame.levels });
    });
    const source = this.context.createBufferSource();
    source.buffer = sound;
    source.connect(this.context.destination);
    source.start(this.start + this.frames / FRAMES_PER_SECOND);
    this.frames += frames.length;
  }
  silence(seconds) {
    // A pregap: black and silence.
    const frames = seconds * FRAMES_PER_SECOND;
    const black = new Uint8Array(6400);
    for (let k = 0; k < frames; ++k) this.queue.push({ at: this.frames + k, levels: black });
    this.frames += frames;
  }
  ahead() {
    return this.frames - (this.context.currentTime - this.start) * FRAMES_PER_SECOND;
  }
  draw() {
    if (this.stopped) return;
    const now = (this.context.currentTime - this.start) * FRAMES_PER_SECOND;
    let shown = null;
    while (this.queue.length && this.queue[0].at <= now) shown = this.queue.shift();
    if (shown) {
      const pixels = this.picture.data;
      for (let p = 0; p < 6400; ++p) {
        const grey = 17 * shown.levels[p];
        pixels[4 * p] = pixels[4 * p + 1] = pixels[4 * p + 2] = grey;
        pixels[4 * p + 3] = 255;
      }
      this.small.getContext('2d').putImageData(this.picture, 0, 0);
      this.canvas.imageSmoothingEnabled = false;
      this.canvas.drawImage(this.small, 0, 0, 320, 320);
    }
    requestAnimationFrame(this.draw);
  }
  stop() {
    this.stopped = true;
    this.context.close();
  }
}

async function preview(items_, label) {
  stopPreview();
  const player = new Player();
  const request = ask('preview', { items: items_, settings: settings() }, {
    onFrames: (data) => {
      if (data.pregap) player.silence(data.pregap);
      else {
        player.add(data.frames);
        $('preview-text').textContent = `Playing ${data.track}`;
      }
    },
  });
  playing = { player, request };
  $('preview-stop').disabled = false;
  $('preview-text').textContent = `Playing ${label}`;
  const feed = setInterval(() => {
    if (player.stopped) return clearInterval(feed);
    const wanted = Math.ceil(3 * FRAMES_PER_SECOND - player.ahead());
    if (wanted > 0) worker.postMessage({ op: 'preview-credit', preview: request.id, credit: wanted });
  }, 100);
  try {
    await request.done;
  } catch (error) {
    await failed(error);
  } finally {
    clearInterval(feed);
  }
}

function stopPreview() {
  if (!playing) return;
  worker.postMessage({ op: 'preview-stop', preview: playing.request.id });
  playing.player.stop();
  playing = null;
  $('preview-stop').disabled = true;
}

function previewItems(indexes) {
  const chosen = [];
  const sources = planned ? sourcesOfPlan() : [];
  let k = 0;
  items.forEach((item, i) => {
    const track = planned && planned.tracks[i];
    if (!track || track.dropped) return;
    if (indexes.includes(i)) {
      if (chosen.length && settings().pregap) chosen.push({ pregap: 2 });
      chosen.push(sources[k]);
    }
    ++k;
  });
  if (chosen.length) preview(chosen, indexes.length === 1 ? items[indexes[0]].name : 'the disc');
}

function binsOf(entries) {
  return entries.filter((entry) => /^\d+\.bin$/i.test(entry.path.split('/').pop()))
    .sort((a, b) => parseInt(a.path.split('/').pop(), 10) - parseInt(b.path.split('/').pop(), 10));
}

async function previewFolder(entries) {
  // The tracks the cue sheet lists, in its order; its filler plays nothing.
  const sheet = entries.find((entry) => /(^|\/)razi\.cue$/i.test(entry.path));
  let names = binsOf(entries).map((entry) => entry.path.split('/').pop());
  if (sheet) {
    const text = await sheet.file.text();
    names = [...text.matchAll(/^FILE (.+) BINARY\r?$/gm)].map((match) => match[1]).slice(0, -1);
  }
  const chosen = [];
  for (const name of names) {
    const entry = entries.find((e) => e.path.split('/').pop().toLowerCase() === name.toLowerCase());
    if (!entry) continue;
    if (chosen.length && settings().pregap) chosen.push({ pregap: 2 });
    chosen.push({ kind: 'bin', name, file: entry.file });
  }
  if (chosen.length) preview(chosen, entries[0].path.split('/')[0]);
  else showMessage({ title: 'BIN file not found!', prompt: 'That folder holds no track files to play.' });
}

// --- inspect ------------------------------------------------------------------------

async function inspectEntries(entries, path) {
  const report = $('report');
  report.hidden = false;
  report.textContent = 'Checking…';
  try {
    const answer = await ask('inspect', { entries, path }).done;
    report.textContent = answer.error ? answer.error : answer.lines.join('\n');
  } catch (error) {
    report.textContent = '';
    await failed(error);
  }
}

// --- start ----------------------------------------------------------------------------

function wire() {
  const canWriteFolders = typeof window.showDirectoryPicker === 'function';
  $('write-folder').hidden = !canWriteFolders;
  $('append-label').hidden = !canWriteFolders;
  $('write-folder').classList.toggle('primary', canWriteFolders);
  $('write-zip').classList.toggle('primary', !canWriteFolders);
  $('pick-videos').onchange = (event) => addVideos(Array.from(event.target.files)).then(() => { event.target.value = ''; });
  $('pick-files').onchange = (event) => addFilesFolder(entriesOfList(event.target.files)).then(() => { event.target.value = ''; });
  for (const id of ['plan-fit']) $(id).onchange = replan;
  $('write-folder').onclick = writeIntoFolder;
  $('write-zip').onclick = downloadZip;
  $('preview-disc').onclick = () => previewItems(items.map((_, i) => i));
  $('preview-stop').onclick = stopPreview;
  $('pick-bin').onchange = (event) => {
    const file = event.target.files[0];
    if (file) preview([{ kind: 'bin', name: file.name, file }], file.name);
  };
  $('pick-bin-folder').onchange = (event) => previewFolder(entriesOfList(event.target.files));
  $('inspect-folder').onchange = (event) => {
    const entries = entriesOfList(event.target.files);
    if (entries.length) inspectEntries(entries, '');
    event.target.value = '';
  };
  $('inspect-file').onchange = (event) => {
    const file = event.target.files[0];
    if (file) inspectEntries([{ path: `picked/${file.name}`, file }], file.name);
    event.target.value = '';
  };
  const drop = $('drop');
  drop.ondragover = (event) => {
    event.preventDefault();
    drop.classList.add('over');
  };
  drop.ondragleave = () => drop.classList.remove('over');
  drop.ondrop = async (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const dropped = Array.from(event.dataTransfer.items, (item) => item.webkitGetAsEntry()).filter(Boolean);
    const videos = [];
    for (const entry of dropped) {
      if (entry.isDirectory) {
        const entries = [];
        await readDropped(entry, entry.name, entries);
        await addFilesFolder(entries);
      } else {
        videos.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
      }
    }
    await addVideos(videos);
  };
  if ('serviceWorker' in navigator && window.isSecureContext) {
    serviceWorker = navigator.serviceWorker.register('sw.js', { scope: './' }).then(() => navigator.serviceWorker.ready);
    serviceWorker.catch(() => { serviceWorker = null; });
  }
  render();
}

wire();
