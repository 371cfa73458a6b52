// Splitting one subtitle into two and joining two into one. Pure: the lists given are left
// alone, and every time set here goes through the one rounding of cue times.
import { MIN_CUE, roundTime } from './timing.js';
import { charCount } from './text.js';
import { splitTurns, joinTurns } from './speakers.js';

/** @typedef {import('./cues.js').Cue} Cue */
/** @typedef {import('./cues.js').TimedWord} TimedWord */

/** Cue times are kept to milliseconds; a word may start up to half of one before its cue. */
const ROUNDING = 0.0005;
const BLANKS = /\s+/;

/** @param {string} text */
const pieces = (text) => text.split(BLANKS).filter(Boolean);

/**
 * The recognised times of the words a cue shows, or null where the timeline does not
 * support them: the timeline words that start inside the cue must give as many words as
 * the text shows, so a typo corrected by hand keeps its word's time but a word added or
 * removed by hand does not borrow another's.
 * @param {Cue} cue @param {readonly TimedWord[]|null} words
 * @returns {{s:number, e:number}[]|null}
 */
function heardTimes(cue, words) {
  const own = (words ?? []).filter((w) => w.s >= cue.s - ROUNDING && w.s < cue.e);
  const times = own.flatMap((w) => pieces(w.w).map(() => ({ s: w.s, e: w.e })));
  return times.length > 0 && times.length === pieces(cue.t).length ? times : null;
}

/**
 * Where the cut between the two parts lies. With the words' times: at the start of the
 * first word of the second part, or, for a cut inside a word, that far into the word by
 * characters. Otherwise the span divides in proportion to the parts' characters.
 * @param {Cue} cue @param {string} head @param {string} tail the two parts, trimmed
 * @param {boolean} inWord whether the cut lies inside a word
 * @param {readonly TimedWord[]|null} words
 */
function cutTime(cue, head, tail, inWord, words) {
  const times = heardTimes(cue, words);
  const headWords = pieces(head);
  if (times) {
    if (!inWord) return times[headWords.length].s;
    const word = times[headWords.length - 1];
    const before = headWords[headWords.length - 1];
    const after = pieces(tail)[0];
    return word.s + ((word.e - word.s) * charCount(before)) / (charCount(before) + charCount(after));
  }
  const a = charCount(head);
  return cue.s + ((cue.e - cue.s) * a) / (a + charCount(tail));
}

/**
 * The cue split at character index `at` of its text into two cues, or null when one part
 * would have no text or the cue is too short to give each part the shortest length a hand
 * may make. The cut is moved as far as needed to give each part that length. Each part keeps
 * the speakers whose text it holds.
 * @param {Cue} cue
 * @param {number} at index into cue.t (a text field's caret)
 * @param {readonly TimedWord[]|null} words the timeline the cues were cut from
 * @returns {[Cue, Cue]|null}
 */
export function splitCue(cue, at, words) {
  const head = cue.t.slice(0, at).trim();
  const tail = cue.t.slice(at).trim();
  const parts = splitTurns(cue, at);
  if (!head || !tail || !parts) return null;
  const inWord = !BLANKS.test(cue.t[at - 1] ?? ' ') && !BLANKS.test(cue.t[at] ?? ' ');
  const lo = roundTime(cue.s + MIN_CUE);
  const hi = roundTime(cue.e - MIN_CUE);
  if (lo > hi) return null;
  const cut = Math.min(hi, Math.max(lo, roundTime(cutTime(cue, head, tail, inWord, words))));
  return [{ s: cue.s, e: cut, ...parts[0] }, { s: cut, e: cue.e, ...parts[1] }];
}

/**
 * Where in its text a cue splits at time t: the start of the word whose cut lies nearest
 * to t, the cut being where a split there would put it (the word's recognised start, or
 * the span in proportion to characters).
 * @param {Cue} cue @param {number} t seconds
 * @param {readonly TimedWord[]|null} words
 * @returns {number} an index into cue.t, or -1 when the text has a single word
 */
export function splitIndexAt(cue, t, words) {
  let best = -1;
  let bestGap = Infinity;
  for (const m of cue.t.matchAll(/\S+/g)) {
    const at = m.index ?? 0;
    const head = cue.t.slice(0, at).trim();
    if (!head) continue;
    const gap = Math.abs(cutTime(cue, head, cue.t.slice(at).trim(), false, words) - t);
    if (gap < bestGap) {
      best = at;
      bestGap = gap;
    }
  }
  return best;
}

/**
 * One cue made of two: the texts joined with one space, the span covering both. Two
 * speakers' texts are joined in the dash convention, each part led by "- ".
 * @param {Cue} a the earlier cue @param {Cue} b the later one
 * @returns {Cue}
 */
export function mergeCues(a, b) {
  return { s: Math.min(a.s, b.s), e: Math.max(a.e, b.e), ...joinTurns(a, b) };
}

/**
 * The list with cue i split at `at`, or null when it cannot be split there.
 * @param {readonly Cue[]} cues @param {number} i @param {number} at
 * @param {readonly TimedWord[]|null} words
 * @returns {Cue[]|null}
 */
export function splitInList(cues, i, at, words) {
  const parts = cues[i] ? splitCue(cues[i], at, words) : null;
  return parts ? [...cues.slice(0, i), ...parts, ...cues.slice(i + 1)] : null;
}

/**
 * The list with cue i joined to the next one, or null when no cue follows it.
 * @param {readonly Cue[]} cues @param {number} i
 * @returns {Cue[]|null}
 */
export function mergeInList(cues, i) {
  if (!cues[i] || !cues[i + 1]) return null;
  return [...cues.slice(0, i), mergeCues(cues[i], cues[i + 1]), ...cues.slice(i + 2)];
}
