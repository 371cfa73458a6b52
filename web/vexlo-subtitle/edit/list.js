// The editable cue list: one row per subtitle with its times, its text and a delete button.
import { S } from '../state.js';
import { $ } from '../dom.js';
import { say } from '../frame/status.js';
import { fmtC } from '../frame/time.js';
import { paint } from '../look/paint.js';
import { vid } from '../look/stage.js';
import { cueForPlayhead, insertSorted } from './listMath.js';

const EMPTY_NOTE = 'Nach „Untertitel erstellen“ stehen hier alle Texte. Du kannst jeden Text anklicken und korrigieren.';
/** Seeks land just inside a cue, so the preview shows it rather than its predecessor. */
const INTO_CUE = 0.01;

/** Index of the row that was marked last; -1 for none and after every rebuild. */
let lastMarked = -1;

/** @param {{s:number}} cue */
function seekTo(cue) {
  vid().currentTime = cue.s + INTO_CUE;
}

/**
 * One row, bound to its cue object: text edits go straight into the cue.
 * @param {{s:number,e:number,t:string}} cue @param {number} i
 */
function cueRow(cue, i) {
  const row = document.createElement('div');
  row.className = 'cue';
  row.dataset.i = String(i);

  const time = document.createElement('button');
  time.type = 'button';
  time.className = 'ct';
  time.title = 'Hierhin springen';
  time.textContent = `${fmtC(cue.s)} – ${fmtC(cue.e)}`;
  time.addEventListener('click', () => seekTo(cue));

  const text = document.createElement('input');
  text.type = 'text';
  text.className = 'tx';
  text.value = cue.t;
  text.setAttribute('aria-label', `Untertitel ${i + 1}`);
  text.addEventListener('focus', () => { if (vid().paused) seekTo(cue); });
  text.addEventListener('input', () => {
    cue.t = text.value;
    S.edited = true;
    paint();
  });

  const del = document.createElement('button');
  del.type = 'button';
  del.className = 'cx';
  del.textContent = '×';
  del.title = 'Löschen';
  del.setAttribute('aria-label', 'Untertitel löschen');
  del.addEventListener('click', () => {
    const at = S.cues.indexOf(cue);
    if (at >= 0) S.cues.splice(at, 1);
    S.edited = true;
    renderCues();
    paint();
  });

  row.append(time, text, del);
  return row;
}

/** Rebuilds the list from the cues and updates the export buttons. Safe to call any time. */
export function renderCues() {
  const box = $('cues');
  if (!box) return;
  box.replaceChildren();
  lastMarked = -1;
  const count = $('ccount');
  if (count) count.textContent = S.cues.length ? `· ${S.cues.length}` : '';
  if (!S.cues.length) {
    const note = document.createElement('div');
    note.className = 'empty';
    note.textContent = EMPTY_NOTE;
    box.append(note);
  } else {
    S.cues.forEach((cue, i) => box.append(cueRow(cue, i)));
  }
  updateBtns();
}

/**
 * Marks the row of the cue under the playhead; during playback scrolls it to a third of the
 * list's height, unless the user is typing in any input field.
 * @param {{s:number,e:number,t:string}|null|undefined} cue
 */
export function markActive(cue) {
  const box = $('cues');
  if (!box) return;
  const i = cue ? S.cues.indexOf(cue) : -1;
  if (i === lastMarked) return;
  lastMarked = i;
  for (const row of box.children) row.classList.toggle('act', row.getAttribute('data-i') === String(i));
  if (i < 0) return;
  const v = vid();
  if (!v || v.paused || v.ended) return;
  if (document.activeElement?.tagName === 'INPUT') return;
  const row = box.children[i];
  if (!row) return;
  const top = row.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
  box.scrollTop = top - box.clientHeight / 3;
}

/** Enables the SRT and video export when a video and at least one cue exist. Safe to call any time. */
export function updateBtns() {
  const ready = !!S.file && S.cues.length > 0;
  const srt = $('srt');
  const exp = $('exp');
  if (srt) srt.disabled = !ready;
  if (exp) exp.disabled = !ready || S.busy;
}

/** Adds a subtitle at the playhead unless one stands there, and opens its text for typing. */
function addAtPlayhead() {
  const v = vid();
  const cue = cueForPlayhead(S.cues, v.currentTime || 0, v.duration);
  if (!cue) {
    say('An dieser Stelle steht schon ein Untertitel.', 'err');
    return;
  }
  S.cues = insertSorted(S.cues, cue);
  S.edited = true;
  renderCues();
  paint();
  const field = /** @type {HTMLInputElement|null} */ ($('cues').children[S.cues.indexOf(cue)]?.querySelector('input'));
  if (field) {
    field.focus();
    field.select();
  }
}

/** Binds the add button. */
export function bindList() {
  $('addCue').addEventListener('click', addAtPlayhead);
}
