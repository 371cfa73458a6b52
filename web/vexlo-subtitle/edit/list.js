// The editable cue list: one row per subtitle with its times (and their edit button), its
// reading speed, the rules it breaks, its text and a delete button. Rows follow the work:
// every change redraws the list and the preview once, on the next frame.
import { S } from '../state.js';
import { $ } from '../dom.js';
import { getState, change, subscribe } from '../work.js';
import { currentPick, pickCue, onPick } from '../pick.js';
import { say } from '../frame/status.js';
import { fmtC } from '../frame/time.js';
import { perFrame } from '../frame/perFrame.js';
import { paint, onShown } from '../look/paint.js';
import { vid, playhead, videoLength, seek } from '../player.js';
import { shownCps } from '../engine/rules.js';
import { faultsOf, showHints, fixOne, currentRules, onFlagsChange } from './ruleFlags.js';
import { unknownWords, showSpelling, onSpellChange } from './spellFlags.js';
import { cueForPlayhead, insertSorted } from './listMath.js';
import { editTimes } from './timeEdit.js';
import { SUB_BUTTONS } from './subFiles.js';
import { speakerChip, showChip } from './speakerChip.js';

/** @typedef {import('../work.js').Cue} Cue */

const EMPTY_NOTE = 'Nach „Untertitel erstellen“ stehen hier alle Texte. Du kannst jeden Text anklicken und korrigieren.';
/** Seeks land just inside a cue, so the preview shows it rather than its predecessor. */
const INTO_CUE = 0.01;

/** Index of the row that was marked last; -1 for none and after the rows were placed anew. */
let lastMarked = -1;
/** The cue each row shows, so a click acts on the cue the user saw. @type {WeakMap<Element, Cue>} */
const shownCue = new WeakMap();
/** Counts focus entries into text fields: typing during one entry is one undo step. */
let entries = 0;

/** @param {{s:number}} cue */
function seekTo(cue) {
  seek(cue.s + INTO_CUE);
}

/**
 * Where the cue a row shows stands in the work now. A row whose cue a change replaced a
 * moment ago (its redraw still waiting for the frame) is brought up to date first; -1 when
 * the row stands for no cue any more.
 * @param {Element} row
 */
function indexOfRow(row) {
  const find = () => {
    const cue = shownCue.get(row);
    return cue ? getState().cues.indexOf(cue) : -1;
  };
  const i = find();
  if (i >= 0) return i;
  redraw.flush();
  return find();
}

/** @param {Element} row */
function deleteRow(row) {
  const i = indexOfRow(row);
  if (i < 0) return;
  change('Untertitel gelöscht', (w) => ({ cues: w.cues.filter((_, k) => k !== i), edited: true }));
}

/**
 * Takes the field's text into its cue; all typing between focus and blur is one step. A
 * field that shows its cue's text already (its own undo after the page's) changes nothing.
 * @param {Element} row @param {HTMLInputElement} field @param {string} entry
 */
function typeInto(row, field, entry) {
  const t = field.value;
  const i = indexOfRow(row);
  if (i < 0) return;
  change('Text geändert', (w) => (w.cues[i].t === t ? null
    : { cues: w.cues.map((c, k) => (k === i ? { ...c, t } : c)), edited: true }), entry);
  shownCue.set(row, getState().cues[i]);
}

/**
 * Puts a cue into its row: times, reading speed, the rules it breaks (with the button that
 * fixes them), and text.
 * @param {HTMLElement} row @param {Cue} cue @param {readonly {text:string}[]} faults
 */
function showCue(row, cue, faults) {
  shownCue.set(row, cue);
  /** @type {HTMLElement} */ (row.querySelector('.ct')).textContent = `${fmtC(cue.s)} – ${fmtC(cue.e)}`;
  /** @type {HTMLElement} */ (row.querySelector('.cps')).textContent = `${shownCps(cue, currentRules().limits)} Z/s`;
  row.classList.toggle('warn', faults.length > 0);
  /** @type {HTMLElement} */ (row.querySelector('.cf')).hidden = faults.length === 0;
  const unknown = unknownWords(cue.t);
  row.classList.toggle('spell', unknown.length > 0);
  /** @type {HTMLElement} */ (row.querySelector('.csp')).textContent = unknown.length ? `Rechtschreibung: ${unknown.join(', ')}` : '';
  const said = [...faults.map((f) => f.text), ...(unknown.length ? [`Unbekannte Wörter: ${unknown.join(', ')}.`] : [])];
  if (said.length) row.title = said.join(' ');
  else row.removeAttribute('title');
  const field = /** @type {HTMLInputElement} */ (row.querySelector('.tx'));
  if (field.value !== cue.t) field.value = cue.t;
  showChip(row, cue);
}

