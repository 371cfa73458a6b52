// Timing by hand: a row's start and end typed into two fields, or set to the playhead with
// "[" and "]". Every change passes the same checks and is one step; a refusal says why in
// the status line and keeps the old times.
import { S } from '../state.js';
import { getState, change } from '../work.js';
import { say } from '../frame/status.js';
import { fmtC } from '../frame/time.js';
import { vid, playhead, videoLength } from '../player.js';
import { parseTime, timingFault, retime, keyedCue, roundTime } from '../engine/timing.js';

/**
 * What the user reads when times are refused.
 * @param {import('../engine/timing.js').TimingFault} fault
 * @returns {string}
 */
function refusal(fault) {
  switch (fault.kind) {
    case 'unreadable': return 'Diese Zeit ist nicht lesbar. Bitte als m:ss.s oder in Sekunden eingeben, z. B. 1:05.4 oder 65,4.';
    case 'negative': return 'Der Anfang kann nicht vor dem Anfang des Videos liegen.';
    case 'order': return 'Der Anfang muss vor dem Ende liegen.';
    case 'short': return 'Ein Untertitel muss mindestens 0,1 s lang sein.';
    case 'late': return `Das Ende kann nicht nach dem Ende des Videos (${fmtC(fault.duration)}) liegen.`;
    case 'overlap': return `Die Zeiten überschneiden sich mit dem Untertitel ${fmtC(fault.other.s)} – ${fmtC(fault.other.e)}.`;
  }
}

/**
 * Gives cue i the times s to e as one step, or says why not.
 * @param {number} i @param {number|null} s @param {number|null} e
 * @returns {boolean} whether the times stand now
 */
function setTimes(i, s, e) {
  const { cues } = getState();
  const cue = cues[i];
  if (!cue) return false;
  const fault = timingFault(cues, i, s, e, videoLength());
  if (fault) {
    say(refusal(fault), 'err');
    return false;
  }
  if (s !== cue.s || e !== cue.e) {
    change('Zeiten geändert', (w) => ({ cues: retime(w.cues, i, /** @type {number} */ (s), /** @type {number} */ (e)), edited: true }));
  }
  say('');
  return true;
}

/**
 * A field for one time, filled in the cue time form. Left as it was, it keeps the exact
 * time (the form shows tenths only).
 * @param {number} sec @param {string} label
 */
function timeField(sec, label) {
  const field = document.createElement('input');
  field.type = 'text';
  field.className = 'tm';
  field.value = fmtC(sec);
  field.defaultValue = field.value;
  field.setAttribute('aria-label', label);
  field.autocomplete = 'off';
  return { field, read: () => (field.value === field.defaultValue ? sec : parseTime(field.value)) };
}

/**
 * Turns a row's times into two fields, start and end. Enter or leaving both fields commits,
 * Escape cancels; a refused Enter leaves the fields open for a correction.
 * @param {HTMLElement} when the row's box of times, holding the time button
 * @param {() => number} index where the row's cue stands in the work now (-1: gone)
 */
export function editTimes(when, index) {
  const cue = getState().cues[index()];
  if (!cue || when.querySelector('.tf')) return;
  const start = timeField(cue.s, 'Anfang');
  const end = timeField(cue.e, 'Ende');
  const box = document.createElement('span');
  box.className = 'tf';
  box.append(start.field, ' – ', end.field);
  const time = /** @type {HTMLElement} */ (when.querySelector('.ct'));
  time.hidden = true;
  time.after(box);
  let open = true;
  const close = () => {
    open = false;
    box.remove();
    time.hidden = false;
  };
  const commit = () => {
    const i = index();
    return i < 0 || setTimes(i, start.read(), end.read());
  };
  box.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
      time.focus();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (commit()) close();
    }
  });
  box.addEventListener('focusout', (e) => {
    if (!open || box.contains(/** @type {Node|null} */ (e.relatedTarget))) return;
    commit();
    close();
  });
  start.field.focus();
  start.field.select();
}

/**
 * "[" sets the start of the cue at the playhead to it, "]" its end, while the video plays
 * or nothing else has the keyboard.
 * @param {KeyboardEvent} e
 */
function onKey(e) {
  if (e.key !== '[' && e.key !== ']') return;
  // AltGr, which types the brackets on many keyboards, may report itself as Ctrl.
  if (e.metaKey || (e.ctrlKey && !e.getModifierState('AltGraph'))) return;
  const v = vid();
  const focus = document.activeElement;
  const typing = focus instanceof HTMLInputElement || focus instanceof HTMLTextAreaElement || focus instanceof HTMLSelectElement;
  const free = !focus || focus === document.body || focus === v;
  if (!S.file || S.busy || typing || (v.paused && !free)) return;
  e.preventDefault();
  const t = roundTime(playhead());
  const { cues } = getState();
  const edge = e.key === '[' ? 'start' : 'end';
  const i = keyedCue(cues, t, edge);
  if (i < 0) {
    say('Hier ist kein Untertitel, dessen Zeit sich setzen lässt.', 'err');
    return;
  }
  setTimes(i, edge === 'start' ? t : cues[i].s, edge === 'end' ? t : cues[i].e);
}

/** Wires the "[" and "]" keys. */
export function bindTimeKeys() {
  document.addEventListener('keydown', onKey);
}
