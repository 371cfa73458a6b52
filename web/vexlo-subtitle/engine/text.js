// Counting text as a reader sees it: one character per grapheme cluster, so an emoji, a
// flag or a letter with a combining accent counts once, whatever its UTF-16 length.

/** @type {Intl.Segmenter|null} */
const graphemes = typeof Intl === 'object' && typeof Intl.Segmenter === 'function'
  ? new Intl.Segmenter(undefined, { granularity: 'grapheme' })
  : null;

/**
 * Characters of a text as a reader counts them: grapheme clusters, spaces and punctuation
 * included. Engines without a segmenter count code points, which differs only for
 * combined characters.
 * @param {string} text
 * @returns {number}
 */
export function charCount(text) {
  if (!graphemes) return [...text].length;
  let n = 0;
  for (const _ of graphemes.segment(text)) n++;
  return n;
}

/**
 * A number with its noun in the right form: "1 Hinweis", "3 Hinweise".
 * @param {number} n @param {string} one @param {string} many
 */
export const counted = (n, one, many) => `${n} ${n === 1 ? one : many}`;
