// The bar "Suchen" over the cue list: Ctrl+F opens it, Ctrl+H with "Ersetzen durch".
// "Weiter" and "Zurück" (Enter, Shift+Enter, also from the cue field a match was selected
// in) go to a match: its cue's text field takes the focus with the match selected, the row
// comes into view and the video goes there. Each replacement is one step of the work;
// "Alle ersetzen" replaces everything as one. Only the cue texts are searched.
import { $ } from '../dom.js';
import { getState, change, subscribe } from '../work.js';
import { say } from '../frame/status.js';
import { seek } from '../player.js';
import { finder, findAll, replaceAt, replaceAll } from '../engine/find.js';
import { addPair } from './replaceList.js';
import { counted as count } from '../engine/text.js';

/** @typedef {import('../engine/find.js').Match} Match */

/** Seeks land just inside a cue, as the list's own do. */
const INTO_CUE = 0.01;

/** Where the search stands: the match gone to last (its cue and place), or none yet. @type {{i:number, at:number}|null} */
let cursor = null;

/** @param {string} id */
const field = (id) => /** @type {HTMLInputElement} */ ($(id));
const isOpen = () => !$('findBar').hidden;
const regexOn = () => field('findRegex').checked;

/** The matcher for what the bar holds now. */
function current() {
  return finder(field('findText').value, {
    caseSensitive: field('findCase').checked,
    wholeWord: field('findWord').checked,
    regex: regexOn(),
  });
}

/** The matches in the cues now, or none when the query is empty or broken. @returns {Match[]} */
function matches() {
  const { re } = current();
  return re ? findAll(getState().cues, re) : [];
}

/** The match the cursor stands on, if it is still there. @param {Match[]} all */
const atCursor = (all) => (cursor ? all.findIndex((m) => m.i === cursor?.i && m.at === cursor?.at) : -1);

/** The count line ("3 von 12", "12 Treffer", "Keine Treffer") and the error of a broken expression. */
function showCount() {
  const { re, error } = current();
  $('findErr').textContent = error ?? '';
  field('findText').toggleAttribute('aria-invalid', !!error);
  const all = re ? findAll(getState().cues, re) : [];
  const k = atCursor(all);
  $('findCount').textContent = !re ? '' : !all.length ? 'Keine Treffer' : k >= 0 ? `${k + 1} von ${all.length}` : `${all.length} Treffer`;
}

/** The text field of cue i in the list, drawn up to date. @param {number} i */
function cueField(i) {
  return /** @type {HTMLInputElement|null} */ ($('cues').children[i]?.querySelector('.tx') ?? null);
}

/**
 * Goes to a match: the video to its cue, the focus into its field with the match selected.
 * @param {Match} m
 */
function show(m) {
  cursor = { i: m.i, at: m.at };
  const cue = getState().cues[m.i];
  seek(cue.s + INTO_CUE);
  // The list redraws on the next frame after a change; the row must stand for the cue now.
  requestAnimationFrame(() => {
    const input = cueField(m.i);
    if (!input) return;
    input.focus();
    input.setSelectionRange(m.at, m.end);
    showCount();
  });
  showCount();
}

/**
 * Goes to the next match after the cursor, or the one before it, round the list's end.
 * @param {1|-1} dir
 */
function step(dir) {
  const all = matches();
  if (!all.length) {
    showCount();
    return;
  }
  const here = cursor ?? { i: -1, at: -1 };
  const after = (/** @type {Match} */ m) => m.i > here.i || (m.i === here.i && m.at > here.at);
  const before = (/** @type {Match} */ m) => m.i < here.i || (m.i === here.i && m.at < here.at);
  const next = dir > 0 ? (all.find(after) ?? all[0]) : ([...all].reverse().find(before) ?? all[all.length - 1]);
  show(next);
}

/** "Ersetzen": the match the cursor stands on is replaced, then the search goes on; without one, it goes to the next. */
function replaceCurrent() {
  const { re } = current();
  const all = matches();
  const k = atCursor(all);
  if (!re || k < 0) {
    step(1);
    return;
  }
  const m = all[k];
  const cue = getState().cues[m.i];
  const done = replaceAt(cue.t, re, m.at, field('replaceText').value, regexOn());
  if (!done) return;
  change('Ersetzt', (w) => ({ cues: w.cues.map((c, i) => (i === m.i ? { ...c, t: done.text } : c)), edited: true }));
  cursor = { i: m.i, at: m.at + done.put.length - 1 };
  step(1);
}

