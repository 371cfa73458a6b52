// The three switches that cut the current words again: length, lines per subtitle
// and "one line = one subtitle", and the cut everyone else uses. The lines switch follows
// the work back and forth through undo and redo.
import { $ } from '../dom.js';
import { getState, change, subscribe } from '../work.js';
import { segVal, segSet } from '../frame/seg.js';
import { ST, saveST, allowedLines } from '../look/style.js';
import { fitsLines, paint } from '../look/paint.js';
import { videoLength } from '../player.js';
import { buildCues, preset, linesHint } from '../engine/cues.js';
import { fixLatestCut } from './autoFix.js';
import { tableFor } from '../engine/speakers.js';

/** Asked before a re-cut throws hand corrections away. */
export const RECUT_QUESTION = 'Untertitel neu aufteilen? Deine Korrekturen gehen dabei verloren.';

/**
 * Cuts words into cues with the length switch, the line-cue switch, the style and the
 * fit test as they stand now, within the loaded video. Every cut of the page goes through here.
 * @param {readonly import('../engine/cues.js').TimedWord[]} words
 * @returns {import('../engine/cues.js').Cue[]}
 */
export function cutWords(words) {
  const lineCues = /** @type {HTMLInputElement} */ ($('lineCues')).checked;
  return buildCues(words, segVal('len'), { lineCues, style: ST, fits: fitsLines, end: videoLength() });
}

/**
 * What a cut sets in the work: the cues cut from the words, the line count they were cut
 * for (so undo and redo bring the lines switch back with them), no hand corrections, and the
 * speakers the words name, with the names and colours the table gives them.
 * @param {readonly import('../engine/cues.js').TimedWord[]} words
 * @param {readonly import('../work.js').Speaker[]} table
 * @returns {{cues: import('../engine/cues.js').Cue[], lines: 1|2, edited: false, speakers: readonly import('../work.js').Speaker[]}}
 */
export function cutWork(words, table) {
  return { cues: cutWords(words), lines: allowedLines(ST) === 1 ? 1 : 2, edited: false, speakers: tableFor(words, table) };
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
  if (change('Neu aufgeteilt', (w) => cutWork(w.words ?? [], w.speakers))) fixLatestCut();
  return 'done';
}

/** @param {Event} e "change" of the length switch, detail = preset key */
function onLength(e) {
  $('lHint').textContent = preset(/** @type {CustomEvent} */ (e).detail).hint;
  recut(true);
}

/**
 * Makes n the style's lines per subtitle and stores it; the switch's hint follows.
 * @param {1|2} n
 */
function setLines(n) {
  ST.lines = n;
  saveST();
  $('nHint').textContent = linesHint(n);
}

/**
 * An undo or redo that moves between cuts of another line count brings the switch and the
 * style along, so the cues are drawn and exported in the lines they were cut for.
 * @param {import('../work.js').Work} now @param {import('../work.js').Work} before
 * @param {import('../work.js').How} how
 */
function followLines(now, before, how) {
  if ((how !== 'undo' && how !== 'redo') || !now.lines || now.lines === before.lines) return;
  if (now.lines === allowedLines(ST)) return;
  setLines(now.lines);
  segSet('lines', String(now.lines));
}

/** @param {Event} e "change" of the lines switch, detail = "1" or "2" */
function onLines(e) {
  setLines(Number(/** @type {CustomEvent} */ (e).detail) === 1 ? 1 : 2);
  // Without words there is no re-cut to repaint, but the new count shows at once. A declined
  // re-cut keeps the old cues on screen; the new count shows from the next repaint.
  if (recut(true) === 'none') paint();
}

/** Wires the length, lines and line-cue switches. */
export function bindRecut() {
  $('len').addEventListener('change', onLength);
  $('lines').addEventListener('change', onLines);
  $('lineCues').addEventListener('change', () => recut(false));
  subscribe(followLines);
}
