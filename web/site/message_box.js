// The page's message box, as the desktop's: a title, a prompt, OK.

/** @typedef {import('./protocol.js').Message} Message */

/** @param {string} id */
function element(id) {
  return /** @type {HTMLElement} */ (document.getElementById(id));
}

/**
 * Shows `message`, and resolves once OK is pressed.
 * @param {Message} message
 * @returns {Promise<void>}
 */
export function showMessage({ title, prompt }) {
  element('message-title').textContent = title;
  element('message-prompt').textContent = prompt;
  element('message').hidden = false;
  const ok = element('message-ok');
  ok.focus();
  return new Promise((resolve) => {
    ok.onclick = () => {
      element('message').hidden = true;
      resolve();
    };
  });
}

/**
 * Shows what stopped a job: the worker's message, or the browser's words.
 * @param {unknown} error
 */
export function showFailure(error) {
  const shown = /** @type {{shown?: Message}} */ (error).shown;
  if (shown) return showMessage(shown);
  return showMessage({ title: 'Something went wrong!', prompt: String(error instanceof Error ? error.message : error) });
}
