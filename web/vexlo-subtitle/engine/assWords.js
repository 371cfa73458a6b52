// The ASS events of a subtitle whose spoken word is boxed ("Kasten"), grown ("Größer") or
// whose words appear as they are spoken ("Wort für Wort"): the subtitle is cut into spans,
// one per word spoken, and each span is drawn as the painter draws it. Words left out stay
// in the text, transparent, so every other word keeps its place; the grown word and the box
// are events of their own at the painter's coordinates. No DOM.
import { dec2 } from './titleLook.js';
import { GROW } from './wordModes.js';

/** @typedef {import('./titleLook.js').Placed} Placed */
/** @typedef {{text: string, word: boolean}[][]} Pieces a subtitle's lines as words and blanks, escaped */

/**
 * What the events need of the look, as override tags ready to use.
 * @typedef {object} WordLook
 * @property {string} bg the style's background mode
 * @property {string} hide makes the following words transparent: fill, outline and shadow
 * @property {string} show gives the following words the style's own opacities back
 * @property {string} boxFill the colour and opacity of the boxes behind the lines (background "box")
 * @property {string} boxColour the spoken word's box, as a colour tag (&HBBGGRR&)
 * @property {string} litColour the spoken word's text on its box, as a colour tag
 */

/**
 * The layers, bottom up, in the painter's order: the boxes behind the lines, the spoken word's
 * box, the text, the spoken word drawn on its own.
 */
const LAYER = { boxes: 0, wordBox: 1, text: 2, word: 3 };

/**
 * The lines as event text, each word drawn or left transparent; a tag is written only where
 * the visibility changes. Each line starts with its own tag where it has one (a speaker's colour).
 * @param {Pieces} pieces @param {(k: number) => boolean} drawn by the word's index over all lines
 * @param {WordLook} look @param {readonly string[]|null} starts
 */
function shownText(pieces, drawn, look, starts) {
  let n = 0;
  let hidden = false;
  return pieces.map((line, i) => (starts?.[i] ?? '') + line.map((piece) => {
    if (!piece.word) return piece.text;
    const hide = !drawn(n++);
    const tag = hide === hidden ? '' : `{${hide ? look.hide : look.show}}`;
    hidden = hide;
    return tag + piece.text;
  }).join('')).join('\\N');
}

/** The k-th word's escaped text. @param {Pieces} pieces @param {number} k */
function wordText(pieces, k) {
  return pieces.flat().filter((p) => p.word)[k]?.text ?? '';
}

/**
 * A rounded rectangle as an ASS drawing in frame pixels, its corners as cubic curves.
 * @param {import('./wordModes.js').RoundBox} b
 */
function roundBoxDrawing(b) {
  const r = Math.min(b.r, b.w / 2, b.h / 2);
  const c = r * 0.5523; // a quarter circle's control distance
  const x0 = b.x, y0 = b.y, x1 = b.x + b.w, y1 = b.y + b.h;
  const pts = (/** @type {number[]} */ ...xy) => xy.map(dec2).join(' ');
  return [
    `m ${pts(x0 + r, y0)}`, `l ${pts(x1 - r, y0)}`, `b ${pts(x1 - r + c, y0, x1, y0 + r - c, x1, y0 + r)}`,
    `l ${pts(x1, y1 - r)}`, `b ${pts(x1, y1 - r + c, x1 - r + c, y1, x1 - r, y1)}`,
    `l ${pts(x0 + r, y1)}`, `b ${pts(x0 + r - c, y1, x0, y1 - r + c, x0, y1 - r)}`,
    `l ${pts(x0, y0 + r)}`, `b ${pts(x0, y0 + r - c, x0 + r - c, y0, x0 + r, y0)}`,
  ].join(' ');
}

/**
 * The events of one subtitle in a word mode, in time order: for the stretch before its first
 * word and for each word from its start to the next one's (within the subtitle), what the
 * painter shows then. "Wort für Wort" shows nothing before the first word.
 * @param {object} a
 * @param {'box'|'grow'|'word'} a.mode
 * @param {{s:number, e:number}} a.cue
 * @param {{s:number, e:number}[]} a.times the times of the subtitle's words, in order
 * @param {Placed} a.p the subtitle as the painter lays it out
 * @param {Pieces} a.pieces its lines cut into words and blanks
 * @param {string} a.tags the overrides of the subtitle's own event (size, border, box height)
 * @param {WordLook} a.look
 * @param {(layer: number, s: number, e: number, text: string) => string} a.dialogue one event line
 * @param {(k: number) => number} [a.drawn] where the subtitle's k-th word stands among the
 *   words drawn (after a speaker's dash and name); the same index without them
 * @param {readonly string[]|null} [a.lineColours] the tag each line of text starts with
 * @returns {string[]}
 */
