// The painter's layout handed to the styled subtitle files: the same line breaks, sizes and
// positions the preview and the burned-in export draw, on a frame of the video's size, and the
// font named as a player or an editing program looks it up.
import { family } from './style.js';
import { layoutSubs, baseSize, fontString, lineY, boxRects, wordPlaces, outlineWidth, shadowLook } from './layout.js';
import { measurerOf } from './draw.js';
import { GROW, apart, wordBox } from '../engine/wordModes.js';

/** @typedef {import('./style.js').StyleSettings} StyleSettings */
/** @typedef {import('../engine/titleLook.js').Frame} Frame */
/** @typedef {import('../engine/titleLook.js').Place} Place */

/** Names in a family list that are no font of their own. */
const GENERIC = new Set(['-apple-system', 'system-ui', 'sans-serif', 'serif', 'monospace', 'cursive', 'fantasy']);
/** The size the font's ascent and descent are measured at, large so rounding does not show. */
const PROBE_SIZE = 1000;

/**
 * The family a style's font list asks for first: the font the user chose (SF Pro Display,
 * Benzin …); the names after it only stand in where it is missing. A font loaded from a file
 * goes by the name it is listed under.
 * @param {string} key the style's font key
 * @param {string} customName the listed name of a loaded font file
 */
export function fontFamilyName(key, customName) {
  if (key === 'custom') return customName;
  const names = family(key).split(',').map((n) => n.trim().replace(/^"(.*)"$/, '$1'));
  return names.find((n) => !GENERIC.has(n)) ?? names[0];
}

/**
 * The face drawn at the style's weight: Benzin's heavy cut answers to bold.
 * @param {string} key @param {string} weight
 */
export function faceName(key, weight) {
  if (weight !== '700') return 'Regular';
  return key === 'benzin' ? 'Heavy' : 'Bold';
}

/**
 * The layout of the style's subtitles on a W × H video, measured in a 2D context.
 * @param {StyleSettings} st
 * @param {number} W @param {number} H
 * @param {CanvasRenderingContext2D} ctx the measuring context
 * @param {string} customName the listed name of a loaded font file
 * @returns {{frame: Frame, place: Place}}
 */
export function titleLayout(st, W, H, ctx, customName) {
  const measure = measurerOf(ctx);
  const base = baseSize(W, H, st);
  ctx.font = fontString(st, PROBE_SIZE);
  const probe = ctx.measureText('Hg');
  /** @type {Frame} */
  const frame = {
    W, H, base,
    pad: layoutSubs('X', W, H, st, measure)?.pad ?? 0,
    ascent: (probe.fontBoundingBoxAscent ?? probe.actualBoundingBoxAscent) / PROBE_SIZE,
    descent: (probe.fontBoundingBoxDescent ?? probe.actualBoundingBoxDescent) / PROBE_SIZE,
    font: fontFamilyName(st.font, customName),
    face: faceName(st.font, st.weight),
  };
  /**
   * The glyph bounds of a text drawn at (x, y) as the painter draws a word on its own (left
   * alignment, middle baseline). The measurer keeps the font it set last, so it is put back.
   * @param {string} text @param {string} font @param {number} x @param {number} y
   */
  const inkAt = (text, font, x, y) => {
    const was = { font: ctx.font, align: ctx.textAlign, baseline: ctx.textBaseline };
    Object.assign(ctx, { font, textAlign: 'left', textBaseline: 'middle' });
    const g = ctx.measureText(text);
    Object.assign(ctx, { font: was.font, textAlign: was.align, textBaseline: was.baseline });
    return {
      x0: x - (g.actualBoundingBoxLeft ?? 0), y0: y - (g.actualBoundingBoxAscent ?? 0),
      x1: x + (g.actualBoundingBoxRight ?? g.width), y1: y + (g.actualBoundingBoxDescent ?? 0),
    };
  };
  /** @type {Place} */
  const place = (text) => {
    const lay = layoutSubs(text, W, H, st, measure);
    if (!lay) return null;
    const { alpha, blur, offsetY } = shadowLook(lay.fs, st);
    const words = !apart(st.hl) ? [] : wordPlaces(lay, st.align, measure).map((w) => ({
      x: w.x, y: w.y, w: w.w, box: wordBox(w, inkAt(w.text, lay.font, w.x, w.y), lay.fs),
    }));
    return {
      lines: lay.lines,
      widths: lay.lines.map((line) => measure(line, lay.font)),
      fs: lay.fs,
      anchor: lay.anchor,
      mid: (lineY(lay, 0) + lineY(lay, lay.lines.length - 1)) / 2,
      stroke: outlineWidth(lay.fs, st),
      lineBox: boxRects(lay, [0], { ...st, bxMode: 'line' })[0].h,
      shadow: { alpha, blur, offsetY },
      words,
      boxes: st.bg === 'box' ? boxRects(lay, lay.lines.map((line) => measure(line, lay.font)), st) : [],
      grown: { stroke: outlineWidth(lay.fs * GROW, st), offsetY: shadowLook(lay.fs * GROW, st).offsetY },
    };
  };
  return { frame, place };
}
