// How recognised words become the work, whichever engine heard them: they are cut into
// cues, and when the script box holds the user's text, that text is laid on their timing
// and cut instead, all as one step of the recognition.
import { setShaper } from '../work.js';
import { cutWork } from './recut.js';
import { scriptOn } from './scriptBox.js';

/** @typedef {import('../work.js').TimedWord} TimedWord */

/**
 * The work recognised words make.
 * @param {readonly TimedWord[]} heard
 * @returns {Promise<import('../work.js').Shaped>}
 */
async function shapeHeard(heard) {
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
  return { work: { heard, words, ...cutWork(words, laid ? laid.speakers : []) }, match: laid ? laid.match : null };
}

/** Recognition runs hand their words to the cut from now on. */
export function bindHeard() {
  setShaper(shapeHeard);
}
