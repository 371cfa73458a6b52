// Finding and replacing in subtitle texts: plain text or a regular expression, with or
// without letter case, whole words only where asked (umlauts and ß count as letters). A
// user's expression is data: it is only ever compiled as a RegExp, a broken one is said in
// German, and one that repeats a repetition (the shape that can keep a matcher busy for
// minutes on a short text) is refused before it runs. Pure.

/** @typedef {import('./cues.js').Cue} Cue */
/**
 * @typedef {{caseSensitive?: boolean, wholeWord?: boolean, regex?: boolean}} FindOptions
 * @typedef {{i: number, at: number, end: number}} Match a cue's index and the match's
 *   place in its text, in UTF-16 units
 * @typedef {{re: RegExp|null, error: string|null}} Finder re: null for an empty query
 */

export const BROKEN = 'Der reguläre Ausdruck ist fehlerhaft. Bitte Klammern, eckige Klammern und Zeichen wie * + ? prüfen.';
export const NESTED = 'Dieser Ausdruck wiederholt eine Wiederholung, z. B. (a+)+, und könnte die App lange aufhalten. Bitte ohne verschachtelte Wiederholung schreiben.';

/** A letter, digit or mark of any script, or the underscore: what a word is made of. */
const WORD_IN = '\\p{L}\\p{N}\\p{M}_';
export const WORD_CHAR = `[${WORD_IN}]`;
/** What \\w, \\W, \\b and \\B stand for in a user's expression: words of every script, not of ASCII only. */
const WORDS = {
  w: WORD_CHAR,
  W: `[^${WORD_IN}]`,
  b: `(?:(?<=${WORD_CHAR})(?!${WORD_CHAR})|(?<!${WORD_CHAR})(?=${WORD_CHAR}))`,
  B: `(?:(?<=${WORD_CHAR})(?=${WORD_CHAR})|(?<!${WORD_CHAR})(?!${WORD_CHAR}))`,
};

/** @param {string} text the text as a pattern that matches exactly it */
export const escapeRegex = (text) => text.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&');

/**
 * Whether a pattern applies a repeating quantifier (*, +, {n,} or {n,m} with m > n) to a
 * group that holds one itself, at any depth. Escapes and character classes are stepped over.
 * @param {string} src
 */
export function repeatsRepetition(src) {
  /** @type {boolean[]} whether each open group holds a repetition */
  const open = [];
  /** whether the group that closed just before this character holds a repetition */
  let closed = false;
  for (let k = 0; k < src.length; k++) {
    const c = src[k];
    const after = closed;
    closed = false;
    if (c === '\\') {
      k++;
    } else if (c === '[') {
      for (k++; k < src.length && src[k] !== ']'; k++) if (src[k] === '\\') k++;
    } else if (c === '(') {
      open.push(false);
    } else if (c === ')') {
      closed = open.pop() ?? false;
      if (closed && open.length) open[open.length - 1] = true;
    } else {
      const range = c === '{' ? /^\{(\d+)(,(\d*))?\}/.exec(src.slice(k)) : null;
      const repeats = c === '*' || c === '+' || (range !== null && range[2] !== undefined && (range[3] === '' || Number(range[3]) > Number(range[1])));
      if (!repeats) continue;
      if (after) return true;
      if (open.length) open[open.length - 1] = true;
    }
  }
  return false;
}

/**
 * A user's expression with \\w, \\W, \\b and \\B taken for words of every script, so that
 * "\\w+" matches "Müller" whole, as a German user means it; \\w inside a character class
 * too. Escapes and classes are stepped over as they stand otherwise.
 * @param {string} src
 */
export function unicodeWords(src) {
  let out = '';
  let inClass = false;
  for (let k = 0; k < src.length; k++) {
    const c = src[k];
    if (c === '\\' && k + 1 < src.length) {
      const e = src[++k];
      if (!inClass && e in WORDS) out += WORDS[/** @type {keyof typeof WORDS} */ (e)];
      else if (inClass && e === 'w') out += WORD_IN;
      else out += c + e;
      continue;
    }
    if (c === '[' && !inClass) inClass = true;
    else if (c === ']' && inClass) inClass = false;
    out += c;
  }
  return out;
}

