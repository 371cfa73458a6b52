// The three switches that cut the current words again: length, lines per subtitle
// and "one line = one subtitle", and the cut everyone else uses.
import { S } from '../state.js';
import { $ } from '../dom.js';
import { segVal } from '../frame/seg.js';
import { ST, saveST } from '../look/style.js';
import { fitsLines, paint } from '../look/paint.js';
import { renderCues } from '../edit/list.js';
import { buildCues, preset } from './cues.js';

/** Asked before a re-cut throws hand corrections away. */
export const RECUT_QUESTION = 'Untertitel neu aufteilen? Deine Korrekturen gehen dabei verloren.';

/**
 * The hint under the lines switch for a line count.
 * @param {number} lines 1 or 2 (anything else reads as 2)
 */
export function linesHint(lines) {
  return lines === 1 ? 'Immer nur eine Zeile – der Text wird passend aufgeteilt.' : 'Höchstens zwei Zeilen pro Untertitel.';
}

/**
 * Cuts words into cues with the length switch, the line-cue switch, the style and the
 * fit test as they stand now. Every cut of the page goes through here.
 * @param {import('./cues.js').TimedWord[]} words
 * @returns {import('./cues.js').Cue[]}
 */
export function cutWords(words) {
  const lineCues = /** @type {HTMLInputElement|null} */ ($('lineCues'))?.checked ?? false;
  return buildCues(words, segVal('len'), { lineCues, style: ST, fits: fitsLines });
}

/**
 * Cuts the current words again, asking first when asked to and the list holds hand
 * corrections. Nothing happens without words.
 * @param {boolean} ask
 * @returns {'none'|'declined'|'done'}
 */
function recut(ask) {
  if (!S.words?.length) return 'none';
  if (ask && S.edited && !window.confirm(RECUT_QUESTION)) return 'declined';
  S.cues = cutWords(S.words);
  S.edited = false;
  renderCues();
  return 'done';
}

/** @param {Event} e "change" of the length switch, detail = preset key */
function onLength(e) {
  $('lHint').textContent = preset(/** @type {CustomEvent} */ (e).detail).hint;
  if (recut(true) === 'done') paint();
}

/** @param {Event} e "change" of the lines switch, detail = "1" or "2" */
function onLines(e) {
  ST.lines = Number(/** @type {CustomEvent} */ (e).detail) === 1 ? 1 : 2;
  saveST();
  $('nHint').textContent = linesHint(ST.lines);
  // A declined re-cut keeps the old cues on screen; the new count shows from the next repaint.
  if (recut(true) !== 'declined') paint();
}

function onLineCues() {
  if (recut(false) === 'done') paint();
}

/** Wires the length, lines and line-cue switches. */
export function bindRecut() {
  $('len').addEventListener('change', onLength);
  $('lines').addEventListener('change', onLines);
  $('lineCues').addEventListener('change', onLineCues);
}
