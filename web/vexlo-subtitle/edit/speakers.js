// The section "Sprecher": one row per speaker of the work with its colour, its name and how
// many subtitles it speaks in. Renaming and recolouring are each one step (all the typing in
// one field, all the moves in one colour choice), and every subtitle of the speaker follows.
import { $ } from '../dom.js';
import { getState, change, subscribe } from '../work.js';
import { perFrame } from '../frame/perFrame.js';
import { cueCounts, defaultName } from '../engine/speakers.js';

const NONE_YET = 'Noch keine Sprecher. Links „Sprecher erkennen“ einschalten, oder in der Liste bei einem Untertitel '
  + '„Neuer Sprecher“ wählen.';

/** Counts focus entries into the fields: changes during one entry are one undo step. */
let entries = 0;

/**
 * Sets one speaker's field as one step per entry into the field.
 * @param {string} id @param {'name'|'color'} field @param {string} value @param {string} entry
 */
function setField(id, field, value, entry) {
  const label = field === 'name' ? 'Sprecher umbenannt' : 'Sprecherfarbe geändert';
  change(label, (w) => {
    const k = w.speakers.findIndex((s) => s.id === id);
    if (k < 0 || w.speakers[k][field] === value) return null;
    return { speakers: w.speakers.map((s, j) => (j === k ? { ...s, [field]: value } : s)) };
  }, `speaker ${field} ${entry}`);
}

/**
 * An input of a speaker's row whose every input event goes into the work.
 * @param {string} id @param {'name'|'color'} field @param {string} type
 * @param {(value: string) => string} value what the field's text stands for
 */
function fieldOf(id, field, type, value) {
  const input = document.createElement('input');
  input.type = type;
  input.className = field === 'name' ? 'spn' : 'spc';
  if (type === 'text') input.autocomplete = 'off';
  const next = () => String(++entries);
  let entry = next();
  input.addEventListener('focus', () => { entry = next(); });
  input.addEventListener('input', () => setField(id, field, value(input.value), entry));
  // A choice ended (a colour taken, a name entered): the next one is another step.
  input.addEventListener('change', () => { entry = next(); });
  return input;
}

/** @param {string} id */
function speakerRow(id) {
  const row = document.createElement('div');
  row.className = 'spkr';
  row.dataset.id = id;
  const count = document.createElement('span');
  count.className = 'spx';
  row.append(fieldOf(id, 'color', 'color', (v) => v.toUpperCase()), fieldOf(id, 'name', 'text', (v) => v), count);
  return row;
}

/**
 * Writes a field's value only when it differs, so a field being typed in keeps its caret.
 * @param {HTMLInputElement} input @param {string} value
 */
function showValue(input, value) {
  if (input.value.toUpperCase() !== value.toUpperCase()) input.value = value;
}

/** Brings the rows in line with the speakers of the work. */
function showSpeakers() {
  const box = $('spkList');
  const { speakers, cues } = getState();
  if (!speakers.length) {
    if (!box.querySelector('.hint')) {
      const note = document.createElement('div');
      note.className = 'hint';
      note.textContent = NONE_YET;
      box.replaceChildren(note);
    }
    return;
  }
  /** @type {Map<string, HTMLElement>} */
  const rows = new Map();
  for (const row of box.querySelectorAll('.spkr')) {
    if (row instanceof HTMLElement && row.dataset.id) rows.set(row.dataset.id, row);
  }
  const counts = cueCounts(cues);
  const wanted = speakers.map((s, k) => {
    const row = rows.get(s.id) ?? speakerRow(s.id);
    const [colour, name] = /** @type {HTMLInputElement[]} */ ([...row.querySelectorAll('input')]);
    colour.setAttribute('aria-label', `Farbe von ${defaultName(k + 1)}`);
    name.setAttribute('aria-label', `Name von ${defaultName(k + 1)}`);
    name.placeholder = defaultName(k + 1);
    showValue(colour, s.color);
    showValue(name, s.name);
    const n = counts.get(s.id) ?? 0;
    /** @type {HTMLElement} */ (row.querySelector('.spx')).textContent = `${n} Untertitel`;
    return row;
  });
  if (wanted.length !== box.children.length || wanted.some((row, k) => box.children[k] !== row)) box.replaceChildren(...wanted);
}

/** Lets the section follow the work, once per frame. */
export function bindSpeakers() {
  const redraw = perFrame(showSpeakers);
  subscribe(() => redraw());
  showSpeakers();
}
