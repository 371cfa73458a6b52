// Where subtitle text goes: line breaking, fitting and every box and anchor
// position, as functions of a text measurer so node can check the geometry.
import { family, allowedLines } from './style.js';

/**
 * @typedef {import('./style.js').StyleSettings} StyleSettings
 * @typedef {(text:string, font:string) => number} Measure advance width of text in a CSS font
 */

/** Two or more paragraphs, each led by a dash: the lines of two speakers, which stay apart. */
const DIALOGUE = /^\s*-\s[^\n]*(\n\s*-\s[^\n]*)+\s*$/;

/**
 * Breaks text into lines no wider than maxW (a lone over-long word stands on its own
 * line), then, when there are exactly two lines, moves the break to the split of
 * least width difference whose halves both fit (earliest split on ties). The lines of a
 * dialogue (paragraphs led by "- ") keep their breaks.
 * @param {(text:string) => number} width measurer in the current font
 * @param {string} text "\n" separates paragraphs
 * @param {number} maxW
 * @returns {string[]}
 */
export function wrap(width, text, maxW) {
  const lines = [];
  for (const para of text.split('\n')) {
    let line = '';
    for (const word of para.split(/\s+/)) {
      if (!word) continue;
      const cand = line ? line + ' ' + word : word;
      if (!line || width(cand) <= maxW) {
        line = cand;
      } else {
        lines.push(line);
        line = word;
      }
    }
    if (line) lines.push(line);
  }
  return lines.length === 2 && !DIALOGUE.test(text) ? balance(width, lines, maxW) : lines;
}

/** @param {(text:string) => number} width @param {string[]} lines @param {number} maxW */
function balance(width, lines, maxW) {
  const words = lines.join(' ').split(' ');
  let best = null;
  let bestDiff = Infinity;
  for (let i = 1; i < words.length; i++) {
    const a = words.slice(0, i).join(' ');
    const b = words.slice(i).join(' ');
    const wa = width(a);
    const wb = width(b);
    if (wa > maxW || wb > maxW) continue;
    const diff = Math.abs(wa - wb);
    if (diff < bestDiff) {
      best = [a, b];
      bestDiff = diff;
    }
  }
  return best ?? lines;
}

/**
 * Base text size in pixels on a W × H surface: 5.8 % of the shorter side, scaled by `size`.
 * @param {number} W @param {number} H @param {StyleSettings} st
 */
export function baseSize(W, H, st) {
  return Math.min(W, H) * 0.058 * st.size / 100;
}

/** CSS font text for canvas text at fs pixels (fs unrounded). @param {StyleSettings} st @param {number} fs */
export function fontString(st, fs) {
  return `${st.weight} ${fs}px ${family(st.font)}`;
}

/**
 * The lines text is broken into at the unshrunk base size in the area of a W × H frame,
 * measured like the painter does (capitals included).
 * @param {string} text @param {number} W @param {number} H
 * @param {StyleSettings} st @param {Measure} measure
 * @returns {string[]}
 */
export function linesAt(text, W, H, st, measure) {
  const fs = baseSize(W, H, st);
  const font = fontString(st, fs);
  const shown = st.upper ? text.toUpperCase() : text;
  return wrap((t) => measure(t, font), shown, st.box.w * W - 2 * 0.32 * fs);
}

/**
 * Whether text needs no more than the allowed lines at the unshrunk base size on a
 * W × H frame, measured like the painter does.
 * @param {string} text @param {number} W @param {number} H
 * @param {StyleSettings} st @param {Measure} measure
 */
export function fitsAt(text, W, H, st, measure) {
  return linesAt(text, W, H, st, measure).length <= allowedLines(st);
}

const MAX_TRIES = 40;
const MIN_FS = 8;
const SHRINK = 0.94;

/**
 * @typedef {{lines:string[], fs:number, font:string, lh:number, pad:number, total:number,
 *   bx:number, by:number, bw:number, bh:number, y0:number, anchor:number}} SubLayout
 */

/**
 * Lays out a subtitle in the area of a W × H surface: shrinks the text (at most 40
 * tries, stopping at the first size under 8 px) until it fits the allowed lines and
 * the area height, folds what still overflows into the allowed lines, and centres
 * the block vertically. Null when there is nothing to draw.
 * @param {string} text @param {number} W @param {number} H
 * @param {StyleSettings} st @param {Measure} measure
 * @returns {SubLayout|null}
 */
export function layoutSubs(text, W, H, st, measure) {
  if (!text) return null;
  const shown = st.upper ? text.toUpperCase() : text;
  const bx = st.box.x * W, by = st.box.y * H, bw = st.box.w * W, bh = st.box.h * H;
  const base = baseSize(W, H, st);
  const pad = 0.32 * base;
  const NL = allowedLines(st);
  let fs = base;
  let font, lines, lh;
  for (let tries = 1; ; tries++) {
    font = fontString(st, fs);
    const f = font;
    lines = wrap((t) => measure(t, f), shown, bw - 2 * pad);
    lh = 1.18 * fs;
    const fits = lines.length <= NL && lines.length * lh + pad <= bh;
    if (fits || fs < MIN_FS || tries === MAX_TRIES) break;
    fs *= SHRINK;
  }
  if (!lines.length) return null;
  if (lines.length > NL) lines = fold(lines, shown, NL);
  const total = lines.length * lh;
  const anchor = st.align === 'left' ? bx + pad : st.align === 'right' ? bx + bw - pad : bx + bw / 2;
  return { lines, fs, font, lh, pad, total, bx, by, bw, bh, y0: by + (bh - total) / 2, anchor };
}

