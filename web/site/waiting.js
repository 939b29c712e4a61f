// Waiting in the worker: on a condition that other work makes true, and
// for the browser's answers to come in during a long run of work.

/**
 * Waits until a condition holds, looking again whenever wake() is called:
 * wake() wakes every wait at once, each of which looks at its own.
 */
export class Waiter {
  constructor() {
    /** @type {(() => void)[]} */
    this.waiting = [];
  }

  wake() {
    for (const resolve of this.waiting.splice(0)) resolve();
  }

  /** @param {() => unknown} condition */
  async until(condition) {
    while (!condition()) await this.next();
  }

  /** @returns {Promise<void>} the next wake() */
  next() {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
    });
  }
}

// Lets the browser's answers that wait for this worker in (a read, an
// opened file), as a long run of work whose awaits are all answered
// already would keep them waiting until it ends.
const turns = new MessageChannel();
/** @type {(() => void)[]} */
const turnsWaiting = [];
turns.port1.onmessage = () => turnsWaiting.shift()?.();

/** @returns {Promise<void>} once the worker's next turn comes */
export function nextTurn() {
  return new Promise((resolve) => {
    turnsWaiting.push(resolve);
    turns.port2.postMessage(null);
  });
}
