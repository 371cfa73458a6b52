// Undo and redo of the work: the two buttons beside "+ An dieser Stelle" and the keys
// Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y. A text field keeps its own undo while it has the focus.
import { $ } from '../dom.js';
import { undo, redo, undoLabel, redoLabel, subscribe } from '../work.js';

/** Input types whose text the browser's own undo handles. */
const NO_TEXT = new Set(['button', 'checkbox', 'color', 'file', 'image', 'radio', 'range', 'reset', 'submit']);

/**
 * Whether the focused element edits text of its own (so the keys belong to it).
 * @param {Element|null} el
 */
function editsText(el) {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return true;
  if (el instanceof HTMLInputElement) return !NO_TEXT.has(el.type);
  return /** @type {HTMLElement} */ (el).isContentEditable === true;
}

/**
 * What a key press asks of the history, or null.
 * @param {{key:string, ctrlKey:boolean, metaKey:boolean, shiftKey:boolean, altKey:boolean}} e
 * @returns {'undo'|'redo'|null}
 */
function historyKey(e) {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  const key = e.key.toLowerCase();
  if (key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (key === 'y' && !e.shiftKey) return 'redo';
  return null;
}

/** Enables the buttons as far as there is something to undo or redo, naming the step. */
function showHistory() {
  const back = /** @type {HTMLButtonElement} */ ($('undo'));
  const again = /** @type {HTMLButtonElement} */ ($('redo'));
  const undone = undoLabel();
  const redone = redoLabel();
  back.disabled = !undone;
  again.disabled = !redone;
  back.title = undone ? `Rückgängig: ${undone} (Strg+Z)` : 'Nichts rückgängig zu machen';
  again.title = redone ? `Wiederholen: ${redone} (Strg+Umschalt+Z)` : 'Nichts zu wiederholen';
}

/** @param {KeyboardEvent} e */
function onKey(e) {
  const wish = historyKey(e);
  if (!wish || editsText(document.activeElement)) return;
  e.preventDefault();
  if (wish === 'undo') undo();
  else redo();
}

/** Wires the buttons and the keys; the buttons follow every change. */
export function bindHistory() {
  $('undo').addEventListener('click', () => undo());
  $('redo').addEventListener('click', () => redo());
  document.addEventListener('keydown', onKey);
  subscribe(showHistory);
  showHistory();
}