export function wordEvents({ mode, cue, times, p, pieces, tags, look, dialogue, drawn = (k) => k, lineColours = null }) {
  // With boxes behind the lines, they are drawings as the painter's (a style's opaque box
  // would be cut where the words' opacity changes, and drawn again where the cuts meet).
  const boxed = look.bg === 'box';
  const lead = tags || boxed ? `{${tags}${boxed ? '\\bord0' : ''}}` : '';
  const first = Math.max(cue.s, Math.min(cue.e, times[0]?.s ?? cue.e));
  /** @type {string[]} */
  const out = [];
  if (boxed) {
    // One box per line (or one for the block); "Wort für Wort" shows a line's box from its first word.
    const perLine = p.boxes.length === pieces.length;
    let n = 0;
    const firsts = pieces.map((line) => { const k = n; n += line.filter((q) => q.word).length; return k; });
    // the first of the subtitle's own words drawn at or after a drawn word
    const ownFrom = (/** @type {number} */ j) => { let k = 0; while (k < times.length && drawn(k) < j) k++; return k; };
    p.boxes.forEach((b, i) => {
      const k = perLine ? ownFrom(firsts[i]) : 0;
      const from = mode === 'word' ? Math.max(cue.s, times[k]?.s ?? cue.e) : cue.s;
      if (Math.round(from * 100) < Math.round(cue.e * 100)) out.push(dialogue(LAYER.boxes, from, cue.e, drawing(look.boxFill, [b])));
    });
  }
  /** @param {number} s @param {number} e @param {number} own the word spoken from s, -1 for none */
  const span = (s, e, own) => {
    if (Math.round(s * 100) >= Math.round(e * 100)) return;
    const k = own < 0 ? -1 : drawn(own);
    if (mode === 'word') {
      if (k >= 0) out.push(dialogue(LAYER.text, s, e, lead + shownText(pieces, (j) => j <= k, look, lineColours)));
      return;
    }
    const spot = k >= 0 ? p.words[k] : undefined;
    if (mode === 'box' && spot) out.push(dialogue(LAYER.wordBox, s, e, drawing(`\\1c${look.boxColour}\\1a&H00&`, [spot.box])));
    out.push(dialogue(LAYER.text, s, e, lead + shownText(pieces, (j) => j !== k, look, lineColours)));
    if (!spot) return;
    if (mode === 'box') {
      // only the word's fill, on its box: no outline, box or shadow of the style
      let n = 0;
      const text = pieces.map((line) => line.map((q) => (q.word && n++ === k ? `{\\1a&H00&\\1c${look.litColour}}${q.text}{\\1a&HFF&}` : q.text)).join('')).join('\\N');
      out.push(dialogue(LAYER.word, s, e, `{${tags}\\bord0\\shad0\\1a&HFF&}${text}`));
      return;
    }
    const bord = look.bg === 'outline' ? p.grown.stroke / 2 : 0;
    const shad = look.bg === 'shadow' ? p.grown.offsetY : 0;
    const scale = dec2(GROW * 100);
    out.push(dialogue(LAYER.word, s, e, `{${tags}\\an5\\pos(${dec2(spot.x + spot.w / 2)},${dec2(spot.y)})\\fscx${scale}\\fscy${scale}`
      + `\\bord${dec2(bord)}\\shad${dec2(shad)}}${wordText(pieces, k)}`));
  };
  span(cue.s, first, -1);
  times.forEach((w, k) => span(Math.max(cue.s, w.s), Math.min(cue.e, k + 1 < times.length ? times[k + 1].s : cue.e), k));
  return out;
}

/**
 * Rounded boxes as one drawing event's text, in frame pixels, filled as the tags say.
 * @param {string} fill colour and opacity tags
 * @param {import('./wordModes.js').RoundBox[]} boxes
 */
function drawing(fill, boxes) {
  return `{\\an7\\pos(0,0)\\p1\\bord0\\shad0${fill}}${boxes.map(roundBoxDrawing).join(' ')}{\\p0}`;
}