/**
 * Keeps the line count at NL when the text cannot fit: the rest joins the last line.
 * @param {string[]} lines @param {string} shown @param {number} NL
 */
function fold(lines, shown, NL) {
  if (NL === 1) return [shown.replace(/\n/g, ' ')];
  return [...lines.slice(0, NL - 1), lines.slice(NL - 1).join(' ')];
}

/** Vertical centre of line i (the middle baseline sits 4 % of the size low). @param {SubLayout} lay @param {number} i */
export function lineY(lay, i) {
  return lay.y0 + i * lay.lh + lay.lh / 2 + 0.04 * lay.fs;
}

/**
 * Where a text of width w starts when it is drawn at the anchor with the style's alignment.
 * @param {SubLayout} lay @param {number} w @param {string} align
 */
function textLeft(lay, w, align) {
  return align === 'left' ? lay.anchor : align === 'right' ? lay.anchor - w : lay.anchor - w / 2;
}

/**
 * Rounded boxes behind the text: one per line ("line"), or one around the block sized
 * for the widest line ("block").
 * @param {SubLayout} lay
 * @param {number[]} widths measured width of each line in the final font
 * @param {StyleSettings} st
 * @returns {{x:number, y:number, w:number, h:number, r:number}[]}
 */
export function boxRects(lay, widths, st) {
  const { pad, lh, fs, y0 } = lay;
  const left = (/** @type {number} */ w) => textLeft(lay, w, st.align) - 0.7 * pad;
  if (st.bxMode === 'block') {
    const w = Math.max(...widths);
    return [{ x: left(w), y: y0 - 0.3 * pad, w: w + 1.4 * pad, h: lay.total + 0.6 * pad, r: 0.22 * fs }];
  }
  return widths.map((w, i) => ({ x: left(w), y: y0 + i * lh + 0.06 * lh, w: w + 1.4 * pad, h: 0.98 * lh, r: 0.2 * fs }));
}

/**
 * @typedef {{text:string, line:number, x:number, y:number, w:number, start:number, end:number}} WordPlace
 *   a word of the laid-out text: the left end of its middle baseline, its advance width, and
 *   where it lies in its line's text ([start, end) in code units)
 */

/**
 * Where each word of the laid-out text stands, to draw it apart from its line. Words are the
 * pieces of the lines between blanks, counted over all lines in order.
 * @param {SubLayout} lay
 * @param {string} align the style's alignment
 * @param {Measure} measure
 * @returns {WordPlace[]}
 */
export function wordPlaces(lay, align, measure) {
  /** @type {WordPlace[]} */
  const out = [];
  lay.lines.forEach((line, i) => {
    const left = textLeft(lay, measure(line, lay.font), align);
    const y = lineY(lay, i);
    for (const word of line.matchAll(/\S+/g)) {
      const start = word.index ?? 0;
      out.push({
        text: word[0], line: i, y, start, end: start + word[0].length,
        x: left + measure(line.slice(0, start), lay.font), w: measure(word[0], lay.font),
      });
    }
  });
  return out;
}

/**
 * Where one word of the laid-out text stands, to draw it again on its own with left
 * alignment: its text and the left end of its middle baseline.
 * @param {SubLayout} lay
 * @param {number} index
 * @param {string} align the style's alignment
 * @param {Measure} measure
 * @returns {{text:string, x:number, y:number}|null} null for an index past the last word
 */
export function wordSpot(lay, index, align, measure) {
  let k = 0;
  for (let i = 0; i < lay.lines.length; i++) {
    const line = lay.lines[i];
    for (const word of line.matchAll(/\S+/g)) {
      if (k++ !== index) continue;
      const x = textLeft(lay, measure(line, lay.font), align) + measure(line.slice(0, word.index), lay.font);
      return { text: word[0], x, y: lineY(lay, i) };
    }
  }
  return null;
}

/**
 * CSS colour text "rgba(r,g,b,a)" of a "#RRGGBB" colour and an opacity 0..1
 * (written with at most four decimals, so 0.55 + 0.3 reads 0.85).
 * @param {string} hex @param {number} a
 */
export function rgba(hex, a) {
  const n = parseInt(hex.slice(1, 7), 16);
  return `rgba(${(n >> 16) & 255},${(n >> 8) & 255},${n & 255},${Math.round(a * 1e4) / 1e4})`;
}

/** Stroke width of the outline at size fs. @param {number} fs @param {StyleSettings} st */
export function outlineWidth(fs, st) {
  return Math.max(1.5, 0.16 * fs * st.olw / 100);
}

/**
 * The drop shadow at size fs; above 140 % the text is filled twice so two shadows stack.
 * @param {number} fs @param {StyleSettings} st
 * @returns {{color:string, alpha:number, blur:number, offsetY:number, twice:boolean}}
 */
export function shadowLook(fs, st) {
  const k = st.shadow / 100;
  const alpha = Math.min(1, 0.55 + 0.3 * k);
  return {
    color: rgba(st.shColor || '#000000', alpha),
    alpha,
    blur: 0.28 * fs * k,
    offsetY: 0.05 * fs * k,
    twice: k > 1.4,
  };
}
