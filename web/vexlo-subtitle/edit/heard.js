// How recognised words become the work, whichever engine heard them: the replace list
// corrects them, they are cut into cues, and when the script box holds the user's text,
// that text is laid on their timing and cut instead, all as one step of the recognition;
// with "Nach dem Erstellen Hinweise beheben" on, the fixes follow as the next step.
import { setShaper } from '../work.js';
import { replaceWords } from '../engine/replaceList.js';
import { cutWork } from './recut.js';
import { scriptOn } from './scriptBox.js';
import { replacement } from './replaceList.js';
import { fixedCut, FIXED_AFTER_CUT } from './autoFix.js';
import { hintCount } from './ruleFlags.js';

/** @typedef {import('../work.js').TimedWord} TimedWord */

/**
 * The work recognised words make.
 * @param {readonly TimedWord[]} recognised
 * @returns {Promise<import('../work.js').Shaped>}
 */
async function shapeHeard(recognised) {
  const { words: heard, count: replaced } = replaceWords(recognised, replacement());
  /** @type {Awaited<ReturnType<typeof scriptOn>>} */
  let laid = null;
  try {
    laid = await scriptOn(heard);
  } catch (e) {
    // A script too large for memory must not cost the words a paid run brought: they are
    // cut as heard, and laying the script on by hand says why it does not fit.
    console.error('Skript:', e);
  }
  const words = laid ? laid.words : heard;
  // A new recognition starts the speakers afresh: "Sprecher 1", "Sprecher 2" … as first heard.
  const cut = cutWork(words, laid ? laid.speakers : []);
  const fixed = fixedCut(cut.cues, words);
  return {
    work: { heard, words, ...cut },
    match: laid ? laid.match : null,
    replaced,
    hints: hintCount(fixed ?? cut.cues),
    fixes: fixed && { label: FIXED_AFTER_CUT, work: { cues: fixed } },
  };
}

/** Recognition runs hand their words to the cut from now on. */
export function bindHeard() {
  setShaper(shapeHeard);
}
