/**
 * The page element with this id. The ids the page code asks for are all in index.html,
 * so a missing one is a fault of the page: it fails here, at the call, with its name.
 * @param {string} id
 * @returns {HTMLElement}
 */
export function $(id) {
  const el = document.getElementById(id);
  if (!el) throw new Error(`The page has no element #${id}`);
  return el;
}

/**
 * Writes an element's text only when it differs. WebKit replaces the text node even for
 * the same text, then lays out and repaints the page; texts written per frame or per
 * tick would keep the page's thread busy painting.
 * @param {HTMLElement} el
 * @param {string} text
 */
export function showText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

/**
 * Hands the keyboard focus to `to` when it is on or inside `from`, which is about to be
 * disabled or hidden: the focus would otherwise fall back to the page as a whole.
 * @param {HTMLElement} from
 * @param {HTMLElement} to
 */
export function passFocus(from, to) {
  if (from.contains(document.activeElement)) to.focus({ preventScroll: true });
}

/**
 * The letter of an Alt+letter shortcut (Alt alone, no other modifier), or '' for any
 * other key. It is read from the key, or from the key's place where Alt changes the letter
 * typed (macOS).
 * @param {KeyboardEvent} e
 */
export function altLetter(e) {
  if (!e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return '';
  if (/^[a-z]$/i.test(e.key)) return e.key.toLowerCase();
  return /^Key[A-Z]$/.test(e.code) ? e.code.slice(3).toLowerCase() : '';
}
