// The three switches that cut the current words again: length, lines per subtitle
// and "one line = one subtitle", and the cut everyone else uses.
import { $ } from '../dom.js';
import { getState, change } from '../work.js';
import { segVal } from '../frame/seg.js';
import { ST, saveST } from '../look/style.js';
import { fitsLines, paint } from '../look/paint.js';
import { buildCues, preset, linesHint } from '../engine/cues.js';

/** Asked before a re-cut throws hand corrections away. */
export const RECUT_QUESTION = 'Untertitel neu aufteilen? Deine Korrekturen gehen dabei verloren.';

/**
 * Cuts words into cues with the length switch, the line-cue switch, the style and the
 * fit test as they stand now. Every cut of the page goes through here.
 * @param {readonly import('../engine/cues.js').TimedWord[]} words
 * @returns {import('../engine/cues.js').Cue[]}
 */
export function cutWords(words) {
  const lineCues = /** @type {HTMLInputElement} */ ($('lineCues')).checked;
  return buildCues(words, segVal('len'), { lineCues, style: ST, fits: fitsLines });
}

/**
 * Cuts the current words again as one step, asking first when asked to and the list holds
 * hand corrections. Nothing happens without words.
 * @param {boolean} ask
 * @returns {'none'|'declined'|'done'}
 */
function recut(ask) {
  const { words, edited } = getState();
  if (!words?.length) return 'none';
  if (ask && edited && !window.confirm(RECUT_QUESTION)) return 'declined';
  change('Neu aufgeteilt', (w) => ({ cues: cutWords(w.words ?? []), edited: false }));
  return 'done';
}

/** @param {Event} e "change" of the length switch, detail = preset key */
function onLength(e) {
  $('lHint').textContent = preset(/** @type {CustomEvent} */ (e).detail).hint;
  recut(true);
}

/** @param {Event} e "change" of the lines switch, detail = "1" or "2" */
function onLines(e) {
  ST.lines = Number(/** @type {CustomEvent} */ (e).detail) === 1 ? 1 : 2;
  saveST();
  $('nHint').textContent = linesHint(ST.lines);
  // Without words there is no re-cut to repaint, but the new count shows at once. A declined
  // re-cut keeps the old cues on screen; the new count shows from the next repaint.
  if (recut(true) === 'none') paint();
}

/** Wires the length, lines and line-cue switches. */
export function bindRecut() {
  $('len').addEventListener('change', onLength);
  $('lines').addEventListener('change', onLines);
  $('lineCues').addEventListener('change', () => recut(false));
}