/**
 * The matcher for a query, or why there is none.
 * @param {string} query
 * @param {FindOptions} [opts]
 * @returns {Finder}
 */
export function finder(query, { caseSensitive = false, wholeWord = false, regex = false } = {}) {
  if (!query) return { re: null, error: null };
  if (regex && repeatsRepetition(query)) return { re: null, error: NESTED };
  let src = regex ? unicodeWords(query) : escapeRegex(query);
  if (wholeWord) src = `(?<!${WORD_CHAR})(?:${src})(?!${WORD_CHAR})`;
  try {
    return { re: new RegExp(src, caseSensitive ? 'gu' : 'giu'), error: null };
  } catch {
    return { re: null, error: BROKEN };
  }
}

/**
 * The non-empty matches in one text, in order.
 * @param {string} text @param {RegExp} re a global matcher
 * @returns {RegExpMatchArray[]}
 */
function matchesIn(text, re) {
  return [...text.matchAll(re)].filter((m) => m[0].length > 0);
}

/**
 * Every match in the cue texts, cue by cue, in order. A match of nothing (an expression
 * like ^ or a*) is not one.
 * @param {readonly Cue[]} cues @param {RegExp} re
 * @returns {Match[]}
 */
export function findAll(cues, re) {
  /** @type {Match[]} */
  const out = [];
  cues.forEach((cue, i) => {
    for (const m of matchesIn(cue.t, re)) out.push({ i, at: /** @type {number} */ (m.index), end: /** @type {number} */ (m.index) + m[0].length });
  });
  return out;
}

/**
 * What a replacement template makes of one match, as String.prototype.replace does it:
 * $$, $&, $`, $', $1 … $99 and $<name>.
 * @param {string} template @param {RegExpMatchArray} m @param {string} text
 */
function expand(template, m, text) {
  const at = /** @type {number} */ (m.index);
  return template.replace(/\$(\$|&|`|'|\d\d?|<([^>]*)>)/g, (whole, what, name) => {
    if (what === '$') return '$';
    if (what === '&') return m[0];
    if (what === '`') return text.slice(0, at);
    if (what === "'") return text.slice(at + m[0].length);
    if (name !== undefined) return m.groups ? (m.groups[name] ?? '') : whole;
    // $12 means group 12 when there is one, else group 1 followed by "2"
    const two = Number(what);
    if (what.length === 2 && two >= 1 && two < m.length) return m[two] ?? '';
    const one = Number(what[0]);
    if (one >= 1 && one < m.length) return (m[one] ?? '') + what.slice(1);
    return whole;
  });
}

/**
 * The text of a replacement for a match: the template expanded for a regular expression,
 * the replacement as written otherwise.
 * @param {RegExpMatchArray} m @param {string} text @param {string} replacement @param {boolean} regex
 */
const replacementOf = (m, text, replacement, regex) => (regex ? expand(replacement, m, text) : replacement);

/**
 * The text with the match that starts at `at` replaced, and what took its place; null when
 * no match starts there (the text changed since it was found).
 * @param {string} text @param {RegExp} re @param {number} at
 * @param {string} replacement @param {boolean} regex whether $1 and the like are expanded
 * @returns {{text: string, put: string}|null}
 */
export function replaceAt(text, re, at, replacement, regex) {
  const m = matchesIn(text, re).find((x) => x.index === at);
  if (!m) return null;
  const put = replacementOf(m, text, replacement, regex);
  return { text: text.slice(0, at) + put + text.slice(at + m[0].length), put };
}

/**
 * Every match in every cue replaced; cues without a match stay the same objects.
 * @param {readonly Cue[]} cues @param {RegExp} re
 * @param {string} replacement @param {boolean} regex
 * @returns {{cues: Cue[], count: number}}
 */
export function replaceAll(cues, re, replacement, regex) {
  let count = 0;
  const out = cues.map((cue) => {
    const found = matchesIn(cue.t, re);
    if (!found.length) return cue;
    count += found.length;
    let t = '';
    let from = 0;
    for (const m of found) {
      const at = /** @type {number} */ (m.index);
      t += cue.t.slice(from, at) + replacementOf(m, cue.t, replacement, regex);
      from = at + m[0].length;
    }
    return { ...cue, t: t + cue.t.slice(from) };
  });
  return { cues: out, count };
}
