// How a subtitle shows the word being spoken ("Aktives Wort"): which words a mode draws
// with their line and which one it draws on its own, the box behind the spoken word and a
// text colour that reads on it. Pure: the painter and the ASS writer take the same answers.

/**
 * The modes as the style record keeps them: "Aus", "Farbe", "Kasten", "Größer", "Wort für Wort".
 * @typedef {'off'|'color'|'box'|'grow'|'word'} WordMode
 */
export const WORD_MODES = /** @type {const} */ (['off', 'color', 'box', 'grow', 'word']);

/** How much larger "Größer" draws the spoken word. */
export const GROW = 1.2;

/**
 * Whether word k is drawn where its line puts it, in the text's own look. "Wort für Wort"
 * leaves out the words not spoken yet; "Kasten" and "Größer" leave out the spoken word,
 * which they draw on its own over the line, so that no other word moves.
 * @param {string} mode
 * @param {number} k the word's index among the subtitle's words
 * @param {number} spoken the word being spoken, -1 before the first
 */
export function inLine(mode, k, spoken) {
  if (mode === 'word') return k <= spoken;
  if (mode === 'box' || mode === 'grow') return k !== spoken;
  return true;
}

/**
 * Which lines' boxes (background "box", one per line) a mode shows: "Wort für Wort" shows a
 * line's box from its first word on, every other mode all of them.
 * @param {string} mode
 * @param {readonly number[]} firstWords the index of each line's first word
 * @param {number} spoken
 */
export function boxedLines(mode, firstWords, spoken) {
  return firstWords.map((k) => mode !== 'word' || k <= spoken);
}

/** Whether a mode draws the spoken word on its own after the lines. @param {string} mode */
export const apart = (mode) => mode === 'box' || mode === 'grow';

/**
 * The runs of neighbouring words drawn together, as [first, last] indices into `shown`: a line
 * is drawn as few pieces as its hidden words allow.
 * @param {readonly boolean[]} shown per word of a line, whether it is drawn with it
 * @returns {Array<[number, number]>}
 */
export function runs(shown) {
  /** @type {Array<[number, number]>} */
  const out = [];
  shown.forEach((on, i) => {
    if (!on) return;
    const last = out[out.length - 1];
    if (last && last[1] === i - 1) last[1] = i;
    else out.push([i, i]);
  });
  return out;
}

/**
 * @typedef {{x:number, y:number, w:number}} WordSpot the left end of a word's middle baseline and its advance width
 * @typedef {{x0:number, y0:number, x1:number, y1:number}} Bounds
 * @typedef {{x:number, y:number, w:number, h:number, r:number}} RoundBox
 */

/** Reach of the box beyond the word's advance, in font sizes: less than a blank, so it never covers a neighbour. */
const BOX_SIDE = 0.12;
/** Reach of the box beyond the em square above and below, in font sizes. */
const BOX_BAND = 0.08;
/** Room the box keeps around glyphs that leave the em square (accents, long descenders). */
const BOX_INK = 0.04;

/**
 * The rounded box behind the spoken word in "Kasten": around the word's advance and its em
 * square (the same height for every word of the font size), grown where the word's glyphs
 * reach further.
 * @param {WordSpot} word
 * @param {Bounds} ink where the word's glyphs are painted
 * @param {number} fs the font size
 * @returns {RoundBox}
 */
export function wordBox(word, ink, fs) {
  const x0 = Math.min(word.x - BOX_SIDE * fs, ink.x0 - BOX_INK * fs);
  const x1 = Math.max(word.x + word.w + BOX_SIDE * fs, ink.x1 + BOX_INK * fs);
  const y0 = Math.min(word.y - (0.5 + BOX_BAND) * fs, ink.y0 - BOX_INK * fs);
  const y1 = Math.max(word.y + (0.5 + BOX_BAND) * fs, ink.y1 + BOX_INK * fs);
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0, r: 0.2 * fs };
}

/** @param {string} hex "#RRGGBB" @returns {number} relative luminance, 0 to 1 */
function luminance(hex) {
  const n = parseInt(hex.slice(1, 7), 16);
  const lin = (/** @type {number} */ c) => {
    const v = c / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin((n >> 16) & 255) + 0.7152 * lin((n >> 8) & 255) + 0.0722 * lin(n & 255);
}

/** Contrast ratio of two colours, 1 to 21. @param {string} a @param {string} b */
export function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** The contrast a text needs to be read at ease: WCAG's 4.5 : 1. */
const READABLE = 4.5;

/**
 * The colour the spoken word takes on its box: the text's own where it reads there at ease,
 * otherwise black or white, whichever stands out more.
 * @param {string} box the box colour @param {string} text the text colour
 */
export function readableOn(box, text) {
  if (contrast(box, text) >= READABLE) return text;
  return contrast(box, '#000000') >= contrast(box, '#FFFFFF') ? '#000000' : '#FFFFFF';
}
