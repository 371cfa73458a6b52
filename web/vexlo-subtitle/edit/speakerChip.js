// The speaker chip of a list row: who speaks the subtitle, in the speaker's colour. Choosing
// another speaker, nobody or "Neuer Sprecher" gives the subtitle to them as one step; without
// recognised speakers this is how speakers are set by hand.
import { getState, change } from '../work.js';
import { cueSpeakers, givenTo, newSpeaker, nameOf } from '../engine/speakers.js';

const NOBODY = '';
const NEW = '+';
const SHARED = '*';

/**
 * Gives cue i to the chosen speaker, nobody or a new speaker.
 * @param {number} i @param {string} choice
 */
function choose(i, choice) {
  if (i < 0 || choice === SHARED) return;
  if (choice === NEW) {
    change('Neuer Sprecher', (w) => {
      const made = newSpeaker(w.speakers);
      return { speakers: [...w.speakers, made], cues: w.cues.map((c, k) => (k === i ? givenTo(c, made.id) : c)), edited: true };
    });
    return;
  }
  const id = choice === NOBODY ? null : choice;
  change(id === null ? 'Sprecher entfernt' : 'Sprecher gewählt', (w) => {
    const cue = w.cues[i];
    if (!cue) return null;
    const had = cueSpeakers(cue);
    if (had.length === (id === null ? 0 : 1) && (id === null || had[0] === id)) return null;
    return { cues: w.cues.map((c, k) => (k === i ? givenTo(c, id) : c)), edited: true };
  });
}

/**
 * A row's chip; it acts on the cue its row shows when it is used.
 * @param {() => number} indexOf where the row's cue stands in the work now, -1 for none
 * @returns {HTMLSelectElement}
 */
export function speakerChip(indexOf) {
  const chip = document.createElement('select');
  chip.className = 'spchip';
  chip.title = 'Sprecher';
  chip.addEventListener('change', () => choose(indexOf(), chip.value));
  return chip;
}

/**
 * Sets an option of the chip to a value and text, making it when it is missing.
 * @param {HTMLSelectElement} chip @param {number} k @param {string} value @param {string} text
 */
function option(chip, k, value, text) {
  let o = chip.options[k];
  if (!o) {
    o = document.createElement('option');
    chip.append(o);
  }
  if (o.value !== value) o.value = value;
  if (o.textContent !== text) o.textContent = text;
}

/**
 * Shows the cue's speaker on its row's chip: the speakers of the work to choose from, and for
 * a subtitle several speakers share, their names together.
 * @param {HTMLElement} row @param {import('../work.js').Cue} cue
 */
export function showChip(row, cue) {
  const chip = /** @type {HTMLSelectElement|null} */ (row.querySelector('.spchip'));
  if (!chip) return;
  const { speakers } = getState();
  const ids = cueSpeakers(cue);
  let k = 0;
  option(chip, k++, NOBODY, '–');
  for (const s of speakers) option(chip, k++, s.id, nameOf(speakers, s.id) ?? s.id);
  if (ids.length > 1) option(chip, k++, SHARED, ids.map((id) => nameOf(speakers, id) ?? id).join(' + '));
  option(chip, k++, NEW, 'Neuer Sprecher');
  while (chip.options.length > k) chip.options[k].remove();
  const value = ids.length > 1 ? SHARED : ids[0] ?? NOBODY;
  if (chip.value !== value) chip.value = value;
  const colour = ids.length ? speakers.find((s) => s.id === ids[0])?.color : undefined;
  if (colour) chip.style.setProperty('--spk', colour);
  else chip.style.removeProperty('--spk');
  chip.classList.toggle('none', !ids.length);
}
