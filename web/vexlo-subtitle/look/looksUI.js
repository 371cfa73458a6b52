// The looks list of the style column ("Stile"): a click applies a look as one change of the
// style (one write, one repaint), which "Rückgängig" takes back until the style changes
// otherwise; "Als Stil speichern …" names the current style in a dialog of the page's own;
// each look can go into a file and come back from one; the user's looks can be deleted.
import { $ } from '../dom.js';
import { say } from '../frame/status.js';
import { showDialog } from '../frame/dialog.js';
import { download } from '../frame/download.js';
import { chooserButton } from '../frame/drop.js';
import { ST, saveST, loadFonts, portraitArea, onStyleSaved } from './style.js';
import { applyUI } from './styleUI.js';
import { paint } from './paint.js';
import { hasPicture, picSize } from '../player.js';
import {
  BUILT_IN, NAME_MAX, FILE_MAX, loadLooks, saveLooks, withLook, withoutLook, findLook, freeName, sameLook,
  nameProblem, cleanName, applied, lookOf, lookFile, lookFileName, readLookFile,
} from './looks.js';

/** @typedef {import('./looks.js').Look} Look */

const NOT_A_LOOK = 'Diese Datei ist kein Stil. Bitte eine Stil-Datei (.json) wählen, die Vexlo Subtitle gesichert hat.';
const NOT_KEPT = 'Der Stil gilt, ließ sich aber nicht dauerhaft speichern: Der Speicher des Browsers ist voll oder gesperrt.';

/** The user's looks, as stored. @type {Look[]} */
let mine = [];
/** The style as it was before the last look was applied, while that can still be taken back. @type {import('./style.js').StyleSettings|null} */
let before = null;
/** The style record a look made, as stored: any other write ends the way back. */
let made = '';

/** Every look in list order: the built-in ones first. */
const allLooks = () => [...BUILT_IN, ...mine];

/** Stores the user's looks; says so when the store refuses them (they stay for this page). */
function keep() {
  if (!saveLooks(mine)) say(NOT_KEPT, 'err');
}

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag @param {string} cls @param {string} text
 */
function el(tag, cls, text) {
  const e = document.createElement(tag);
  e.className = cls;
  e.textContent = text;
  return e;
}

/** A small button of a look's row. @param {string} text @param {string} label @param {() => void} act */
function rowButton(text, label, act) {
  const b = el('button', 'lkb', text);
  b.type = 'button';
  b.setAttribute('aria-label', label);
  b.title = label;
  b.addEventListener('click', act);
  return b;
}

/** The list's buttons that apply a look, each with its look, in list order. @type {Array<[HTMLButtonElement, Look]>} */
let picks = [];

/** Marks the look the style shows now. */
function mark() {
  const now = JSON.stringify(lookOf(ST));
  for (const [pick, look] of picks) pick.setAttribute('aria-pressed', String(JSON.stringify(look.style) === now));
}

/** Draws the list anew. */
function render() {
  picks = [];
  const rows = allLooks().map((look) => {
    const row = el('div', 'look', '');
    row.setAttribute('role', 'listitem');
    const pick = el('button', 'lk', look.name);
    pick.type = 'button';
    picks.push([pick, look]);
    pick.title = `Stil „${look.name}“ anwenden`;
    pick.addEventListener('click', () => void apply(look));
    row.append(pick, rowButton('⬇︎', `Stil „${look.name}“ als Datei sichern`, () => toFile(look)));
    if (!look.builtIn) row.append(rowButton('✕', `Stil „${look.name}“ löschen`, () => remove(look)));
    return row;
  });
  $('looks').replaceChildren(...rows);
  mark();
}

/**
 * Shows the way back to the style before a look (named after it), or hides it.
 * @param {string} [name] the look just applied
 */
function showUndo(name) {
  const undo = /** @type {HTMLButtonElement} */ ($('lookUndo'));
  undo.hidden = !before;
  if (name) {
    undo.setAttribute('aria-label', `Stil „${name}“ rückgängig machen`);
    undo.title = `Den Stil von vor „${name}“ zurückholen`;
  }
}

/**
 * Makes the look the style: one write of the record and one repaint. A portrait video with the
 * bottom placement gets the portrait area, as when such a video is loaded.
 * @param {Look} look
 */
async function apply(look) {
  const next = applied(look, ST);
  if (next.font === 'benzin') await loadFonts();
  const was = structuredClone(ST);
  Object.assign(ST, next);
  const { w, h } = picSize();
  if (hasPicture() && h > w) portraitArea();
  before = was;
  made = JSON.stringify(ST);
  applyUI();
  saveST();
  paint();
  showUndo(look.name);
  say(`Stil „${look.name}“ angewendet.`, 'ok');
}

