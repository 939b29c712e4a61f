// The page's message box, as the desktop's: a title, a prompt, OK. A modal
// dialog: the page behind it is out of reach until it closes, Tab stays in
// it, Escape closes it as OK does, and the focus goes back where it was.

/** @typedef {import('./protocol.js').Message} Message */

/** @returns {HTMLDialogElement} */
function dialog() {
  return /** @type {HTMLDialogElement} */ (document.getElementById('message'));
}

/** @type {Promise<void>} the message shown last, closed once it settles */
let shownLast = Promise.resolve();

/**
 * Shows `message`, once the one shown before is closed, and resolves once
 * it is closed.
 * @param {Message} message
 * @returns {Promise<void>}
 */
export function showMessage(message) {
  const shown = shownLast.then(() => showNow(message));
  shownLast = shown;
  return shown;
}

/**
 * @param {Message} message
 * @returns {Promise<void>}
 */
function showNow({ title, prompt }) {
  const box = dialog();
  /** @type {HTMLElement} */ (document.getElementById('message-title')).textContent = title;
  /** @type {HTMLElement} */ (document.getElementById('message-prompt')).textContent = prompt;
  const ok = /** @type {HTMLButtonElement} */ (document.getElementById('message-ok'));
  const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  box.showModal();
  ok.focus();
  return new Promise((resolve) => {
    const close = () => {
      box.removeEventListener('keydown', keys);
      box.removeEventListener('cancel', cancel);
      box.close();
      if (before && before.isConnected) before.focus();
      resolve();
    };
    /** @param {Event} event */
    const cancel = (event) => {
      event.preventDefault();
      close();
    };
    // The box holds one control: Tab and Shift-Tab stay on it.
    /** @param {KeyboardEvent} event */
    const keys = (event) => {
      if (event.key === 'Tab') {
        event.preventDefault();
        ok.focus();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        close();
      }
    };
    box.addEventListener('keydown', keys);
    box.addEventListener('cancel', cancel);
    ok.onclick = close;
  });
}

/** Whether a message is shown now. */
export function messageShown() {
  return dialog().open;
}

/**
 * Shows what stopped a job: the worker's message, or the browser's words.
 * @param {unknown} error
 */
export function showFailure(error) {
  const shown = /** @type {{shown?: Message}} */ (error).shown;
  if (shown) return showMessage(shown);
  return showMessage({ title: 'Something went wrong!', prompt: `${error instanceof Error ? error.message : String(error)}. Reload the page and try again; if it happens again, make the disc with razi disc on a computer.` });
}
