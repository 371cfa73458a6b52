// The "Ersetzungsliste" section: pairs of a wrong and a right spelling, kept in local
// storage. Every recognition applies them to its words (heard.js asks `replacement`), and
// "Auf die Untertitel anwenden" applies them once more to the list as it stands, as one step.
import { $ } from '../dom.js';
import { getState, change } from '../work.js';
import { say } from '../frame/status.js';
import { guarded, pageStore } from '../store/local.js';
import { readPairs, replacer, replaceText, replaceWords } from '../engine/replaceList.js';
import { counted as count } from '../engine/text.js';

/** @typedef {import('../engine/replaceList.js').Pair} Pair */

/** Storage key of the list. */
export const REPLACEMENTS_KEY = 'vexlo-subtitle-replacements';

/** The list as the user keeps it, empty rows included. @type {Pair[]} */
let pairs = [];
/** @type {Set<() => void>} */
const listeners = new Set();

/** The pairs as they stand. @returns {readonly Pair[]} */
export const replacePairs = () => pairs;

/** What the list replaces now, or null when no pair is written on both sides. */
export const replacement = () => replacer(pairs);

/**
 * Calls fn whenever the list changes (the spelling check takes its words).
 * @param {() => void} fn
 */
export function onPairs(fn) {
  listeners.add(fn);
}

/** Stores the list (a failing store keeps it for the page's life) and tells the listeners. */
function save() {
  guarded(pageStore).set(REPLACEMENTS_KEY, JSON.stringify(pairs.filter((p) => p.from || p.to)));
  for (const fn of listeners) fn();
}

/** The rows of the list, one per pair: the wrong spelling, the right one, and a button that removes it. */
function showPairs() {
  const box = $('pairs');
  box.replaceChildren(...pairs.map((p, k) => {
    const row = document.createElement('div');
    row.className = 'pair';
    const side = (/** @type {'from'|'to'} */ key, /** @type {string} */ label) => {
      const input = document.createElement('input');
      input.type = 'text';
      input.value = p[key];
      input.placeholder = key === 'from' ? 'falsch' : 'richtig';
      input.setAttribute('aria-label', `${label} ${k + 1}`);
      input.autocomplete = 'off';
      input.spellcheck = false;
      input.dataset.side = key;
      input.addEventListener('input', () => {
        pairs[k] = { ...pairs[k], [key]: input.value };
        save();
      });
      return input;
    };
    const arrow = document.createElement('span');
    arrow.textContent = '→';
    arrow.setAttribute('aria-hidden', 'true');
    const drop = document.createElement('button');
    drop.type = 'button';
    drop.textContent = '×';
    drop.title = 'Entfernen';
    drop.setAttribute('aria-label', `Ersetzung ${k + 1} entfernen`);
    drop.addEventListener('click', () => {
      pairs = pairs.filter((_, j) => j !== k);
      save();
      showPairs();
    });
    row.append(side('from', 'Falsche Schreibweise'), arrow, side('to', 'Richtige Schreibweise'), drop);
    return row;
  }));
}

/**
 * Adds a pair, or makes the pair of that wrong spelling say the new right one.
 * @param {string} from @param {string} to
 */
export function addPair(from, to) {
  const k = pairs.findIndex((p) => p.from.trim() === from.trim());
  if (k >= 0) pairs[k] = { from: pairs[k].from, to };
  else pairs = [...pairs, { from, to }];
  save();
  showPairs();
}

/** "+ Ersetzung": an empty row, its first field ready for typing. */
function addRow() {
  pairs = [...pairs, { from: '', to: '' }];
  showPairs();
  /** @type {HTMLInputElement|null} */ ($('pairs').lastElementChild?.querySelector('input') ?? null)?.focus();
}

/**
 * "Auf die Untertitel anwenden": the list on the cue texts as they stand and on the words
 * they were cut from (so a later cut keeps the spelling), as one step.
 */
export function applyPairs() {
  const r = replacement();
  if (!r) {
    say('In der Ersetzungsliste steht noch kein Paar aus falscher und richtiger Schreibweise.', 'err');
    return;
  }
  let n = 0;
  const next = getState().cues.map((c) => {
    const { text, count: k } = replaceText(c.t, r);
    n += k;
    return k ? { ...c, t: text } : c;
  });
  const changed = change('Ersetzungsliste angewandt', (w) => {
    const words = w.words && replaceWords(w.words, r).words;
    const heard = w.heard === w.words ? words : w.heard && replaceWords(w.heard, r).words;
    return { cues: next, words, heard, edited: w.edited || n > 0 };
  });
  if (!changed || !n) say('Die Ersetzungsliste findet in den Untertiteln nichts zu ersetzen.', '');
  else say(`${count(n, 'Stelle', 'Stellen')} ersetzt.`, 'ok');
}

/** Loads the stored list and wires the section. */
export function bindReplaceList() {
  pairs = readPairs(guarded(pageStore).json(REPLACEMENTS_KEY));
  showPairs();
  $('addPair').addEventListener('click', addRow);
  $('applyPairs').addEventListener('click', applyPairs);
}
