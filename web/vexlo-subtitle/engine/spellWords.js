// The words a spelling check looks at: runs of letters (of any script, umlauts and ß
// included), with an apostrophe or a hyphen inside a word kept; digits, signs and
// punctuation apart. Pure.

const WORD = /[\p{L}\p{M}]+(?:['’-][\p{L}\p{M}]+)*/gu;

/**
 * The words of a text, in order, repeats kept.
 * @param {string} text
 * @returns {string[]}
 */
export function wordsOf(text) {
  return text.match(WORD) ?? [];
}

/**
 * The words of a text that are not known: not in the checker's answers as correct, and not
 * among the words the user wrote elsewhere (compared without letter case). Words the
 * checker has not been asked about yet are not flagged.
 * @param {string} text
 * @param {(word: string) => boolean|undefined} unknown the checker's answer so far: true for unknown
 * @param {ReadonlySet<string>} own words the user wrote (names, the script, the replace list), in lower case
 * @returns {string[]} each unknown word once, in order
 */
export function unknownIn(text, unknown, own) {
  const out = [];
  for (const w of new Set(wordsOf(text))) if (!own.has(w.toLowerCase()) && unknown(w) === true) out.push(w);
  return out;
}
