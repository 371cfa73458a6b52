// "Nach dem Erstellen Hinweise beheben": every cut (a recognition, the script laid on, a
// switch that cuts again) is followed by the fixes of "Alle Hinweise beheben", as a step of
// their own. One undo then shows the cut as it came, before the fixes, which a user who
// doubts a fix wants to see; the next undo goes back before the cut. The fixes count as
// part of the draft, not as hand corrections, so a later cut asks nothing for them.
import { $ } from '../dom.js';
import { getState, change } from '../work.js';
import { guarded, pageStore } from '../store/local.js';
import { fixesOf } from './ruleFlags.js';

/** Storage key of the check box; "1" when it is on. */
export const FIX_AFTER_CUT_KEY = 'vexlo-subtitle-fix-after-cut';
/** The label of the step the fixes make. */
export const FIXED_AFTER_CUT = 'Hinweise nach dem Erstellen behoben';

const box = () => /** @type {HTMLInputElement} */ ($('fixAfterCut'));

/**
 * The cues of a cut with the fixes run once on them, or null when the check box is off or
 * the fixes change nothing.
 * @param {readonly import('../work.js').Cue[]} cues
 * @param {readonly import('../work.js').TimedWord[]|null} words the words they were cut from
 */
export function fixedCut(cues, words) {
  if (!box().checked) return null;
  const res = fixesOf(cues, words);
  return res.changed ? res.cues : null;
}

/** Right after a cut was made a step: its fixes, as the next one. */
export function fixLatestCut() {
  const { cues, words } = getState();
  const fixed = fixedCut(cues, words);
  if (fixed) change(FIXED_AFTER_CUT, () => ({ cues: fixed }));
}

/** Restores the check box and keeps every change of it. */
export function bindAutoFix() {
  const store = guarded(pageStore);
  box().checked = store.get(FIX_AFTER_CUT_KEY) === '1';
  box().addEventListener('change', () => store.set(FIX_AFTER_CUT_KEY, box().checked ? '1' : '0'));
}
