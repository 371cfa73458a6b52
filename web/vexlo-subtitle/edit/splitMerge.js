// Splitting the picked subtitle in two and joining it with the next one: the buttons
// "Teilen" and "Zusammenführen" beside the list's header and the keys Alt+T and Alt+Z.
// A cue picked in the list splits at its text field's caret, one picked on the strip at
// the playhead. Each is one step.
import { S } from '../state.js';
import { $, altLetter } from '../dom.js';
import { getState, change, subscribe } from '../work.js';
import { currentPick, pickCue, onPick } from '../pick.js';
import { say } from '../frame/status.js';
import { playhead } from '../player.js';
import { splitInList, mergeInList, splitIndexAt } from '../engine/cueEdit.js';

const NONE_PICKED = 'Bitte zuerst einen Untertitel wählen: in der Liste in seinen Text klicken oder auf der Zeitleiste anklicken.';
const PLAYHEAD_OUTSIDE = 'Die Abspielposition liegt nicht in diesem Untertitel. Bitte auf der Zeitleiste an die Stelle im Untertitel klicken, an der geteilt werden soll.';
const NO_CUT = 'Hier lässt sich nicht teilen. Bitte die Stelle zwischen zwei Wörter setzen; ein Untertitel unter 0,2 s lässt sich nicht teilen.';
const NOTHING_NEXT = 'Nach diesem Untertitel kommt keiner mehr, mit dem er sich zusammenführen lässt.';

/**
 * Where the picked cue's text splits: the caret, or the word nearest to the playhead.
 * @param {import('../pick.js').Pick} p
 * @returns {number|null} an index into its text (-1: no place to split); null when the
 *   playhead lies outside the cue
 */
function splitPoint(p) {
  if (p.caret) return p.caret();
  const t = playhead();
  if (!(t > p.cue.s && t < p.cue.e)) return null;
  return splitIndexAt(p.cue, t, getState().words);
}

/** Splits the picked cue in two. */
export function splitPicked() {
  const p = currentPick();
  if (!p) return say(NONE_PICKED, 'err');
  const at = splitPoint(p);
  if (at === null) return say(PLAYHEAD_OUTSIDE, 'err');
  const { cues, words } = getState();
  const parts = at >= 0 ? splitInList(cues, p.i, at, words) : null;
  if (!parts) return say(NO_CUT, 'err');
  change('Geteilt', () => ({ cues: parts, edited: true }));
  say('Geteilt', 'ok');
  pickCue(p.i, { from: p.from, how: p.from === 'list' ? 'edit' : 'select' });
}

/** Joins the picked cue with the next one. */
export function mergePicked() {
  const p = currentPick();
  if (!p) return say(NONE_PICKED, 'err');
  const joined = mergeInList(getState().cues, p.i);
  if (!joined) return say(NOTHING_NEXT, 'err');
  change('Zusammengeführt', () => ({ cues: joined, edited: true }));
  say('Zusammengeführt', 'ok');
  pickCue(p.i, { from: p.from, how: p.from === 'list' ? 'edit' : 'select' });
}

/** The buttons can act when a cue is picked (and, to merge, another follows it). */
function showButtons() {
  const p = currentPick();
  /** @type {HTMLButtonElement} */ ($('split')).disabled = !p;
  /** @type {HTMLButtonElement} */ ($('merge')).disabled = !p || p.i + 1 >= getState().cues.length;
}

/**
 * Alt+T splits, Alt+Z merges, wherever the focus is.
 * @param {KeyboardEvent} e
 */
function onKey(e) {
  if (S.busy) return;
  const letter = altLetter(e);
  const act = letter === 't' ? splitPicked : letter === 'z' ? mergePicked : null;
  if (!act) return;
  e.preventDefault();
  act();
}

/** Wires the two buttons and their keys. */
export function bindSplitMerge() {
  $('split').addEventListener('click', splitPicked);
  $('merge').addEventListener('click', mergePicked);
  document.addEventListener('keydown', onKey);
  onPick(showButtons);
  subscribe(showButtons);
  showButtons();
}
