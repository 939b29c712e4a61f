// How the worker's work fails. A refusal carries the message the user is
// shown, as the desktop's operations show theirs; any other failure is
// worded by the operation it stopped (worker.js). A failure that is not
// told goes through dropFailure, which says why it may be.

/** @typedef {import('./protocol.js').Message} Message */

export class Refusal extends Error {
  /** @param {Message} message */
  constructor(message) {
    super(message.prompt);
    this.name = 'Refusal';
    /** The message the user is shown. */
    this.shown = message;
  }
}

/**
 * Stops the work with the message titled `title` that says `prompt`.
 * @param {string} title
 * @param {string} prompt
 * @returns {never}
 */
export function refuse(title, prompt) {
  throw new Refusal({ title, prompt });
}

/**
 * A write that failed after whole tracks were written into a folder and
 * named there: they stay, and the failure says which they are.
 */
export class PartlyWritten extends Error {
  /**
   * @param {unknown} cause
   * @param {{name: string, source: string}[]} kept the tracks left in the folder
   * @param {string} folder its name
   */
  constructor(cause, kept, folder) {
    super(cause instanceof Error ? cause.message : String(cause));
    this.name = 'PartlyWritten';
    this.failure = cause;
    this.kept = kept;
    this.folder = folder;
  }
}

/** The title of a track's failure, as Convert gives it. */
export const TRACK_NOT_WRITTEN = 'Track not written!';

/**
 * Why a failure may go untold:
 * - 'met later': the promise is awaited again later, and its failure met
 *   there; until then it must not count as unheard;
 * - 'only waited for': only its end matters, what it did is undone or told
 *   by whoever started it;
 * - 'undoing': it undoes work after a failure, and that failure is the one
 *   told;
 * - 'a failure is no': it asks whether something can be done, and its
 *   failure answers no (undefined), which the caller tells in its own words.
 * @typedef {'met later' | 'only waited for' | 'undoing' | 'a failure is no'} WhyUntold
 */

/**
 * A promise of `promise`'s value, or of undefined where it fails: its
 * failure is not told, for the reason `why` gives (see WhyUntold).
 * @template T
 * @param {Promise<T>} promise
 * @param {WhyUntold} why
 * @returns {Promise<T | undefined>}
 */
export function dropFailure(promise, why) {
  return promise.then((value) => value, () => undefined);
}
