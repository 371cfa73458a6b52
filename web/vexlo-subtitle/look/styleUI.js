// The style controls of the left column: each change goes into the style record at
// once, is stored and repainted; there is no apply step.
import { $ } from '../dom.js';
import { say } from '../frame/status.js';
import { segSet } from '../frame/seg.js';
import { chooserButton } from '../frame/drop.js';
import { linesHint } from '../engine/cues.js';
import { ST, saveST, loadFonts, presetArea, fontName, allowedLines } from './style.js';
import { paint } from './paint.js';
import { placeArea } from './view.js';
import { PICKERS } from './picker.js';

/** @typedef {'size'|'shadow'|'olw'|'bxa'} SliderKey */

/** Sliders and their value labels. @type {Array<[SliderKey, string]>} */
const SLIDERS = [['size', 'vsize'], ['shadow', 'vshadow'], ['olw', 'volw'], ['bxa', 'vbxa']];
/** Switches whose value is stored as it is. @type {Array<'weight'|'bg'|'bxMode'|'align'|'hl'>} */
const SWITCHES = ['weight', 'bg', 'bxMode', 'align', 'hl'];
/** Checkboxes whose state is stored as it is: capitals, speakers in their colours, their names. @type {Array<'upper'|'spColors'|'spNames'>} */
const CHECKS = ['upper', 'spColors', 'spNames'];
/** Sub-panel of each background mode that has options. */
const BG_PANELS = { shadow: 'optShadow', outline: 'optOutline', box: 'optBox' };

const BAD_FONT = 'Diese Schrift-Datei kann nicht geladen werden. Bitte .ttf oder .otf nehmen.';

/** The face loaded from the user's file, replaced by the next one. @type {FontFace|null} */
let customFace = null;

/** @param {string} id */
const input = (id) => /** @type {HTMLInputElement} */ ($(id));

function saveAndPaint() {
  saveST();
  paint();
}

/** Shows the options of the current background mode only. */
export function showBgOpts() {
  for (const [mode, id] of Object.entries(BG_PANELS)) $(id).hidden = ST.bg !== mode;
}

/** What each way of showing the spoken word does, said under its switch. @type {Record<string, string>} */
const HL_HINTS = {
  off: 'Alle Wörter stehen gleich da.',
  color: 'Das gerade gesprochene Wort leuchtet in der Vorschau und im exportierten Video in dieser Farbe.',
  box: 'Das gerade gesprochene Wort steht auf einem Kasten in dieser Farbe, die Schrift darauf bleibt lesbar.',
  grow: 'Das gerade gesprochene Wort wird größer, die anderen Wörter bleiben stehen.',
  word: 'Die Wörter erscheinen, während sie gesprochen werden; keins rückt dabei.',
};

/** Shows the active word's colour where the mode uses it, and what the mode does. */
function showHlOpts() {
  $('optHl').hidden = ST.hl !== 'color' && ST.hl !== 'box';
  $('hlHint').textContent = HL_HINTS[ST.hl] ?? '';
}

/** Pushes the whole record into every control, picker and the area frame. */
export function applyUI() {
  input('font').value = ST.font;
  for (const id of SWITCHES) segSet(id, ST[id]);
  for (const [id, label] of SLIDERS) {
    input(id).value = String(ST[id]);
    $(label).textContent = `${ST[id]} %`;
  }
  for (const id of CHECKS) input(id).checked = ST[id];
  segSet('place', ST.place);
  segSet('lines', String(allowedLines(ST)));
  $('nHint').textContent = linesHint(allowedLines(ST));
  for (const picker of PICKERS) picker.sync();
  showBgOpts();
  showHlOpts();
  placeArea();
}

async function onFont() {
  const key = input('font').value;
  ST.font = key;
  if (key === 'benzin') await loadFonts();
  saveAndPaint();
}

async function onFontFile() {
  const chooser = input('fontFile');
  const file = chooser.files?.[0];
  if (!file) return;
  try {
    const face = new FontFace('VexloCustom', await file.arrayBuffer());
    await face.load();
    // Only the newest file may answer to the family name.
    if (customFace) document.fonts.delete(customFace);
    document.fonts.add(face);
    customFace = face;
    const name = fontName(file.name);
    const option = $('customOpt');
    option.textContent = name;
    option.hidden = false;
    ST.font = 'custom';
    input('font').value = 'custom';
    paint();
    say(`Schrift „${name}“ geladen.`, 'ok');
  } catch {
    say(BAD_FONT, 'err');
  } finally {
    chooser.value = '';
  }
}

/** @param {SliderKey} id @param {string} label */
function bindSlider(id, label) {
  const slider = input(id);
  slider.addEventListener('input', () => {
    ST[id] = Number(slider.value);
    $(label).textContent = `${ST[id]} %`;
    saveAndPaint();
  });
}

function resetSize() {
  ST.size = 100;
  applyUI();
  saveAndPaint();
}

/** @param {Event} e "change" of the placement switch */
function onPlace(e) {
  const p = /** @type {CustomEvent} */ (e).detail;
  ST.place = p;
  ST.box = presetArea(ST.box, p);
  placeArea();
  saveAndPaint();
}

/** Wires every style control (the lines switch is wired with the re-cut switches). */
export function bindStyle() {
  input('font').addEventListener('change', onFont);
  input('fontFile').addEventListener('change', onFontFile);
  chooserButton($('fontBtn'), input('fontFile'));
  for (const id of SWITCHES) {
    $(id).addEventListener('change', (e) => {
      ST[id] = /** @type {CustomEvent} */ (e).detail;
      if (id === 'bg') showBgOpts();
      if (id === 'hl') showHlOpts();
      saveAndPaint();
    });
  }
  for (const [id, label] of SLIDERS) bindSlider(id, label);
  input('size').addEventListener('dblclick', resetSize);
  for (const id of CHECKS) {
    input(id).addEventListener('change', () => {
      ST[id] = input(id).checked;
      saveAndPaint();
    });
  }
  $('place').addEventListener('change', onPlace);
}
