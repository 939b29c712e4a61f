// The page's side of its worker: requests and their answers, each request
// with the progress and the frames it is told on the way (protocol.js).

/** @typedef {import('./protocol.js').Operations} Operations */
/** @typedef {import('./protocol.js').Operation} Operation */
/** @typedef {import('./protocol.js').Message} Message */
/** @typedef {import('./protocol.js').SideMessage} SideMessage */
/** @typedef {import('./protocol.js').PreviewFrame} PreviewFrame */

/**
 * A failure the worker told: its message, as the user is to see it.
 */
export class WorkerFailure extends Error {
  /** @param {Message} message */
  constructor(message) {
    super(message.prompt);
    this.name = 'WorkerFailure';
    this.shown = message;
  }
}

const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });

/**
 * What is told of a request on the way.
 * @typedef {object} Listeners
 * @property {(progress: any) => void} [onProgress]
 * @property {(said: {frames?: PreviewFrame[], track?: string, pregap?: number}) => void} [onFrames]
 * @property {Transferable[]} [transfer]
 */

let nextRequest = 0;
/** @type {Map<number, {resolve: (done: any) => void, reject: (error: Error) => void} & Listeners>} */
const pending = new Map();

/** @param {MessageEvent} event */
worker.onmessage = ({ data }) => {
  const request = pending.get(data.id);
  if (!request) return;
  if (data.progress) request.onProgress?.(data.progress);
  else if (data.frames || data.pregap) request.onFrames?.(data);
  else {
    pending.delete(data.id);
    if (data.failed) request.reject(new WorkerFailure(data.failed));
    else request.resolve(data.done);
  }
};

/**
 * Asks the worker for `op`: the request's id, and its answer.
 * @template {Operation} K
 * @param {K} op
 * @param {Operations[K]['fields']} fields
 * @param {Listeners & {onProgress?: (progress: Operations[K]['progress']) => void}} [listeners]
 * @returns {{id: number, done: Promise<Operations[K]['answer']>}}
 */
export function ask(op, fields, { onProgress, onFrames, transfer = [] } = {}) {
  const id = ++nextRequest;
  return {
    id,
    done: new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, onProgress, onFrames });
      worker.postMessage({ id, op, ...fields }, transfer);
    }),
  };
}

/**
 * Tells the worker `message`, which it does not answer.
 * @param {SideMessage} message
 */
export function tell(message) {
  worker.postMessage(message);
}