/**
 * A small button of a row.
 * @param {string} cls @param {string} text @param {string} title @param {string} label accessible name ('' for its text)
 * @param {() => void} onClick
 */
function rowButton(cls, text, title, label, onClick) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = cls;
  b.textContent = text;
  b.title = title;
  if (label) b.setAttribute('aria-label', label);
  b.addEventListener('click', onClick);
  return b;
}

/**
 * Gives a row its place in the list: its index and the text field's name count from it.
 * @param {HTMLElement} row @param {number} i
 */
function placeRow(row, i) {
  row.dataset.i = String(i);
  row.querySelector('.tx')?.setAttribute('aria-label', `Untertitel ${i + 1}`);
  row.querySelector('.spchip')?.setAttribute('aria-label', `Sprecher von Untertitel ${i + 1}`);
}

/**
 * One row; its handlers act on whatever cue the row shows at that moment.
 * @param {Cue} cue @param {number} i @param {readonly {text:string}[]} faults
 */
function cueRow(cue, i, faults) {
  const row = document.createElement('div');
  row.className = 'cue';
  const jump = () => seekTo(shownCue.get(row) ?? cue);

  const when = document.createElement('div');
  when.className = 'when';
  const speed = document.createElement('span');
  speed.className = 'cps';
  const spelling = document.createElement('span');
  spelling.className = 'csp';
  when.append(
    rowButton('ct', '', 'Hierhin springen', '', jump),
    rowButton('ce', '✎', 'Zeiten bearbeiten', 'Zeiten bearbeiten', () => editTimes(when, () => indexOfRow(row))),
    speed,
    rowButton('cf', 'Beheben', 'Hinweise dieses Untertitels beheben', '', () => {
      const at = indexOfRow(row);
      if (at >= 0) fixOne(at);
    }),
    spelling,
    speakerChip(() => indexOfRow(row)),
  );

  const text = document.createElement('input');
  text.type = 'text';
  text.className = 'tx';
  let entry = '';
  text.addEventListener('focus', () => {
    entry = `text ${++entries}`;
    if (vid().paused) jump();
    const at = indexOfRow(row);
    if (at >= 0) pickCue(at, { from: 'list', caret: () => text.selectionStart ?? 0 });
  });
  text.addEventListener('input', () => typeInto(row, text, entry));

  row.append(when, text, rowButton('cx', '×', 'Löschen', 'Untertitel löschen', () => deleteRow(row)));
  placeRow(row, i);
  showCue(row, cue, faults);
  return row;
}

/**
 * Puts the rows of the cues into the box. A cue the list showed already keeps its row, so
 * a row the user is pressing (its ✎ while another row's times are being saved) or editing
 * stays the same element; rows are only moved or added where the order needs it.
 * @param {HTMLElement} box @param {HTMLElement[]} rows the rows there now
 * @param {readonly Cue[]} cues @param {readonly (readonly {text:string}[])[]} faults
 */
function placeRows(box, rows, cues, faults) {
  /** @type {Map<Cue, HTMLElement>} */
  const kept = new Map();
  for (const row of rows) {
    const cue = shownCue.get(row);
    if (cue && !kept.has(cue)) kept.set(cue, row);
  }
  const wanted = cues.map((cue, i) => {
    const old = kept.get(cue);
    kept.delete(cue);
    if (!old) return cueRow(cue, i, faults[i]);
    old.classList.remove('act'); // the next paint marks the row under the playhead anew
    placeRow(old, i);
    showCue(old, cue, faults[i]);
    return old;
  });
  const keep = new Set(wanted);
  for (const child of [...box.children]) if (!keep.has(/** @type {HTMLElement} */ (child))) child.remove();
  let at = box.firstElementChild;
  for (const row of wanted) {
    if (row === at) at = row.nextElementSibling;
    else box.insertBefore(row, at);
  }
}

/**
 * Whether the rows stand for the cues one by one with the same times, so only texts may differ.
 * @param {Element[]} rows @param {readonly Cue[]} cues
 */
function sameRows(rows, cues) {
  return rows.length === cues.length && rows.every((row, i) => {
    const had = shownCue.get(row);
    return had !== undefined && had.s === cues[i].s && had.e === cues[i].e;
  });
}