/** Takes the last look back: the style as it was before it, again one write and one repaint. */
function undoLook() {
  if (!before) return;
  Object.assign(ST, before);
  before = null;
  made = '';
  applyUI();
  saveST();
  paint();
  showUndo();
  $('lookSave').focus({ preventScroll: true });
  say('Der vorige Stil ist wieder da.');
}

/** @param {Look} look */
function toFile(look) {
  download(new Blob([lookFile(look)], { type: 'application/json' }), lookFileName(look));
  say(`Stil „${look.name}“ als Datei gesichert.`, 'ok');
}

/** @param {Look} look */
function remove(look) {
  mine = withoutLook(mine, look.name);
  keep();
  render();
  $('lookSave').focus({ preventScroll: true });
  say(`Stil „${look.name}“ gelöscht.`);
}

/**
 * Asks for the name of a new look in the page's own dialog; resolves with the name, or null
 * when the dialog is left without saving.
 * @returns {Promise<string|null>}
 */
function askName() {
  return new Promise((resolve) => {
    const overlay = el('div', 'cmodal', '');
    overlay.setAttribute('role', 'dialog');
    overlay.setAttribute('aria-modal', 'true');
    overlay.setAttribute('aria-labelledby', 'lookTitle');
    const box = el('form', 'cbox lookask', '');
    const title = el('h2', 'ch', 'Als Stil speichern');
    title.id = 'lookTitle';
    const label = el('label', 'lookname', 'Name des Stils');
    const field = document.createElement('input');
    field.type = 'text';
    field.maxLength = NAME_MAX;
    field.autocomplete = 'off';
    label.append(field);
    const note = el('div', 'hint', '');
    note.id = 'lookNote';
    note.setAttribute('aria-live', 'polite');
    field.setAttribute('aria-describedby', 'lookNote');
    const no = el('button', 'btn cno', 'Abbrechen');
    no.type = 'button';
    const yes = el('button', 'btn cyes', 'Speichern');
    yes.type = 'submit';
    const row = el('div', 'row', '');
    row.append(no, yes);
    box.append(title, label, note, row);
    overlay.append(box);

    const check = () => {
      const problem = nameProblem(field.value);
      const replaced = problem ? null : findLook(mine, field.value);
      // An empty field is the start, not a mistake: it only keeps the button off.
      note.textContent = field.value.trim() ? problem || (replaced ? `Ersetzt den gespeicherten Stil „${replaced.name}“.` : '') : '';
      yes.disabled = Boolean(problem);
      yes.textContent = replaced ? 'Ersetzen' : 'Speichern';
    };
    const answer = (/** @type {string|null} */ name) => {
      close();
      resolve(name);
    };
    field.addEventListener('input', check);
    box.addEventListener('submit', (e) => {
      e.preventDefault();
      if (!nameProblem(field.value)) answer(cleanName(field.value));
    });
    no.addEventListener('click', () => answer(null));
    overlay.addEventListener('click', (e) => { if (e.target === overlay) answer(null); });
    check();
    const close = showDialog(overlay, { first: field, onEscape: () => answer(null) });
  });
}

/** "Als Stil speichern …": the current style under a name the user gives. */
async function saveAs() {
  const name = await askName();
  if (!name) return;
  mine = withLook(mine, name, ST);
  before = null;
  showUndo();
  keep();
  render();
  say(`Stil „${name}“ gespeichert.`, 'ok');
}

/**
 * A look file chosen: its look joins the list (under a free name unless the same look is
 * there already) and is applied.
 */
async function fromFile() {
  const chooser = /** @type {HTMLInputElement} */ ($('lookFile'));
  const file = chooser.files?.[0];
  chooser.value = '';
  if (!file) return;
  const look = file.size <= FILE_MAX ? readLookFile(await file.text().catch(() => '')) : null;
  if (!look) {
    say(NOT_A_LOOK, 'err');
    return;
  }
  let known = allLooks().find((l) => l.name.toLowerCase() === look.name.toLowerCase() && sameLook(l, look));
  if (!known) {
    const name = freeName(mine, look.name);
    mine = withLook(mine, name, look.style);
    keep();
    render();
    known = findLook(mine, name) ?? look;
  }
  await apply(known);
}

/** Reads the stored looks and wires the list, its buttons and the file input. */
export function bindLooks() {
  mine = loadLooks();
  $('lookSave').addEventListener('click', () => void saveAs());
  $('lookUndo').addEventListener('click', undoLook);
  $('lookFile').addEventListener('change', () => void fromFile());
  chooserButton($('lookLoad'), /** @type {HTMLInputElement} */ ($('lookFile')));
  onStyleSaved(() => {
    if (before && JSON.stringify(ST) !== made) {
      before = null;
      showUndo();
    }
    mark();
  });
  render();
}
