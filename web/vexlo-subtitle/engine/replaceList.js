// The replace list: pairs of a wrong and a right spelling, applied as whole words in the
// letter case written, to subtitle texts and to the word timeline. On the timeline a pair
// may span words ("Muster Kunde" → "Musterkunde"): the words it covers become one, from the
// first one's start to the last one's end, so the cues cut from them still read as their
// words and keep their times. Pure.
import { escapeRegex, WORD_CHAR } from './find.js';

/** @typedef {import('./cues.js').TimedWord} TimedWord */
/** @typedef {{from: string, to: string}} Pair */
/** @typedef {{re: RegExp, to: Map<string, string>}} Replacer */


/**
 * The pairs of a stored list: records with a text on each side (either may still be empty,
 * as the user is typing them); anything else is dropped.
 * @param {unknown} stored
 * @returns {Pair[]}
 */
export function readPairs(stored) {
  if (!Array.isArray(stored)) return [];
  return stored
    .filter((p) => p && typeof p === 'object' && typeof p.from === 'string' && typeof p.to === 'string')
    .map((p) => ({ from: p.from, to: p.to }));
}

/**
 * The pairs that take effect: both sides written (a wrong spelling alone does nothing, so a
 * half-typed pair never deletes words); the first pair of a wrong spelling wins.
 * @param {readonly Pair[]} pairs
 * @returns {Replacer|null} null when no pair takes effect
 */
export function replacer(pairs) {
  /** @type {Map<string, string>} */
  const to = new Map();
  for (const p of pairs) {
    const from = p.from.trim();
    const right = p.to.trim();
    if (from && right && !to.has(from)) to.set(from, right);
  }
  if (!to.size) return null;
  // Longest first: "Vexlo Subtitle" wins over "Vexlo" where both match.
  const alternatives = [...to.keys()].sort((a, b) => b.length - a.length).map(escapeRegex);
  return { re: new RegExp(`(?<!${WORD_CHAR})(?:${alternatives.join('|')})(?!${WORD_CHAR})`, 'gu'), to };
}

/**
 * Every place of a wrong spelling in a text, with its right one.
 * @param {string} text @param {Replacer} r
 * @returns {{at: number, end: number, put: string}[]}
 */
function places(text, r) {
  return [...text.matchAll(r.re)].map((m) => ({
    at: /** @type {number} */ (m.index),
    end: /** @type {number} */ (m.index) + m[0].length,
    put: /** @type {string} */ (r.to.get(m[0])),
  }));
}

/**
 * @param {string} text @param {{at:number, end:number, put:string}[]} found in order
 * @param {number} [base] where `text` begins in the text the places were found in
 */
function rewrite(text, found, base = 0) {
  let out = '';
  let from = 0;
  for (const p of found) {
    out += text.slice(from, p.at - base) + p.put;
    from = p.end - base;
  }
  return out + text.slice(from);
}

/**
 * A text with the list applied.
 * @param {string} text @param {Replacer|null} r
 * @returns {{text: string, count: number}}
 */
export function replaceText(text, r) {
  const found = r ? places(text, r) : [];
  return found.length ? { text: rewrite(text, found), count: found.length } : { text, count: 0 };
}

/**
 * A word timeline with the list applied across its words (read as joined by blanks, as
 * cues join them). The words a place covers become one word; untouched words stay the same
 * objects, and without a place the list itself is returned.
 * @param {readonly TimedWord[]} words @param {Replacer|null} r
 * @returns {{words: readonly TimedWord[], count: number}}
 */
export function replaceWords(words, r) {
  if (!r || !words.length) return { words, count: 0 };
  /** @type {number[]} where each word begins in the joined text */
  const starts = [];
  let at = 0;
  for (const w of words) {
    starts.push(at);
    at += w.w.length + 1;
  }
  const text = words.map((w) => w.w).join(' ');
  const found = places(text, r);
  if (!found.length) return { words, count: 0 };
  /** The word that holds a character of the joined text (a blank belongs to the word before it). */
  const wordAt = (/** @type {number} */ pos) => {
    let lo = 0;
    let hi = words.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= pos) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  /** @type {TimedWord[]} */
  const out = [];
  let next = 0; // the first word not yet in `out`
  let k = 0;
  while (k < found.length) {
    const first = wordAt(found[k].at);
    let last = wordAt(found[k].end - 1);
    const group = [found[k++]];
    // places that reach into the same words are rewritten together
    while (k < found.length && wordAt(found[k].at) <= last) {
      last = Math.max(last, wordAt(found[k].end - 1));
      group.push(found[k++]);
    }
    out.push(...words.slice(next, first));
    const base = starts[first];
    const joined = text.slice(base, starts[last] + words[last].w.length);
    const w = rewrite(joined, group, base).trim();
    if (w) {
      /** @type {TimedWord} */
      const word = { w, s: words[first].s, e: words[last].e };
      if (words[last].br) word.br = true;
      // the words rewritten into one were said by whoever began them
      if (words[first].sp) word.sp = words[first].sp;
      out.push(word);
    }
    next = last + 1;
  }
  out.push(...words.slice(next));
  return { words: out, count: found.length };
}
