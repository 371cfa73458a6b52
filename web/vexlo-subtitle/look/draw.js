// The one subtitle painter, shared by the preview and the burned-in export. The
// geometry lives in layout.js; this module only draws it onto a given 2D context.
import { ST } from './style.js';
import { layoutSubs, boxRects, lineY, wordSpot, outlineWidth, shadowLook, rgba } from './layout.js';
import { lineParagraphs } from '../engine/speakers.js';

/**
 * A measurer that draws its widths from a 2D context, setting the font only when it changes.
 * @param {CanvasRenderingContext2D|OffscreenCanvasRenderingContext2D} ctx
 * @returns {(text:string, font:string) => number}
 */
export function measurerOf(ctx) {
  let current = '';
  return (text, font) => {
    if (font !== current) {
      ctx.font = font;
      current = font;
    }
    return ctx.measureText(text).width;
  };
}

/**
 * Builds a closed rounded-rectangle path (not filled); the radius is used as given.
 * @param {CanvasRenderingContext2D} ctx
 * @param {number} x @param {number} y @param {number} w @param {number} h @param {number} r
 */
export function rr(ctx, x, y, w, h, r) {
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

/** @typedef {{x0:number, y0:number, x1:number, y1:number}} Ink a rectangle holding every pixel painted */

/**
 * How far paint may reach beyond a line's glyphs: half the outline, the shadow's offset
 * and blur (a blur of b is a Gaussian of deviation b / 2 whose tail reaches about 1.5 b),
 * and a pixel or two of antialiasing.
 * @param {{fs:number}} lay @param {import('./style.js').StyleSettings} st
 * @param {{blur:number, offsetY:number}|null} shadow the text's shadow, null without
 */
function spill(lay, st, shadow) {
  const outline = st.bg === 'outline' ? outlineWidth(lay.fs, st) / 2 : 0;
  return 2 + outline + (shadow ? 2 * shadow.blur + Math.abs(shadow.offsetY) : 0);
}

/**
 * Paints text into the subtitle area of a W × H surface in the given style; leaves the
 * context's drawing state as it found it. With the active word switched on, the word being
 * spoken is filled once more in its colour over the finished text (outline, shadow and box
 * stay as they are).
 * @param {CanvasRenderingContext2D} ctx
 * @param {number} W @param {number} H
 * @param {string} text
 * @param {import('./style.js').StyleSettings} [st] the page's style unless given
 * @param {number} [spoken] index of the word being spoken among the text's words, -1 for none
 * @param {readonly (string|null)[]|null} [tints] the fill colour of each paragraph of text
 *   (a speaker's), null where the style's colour stays
 * @returns {Ink|null} where it painted (from the glyphs' measured ink), null when it painted nothing
 */
export function drawSubs(ctx, W, H, text, st = ST, spoken = -1, tints = null) {
  if (!text) return null;
  ctx.save();
  const measure = measurerOf(ctx);
  const lay = layoutSubs(text, W, H, st, measure);
  if (!lay) {
    ctx.restore();
    return null;
  }
  const ink = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  /** @param {number} x0 @param {number} y0 @param {number} x1 @param {number} y1 */
  const reach = (x0, y0, x1, y1) => {
    ink.x0 = Math.min(ink.x0, x0);
    ink.y0 = Math.min(ink.y0, y0);
    ink.x1 = Math.max(ink.x1, x1);
    ink.y1 = Math.max(ink.y1, y1);
  };
  /** @param {string} t drawn at (x, y) in the context's font and alignment @param {number} x @param {number} y @param {number} m reach beyond its glyphs */
  const reachText = (t, x, y, m) => {
    const g = ctx.measureText(t);
    reach(x - g.actualBoundingBoxLeft - m, y - g.actualBoundingBoxAscent - m,
      x + g.actualBoundingBoxRight + m, y + g.actualBoundingBoxDescent + m);
  };
  ctx.font = lay.font;
  ctx.textBaseline = 'middle';
  ctx.textAlign = /** @type {CanvasTextAlign} */ (st.align);
  ctx.lineJoin = 'round';
  if (st.bg === 'box') {
    ctx.fillStyle = rgba(st.bxColor, st.bxa / 100);
    const widths = lay.lines.map((line) => measure(line, lay.font));
    for (const b of boxRects(lay, widths, st)) {
      rr(ctx, b.x, b.y, b.w, b.h, b.r);
      ctx.fill();
      reach(b.x - 2, b.y - 2, b.x + b.w + 2, b.y + b.h + 2);
    }
  }
  const shadow = st.bg === 'shadow' ? shadowLook(lay.fs, st) : null;
  const m = spill(lay, st, shadow);
  const paras = tints ? lineParagraphs(lay.lines, text) : null;
  lay.lines.forEach((line, i) => {
    const y = lineY(lay, i);
    reachText(line, lay.anchor, y, m);
    if (st.bg === 'outline') {
      ctx.strokeStyle = st.olColor;
      ctx.lineWidth = outlineWidth(lay.fs, st);
      ctx.strokeText(line, lay.anchor, y);
    }
    ctx.fillStyle = (paras && tints?.[paras[i]]) || st.color;
    if (shadow) {
      ctx.shadowColor = shadow.color;
      ctx.shadowBlur = shadow.blur;
      ctx.shadowOffsetY = shadow.offsetY;
      if (shadow.twice) ctx.fillText(line, lay.anchor, y);
    }
    ctx.fillText(line, lay.anchor, y);
    if (shadow) ctx.shadowColor = 'transparent';
  });
  const word = st.hl === 'color' && spoken >= 0 ? wordSpot(lay, spoken, st.align, measure) : null;
  if (word) {
    ctx.textAlign = 'left';
    ctx.fillStyle = st.hlColor;
    ctx.fillText(word.text, word.x, word.y);
    reachText(word.text, word.x, word.y, 2);
  }
  ctx.restore();
  return ink.x1 > ink.x0 && ink.y1 > ink.y0 ? ink : null;
}