/** "Alle ersetzen": every match, as one step. */
function replaceEvery() {
  const { re, error } = current();
  if (!re) {
    if (error) say(error, 'err');
    return;
  }
  const res = replaceAll(getState().cues, re, field('replaceText').value, regexOn());
  if (!res.count) {
    say('Keine Treffer.', 'err');
    return;
  }
  change('Alle ersetzt', () => ({ cues: res.cues, edited: true }));
  cursor = null;
  say(`${count(res.count, 'Stelle', 'Stellen')} ersetzt.`, 'ok');
}

/** The match the cursor stands on into the replace list, with the replacement it would get. */
function keepAsPair() {
  const { re } = current();
  const all = matches();
  const k = atCursor(all);
  if (!re || k < 0) {
    say('Bitte zuerst mit „Weiter“ zu einem Treffer gehen.', 'err');
    return;
  }
  const m = all[k];
  const text = getState().cues[m.i].t;
  const put = replaceAt(text, re, m.at, field('replaceText').value, regexOn())?.put ?? '';
  const from = text.slice(m.at, m.end);
  if (!put.trim()) {
    say('Bitte unter „Ersetzen durch“ die richtige Schreibweise eingeben.', 'err');
    field('replaceText').focus();
    return;
  }
  addPair(from, put);
  say(`„${from}“ → „${put}“ steht jetzt in der Ersetzungsliste.`, 'ok');
}

/**
 * Opens the bar, with the replace row or without; a word selected in a cue field becomes
 * the query.
 * @param {boolean} replace
 */
function open(replace) {
  const active = document.activeElement;
  if (active instanceof HTMLInputElement && active.classList.contains('tx')) {
    const picked = active.value.slice(active.selectionStart ?? 0, active.selectionEnd ?? 0);
    if (picked.trim()) field('findText').value = picked;
  }
  $('findBar').hidden = false;
  if (replace) $('replaceRow').hidden = false;
  const input = field('findText');
  input.focus();
  input.select();
  showCount();
}

function close() {
  $('findBar').hidden = true;
  $('replaceRow').hidden = true;
  cursor = null;
}

/** Whether the focus is where Enter goes to the next match: the bar's fields, or a cue field. */
function inSearch() {
  const el = document.activeElement;
  if (!(el instanceof HTMLInputElement)) return false;
  return el.id === 'findText' || el.id === 'replaceText' || (el.classList.contains('tx') && $('cues').contains(el));
}

/** @param {KeyboardEvent} e */
function onKey(e) {
  const ctrl = (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey;
  const key = e.key.toLowerCase();
  if (ctrl && (key === 'f' || key === 'h')) {
    e.preventDefault();
    open(key === 'h');
    return;
  }
  if (!isOpen() || e.defaultPrevented) return;
  if (e.key === 'Escape' && (inSearch() || $('findBar').contains(document.activeElement))) {
    e.preventDefault();
    const inBar = $('findBar').contains(document.activeElement);
    const last = cursor;
    close();
    // The focus must not fall to the page with the bar: it goes to the cue searched last.
    if (inBar) (last ? cueField(last.i) : null)?.focus();
    return;
  }
  if (e.key === 'Enter' && !e.ctrlKey && !e.metaKey && !e.altKey && inSearch()) {
    e.preventDefault();
    step(e.shiftKey ? -1 : 1);
  }
}

/** Wires the bar, its keys and its count, which follows every change of the cues. */
export function bindFindBar() {
  document.addEventListener('keydown', onKey);
  for (const id of ['findText', 'findCase', 'findWord', 'findRegex']) {
    $(id).addEventListener('input', () => {
      cursor = null;
      showCount();
    });
  }
  $('findNext').addEventListener('click', () => step(1));
  $('findPrev').addEventListener('click', () => step(-1));
  $('findClose').addEventListener('click', close);
  $('replaceOne').addEventListener('click', replaceCurrent);
  $('replaceAll').addEventListener('click', replaceEvery);
  $('findPair').addEventListener('click', keepAsPair);
  subscribe(() => {
    if (isOpen()) showCount();
  });
}
