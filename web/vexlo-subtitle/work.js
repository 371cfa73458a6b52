// The work on the loaded video: recognised words, the timeline the cues are cut from, the
// cues, the speakers' names and colours, the line count the cues were cut for and the mark
// for hand corrections. It changes only
// through `change`, which keeps each step for undo and redo and then tells every listener
// once. States are frozen snapshots; a change builds new lists and shares what it did not
// touch, so keeping a few hundred steps costs little. No DOM: node runs it as it is.

/**
 * @typedef {import('./engine/speakers.js').TimedWord} TimedWord
 * @typedef {import('./engine/speakers.js').Cue} Cue
 * @typedef {import('./engine/speakers.js').Speaker} Speaker
 * @typedef {{heard: readonly TimedWord[]|null, words: readonly TimedWord[]|null,
 *   cues: readonly Cue[], speakers: readonly Speaker[], lines: 1|2|null, edited: boolean}} Work
 *   speakers: every speaker the words and cues name, in the order the list shows them;
 *   lines: the lines per subtitle of the cut the cues come from; null before any cut
 * @typedef {'change'|'undo'|'redo'|'reset'} How what moved the work
 * @typedef {(now: Work, before: Work, how: How) => void} Listener
 */

/** Steps kept for undo; older ones are forgotten. */
export const HISTORY = 300;

/** @type {Work} */
export const EMPTY = freezeWork({ heard: null, words: null, cues: [], speakers: [], lines: null, edited: false });

/** @type {Work} */
let state = EMPTY;
/** @type {{label:string, state:Work}[]} the states before each step, oldest first */
let past = [];
/** @type {{label:string, state:Work}[]} the states undone, the next redo last */
let future = [];
/** Key of the step that later changes with the same key extend, or null. @type {string|null} */
let openKey = null;
/** @type {Set<Listener>} */
const listeners = new Set();

/**
 * Freezes a list and its items unless it is the list the previous state held already.
 * @param {readonly object[]|null} list @param {readonly object[]|null} [known]
 */
function freezeList(list, known) {
  if (!list || list === known || Object.isFrozen(list)) return;
  for (const item of list) Object.freeze(item);
  Object.freeze(list);
}

/** @param {Work} work @param {Work} [prev] @returns {Work} */
function freezeWork(work, prev) {
  freezeList(work.heard, prev?.heard);
  freezeList(work.words, prev?.words);
  freezeList(work.cues, prev?.cues);
  freezeList(work.speakers, prev?.speakers);
  return Object.freeze(work);
}

/**
 * Whether a field's new value holds what the old one does: the same value, or lists of
 * the same length whose items have the same fields.
 * @param {unknown} a @param {unknown} b
 */
function sameValue(a, b) {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((x, i) => {
    const y = b[i];
    if (x === y) return true;
    if (!x || !y || typeof x !== 'object' || typeof y !== 'object') return false;
    const keys = Object.keys(x);
    return keys.length === Object.keys(y).length && keys.every((k) => x[k] === y[k]);
  });
}

/**
 * Whether replacing these fields would leave the work as it is.
 * @param {Partial<Work>} part
 */
function changesNothing(part) {
  return Object.entries(part).every(([k, v]) => sameValue(v, state[/** @type {keyof Work} */ (k)]));
}

/** The work as it stands. @returns {Work} */
export function getState() {
  return state;
}

/**
 * Calls fn after every change, undo, redo and reset, with the new and the old state and
 * which of the four it was.
 * @param {Listener} fn
 * @returns {() => void} ends the subscription
 */
export function subscribe(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** @param {Work} next @param {How} how */
function become(next, how) {
  const before = state;
  state = next;
  for (const fn of listeners) fn(state, before, how);
}

/**
 * Changes the work as one step that undo takes back whole.
 * @param {string} label what the step did, in the user's words
 * @param {(now: Work) => Partial<Work>|null|undefined} fn the fields to replace; nothing
 *   (null or undefined), or fields that hold what they held, record no step and keep what
 *   there is to redo
 * @param {string} [key] successive changes with the same key form one step (the typing in
 *   one text field); any other change, undo or redo ends that step
 * @returns {boolean} whether the work changed
 */
export function change(label, fn, key) {
  const part = fn(state);
  if (!part || changesNothing(part)) return false;
  const next = freezeWork({ ...state, ...part }, state);
  if (!(key && key === openKey && past.length)) {
    past.push({ label, state });
    if (past.length > HISTORY) past.shift();
  }
  future = [];
  openKey = key ?? null;
  become(next, 'change');
  return true;
}

/**
 * Moves the newest step of one list onto the other, taking its state.
 * @param {{label:string, state:Work}[]} from @param {{label:string, state:Work}[]} to @param {How} how
 */
function move(from, to, how) {
  const step = from.pop();
  if (!step) return false;
  to.push({ label: step.label, state });
  openKey = null;
  become(step.state, how);
  return true;
}

/** Goes back one step. @returns {boolean} whether there was one */
export const undo = () => move(past, future, 'undo');

/** Repeats the last step undone. @returns {boolean} whether there was one */
export const redo = () => move(future, past, 'redo');

/** @param {{label:string}[]} list */
const newest = (list) => (list.length ? list[list.length - 1].label : null);

/** The label of the step undo would take back, or null. @returns {string|null} */
export const undoLabel = () => newest(past);

/** The label of the step redo would repeat, or null. @returns {string|null} */
export const redoLabel = () => newest(future);

/**
 * What recognised words became: the fields of the work they set, the share of the user's
 * script that was laid on them (null when none was), how many places the replace list
 * corrected, how many cues still break a rule, and the fixes run on the cut, which follow
 * it as a step of their own (null when none were run).
 * @typedef {{work: Partial<Work>, match: number|null, replaced: number, hints: number,
 *   fixes: {label: string, work: Partial<Work>}|null}} Shaped
 * @typedef {(heard: readonly TimedWord[]) => Promise<Shaped>} Shaper
 */

/** Until the cue editing says how, recognised words are only kept. @type {Shaper} */
let shaper = async (heard) => ({ work: { heard, words: heard }, match: null, replaced: 0, hints: 0, fixes: null });

/**
 * Sets how recognised words become the work (the cut, the user's script on them): the
 * recognition run only hands its words over, whatever engine heard them.
 * @param {Shaper} fn
 */
export function setShaper(fn) {
  shaper = fn;
}

/**
 * Makes recognised words the work as one step, shaped as `setShaper` says, and the fixes
 * run on them as the next.
 * @param {string} label
 * @param {readonly TimedWord[]} heard the words as recognised, noise already filtered
 * @returns {Promise<Shaped>} what they became; nothing changed when it rejects
 */
export async function takeHeard(label, heard) {
  const shaped = await shaper(heard);
  change(label, () => shaped.work);
  const { fixes } = shaped;
  if (fixes) change(fixes.label, () => fixes.work);
  return shaped;
}

/**
 * Starts afresh (a new video): the given work, or none, with an empty history.
 * @param {Partial<Work>} [work]
 */
export function reset(work = {}) {
  past = [];
  future = [];
  openKey = null;
  become(freezeWork({ ...EMPTY, ...work }), 'reset');
}