/**
 * Brings the list in line with the cues: texts are updated in place (a field being typed in
 * keeps its caret); any other change places the rows anew, each cue shown before in its
 * own row. Ends with the export buttons.
 */
function renderCues() {
  const box = $('cues');
  const { cues } = getState();
  $('ccount').textContent = cues.length ? `· ${cues.length}` : '';
  showHints(cues);
  showSpelling(cues);
  const faults = faultsOf(cues);
  const rows = [...box.querySelectorAll('.cue')].filter((row) => row instanceof HTMLElement);
  if (cues.length && sameRows(rows, cues)) {
    rows.forEach((row, i) => showCue(row, cues[i], faults[i]));
  } else {
    lastMarked = -1;
    if (cues.length) {
      placeRows(box, rows, cues, faults);
    } else {
      const note = document.createElement('div');
      note.className = 'empty';
      note.textContent = EMPTY_NOTE;
      box.replaceChildren(note);
    }
  }
  markPicked(currentPick()?.i ?? -1);
  updateBtns();
}

/**
 * Marks the row of the picked cue, and only that one.
 * @param {number} i -1 for none
 * @returns {HTMLElement|null} its row
 */
function markPicked(i) {
  const box = $('cues');
  for (const row of box.querySelectorAll('.cue.sel')) row.classList.remove('sel');
  const row = i >= 0 ? /** @type {HTMLElement|null} */ (box.children[i] ?? null) : null;
  row?.classList.add('sel');
  return row;
}

/**
 * Follows the pick: the row is marked; picked elsewhere, it is scrolled into the list's
 * view; to edit, its text field takes the focus.
 * @param {import('../pick.js').Pick|null} pick @param {import('../pick.js').PickHow} how
 */
function showPick(pick, how) {
  redraw.flush();
  const row = markPicked(pick?.i ?? -1);
  if (!row || !pick) return;
  const box = $('cues');
  const top = row.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
  if (pick.from !== 'list' && (top < box.scrollTop || top + row.offsetHeight > box.scrollTop + box.clientHeight)) {
    box.scrollTop = top - box.clientHeight / 3;
  }
  if (how === 'edit') /** @type {HTMLInputElement|null} */ (row.querySelector('.tx'))?.focus({ preventScroll: true });
}

/** The list and the preview, redrawn once per frame however many changes came before. */
const redraw = perFrame(() => {
  renderCues();
  paint();
});

/**
 * Marks the row of the cue under the playhead; during playback scrolls it to a third of the
 * list's height, unless the user is typing in any input field.
 * @param {Cue|null|undefined} cue
 */
export function markActive(cue) {
  const box = $('cues');
  const i = cue ? getState().cues.indexOf(cue) : -1;
  if (i === lastMarked) return;
  lastMarked = i;
  for (const row of box.children) row.classList.toggle('act', row.getAttribute('data-i') === String(i));
  if (i < 0) return;
  const v = vid();
  if (v.paused || v.ended) return;
  if (document.activeElement?.tagName === 'INPUT') return;
  const row = box.children[i];
  if (!row) return;
  const top = row.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
  box.scrollTop = top - box.clientHeight / 3;
}

/** Enables the subtitle files and video export when a video and at least one cue exist. Safe to call any time. */
export function updateBtns() {
  const ready = !!S.file && getState().cues.length > 0;
  for (const id of SUB_BUTTONS) /** @type {HTMLButtonElement} */ ($(id)).disabled = !ready;
  /** @type {HTMLButtonElement} */ ($('exp')).disabled = !ready || S.busy;
}

/** Adds a subtitle at the playhead unless one stands there, and opens its text for typing. */
function addAtPlayhead() {
  const room = cueForPlayhead(getState().cues, playhead(), videoLength());
  if ('refused' in room) {
    say(room.refused, 'err');
    return;
  }
  const { cue } = room;
  change('Untertitel hinzugefügt', (w) => ({ cues: insertSorted(w.cues, cue), edited: true }));
  redraw.flush();
  const at = getState().cues.indexOf(cue);
  const field = /** @type {HTMLInputElement|null} */ ($('cues').children[at]?.querySelector('.tx'));
  if (field) {
    field.focus();
    field.select();
  }
}

/** Binds the add button and lets the list and the preview follow the work. */
export function bindList() {
  $('addCue').addEventListener('click', addAtPlayhead);
  onShown(markActive);
  onPick(showPick);
  subscribe(() => redraw());
  onFlagsChange(() => redraw());
  onSpellChange(() => redraw());
}
