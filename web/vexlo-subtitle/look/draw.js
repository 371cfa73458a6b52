// The one subtitle painter, shared by the preview and the burned-in export. The
// geometry lives in layout.js; this module only draws it onto a given 2D context.
import { ST } from './style.js';
import { layoutSubs, boxRects, lineY, wordSpot, wordPlaces, fontString, outlineWidth, shadowLook, rgba } from './layout.js';
import { GROW, inLine, apart, runs, boxedLines, wordBox, readableOn } from '../engine/wordModes.js';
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
 * @param {number} fs the size the text is drawn at @param {import('./style.js').StyleSettings} st
 * @param {{blur:number, offsetY:number}|null} shadow the text's shadow, null without
 */
function spill(fs, st, shadow) {
  const outline = st.bg === 'outline' ? outlineWidth(fs, st) / 2 : 0;
  return 2 + outline + (shadow ? 2 * shadow.blur + Math.abs(shadow.offsetY) : 0);
}

/**
 * Paints text into the subtitle area of a W × H surface in the given style; leaves the
 * context's drawing state as it found it. With `spoken` given, the style's active word shows
 * the word being spoken: "color" fills it once more in its colour over the finished text
 * (outline, shadow and box stay as they are); "box" lays a rounded box in that colour behind
 * it and draws it on the box in a colour that reads there; "grow" draws it 120 % large about
 * its own centre; "word" draws only the words spoken so far, and nothing before the first.
 * The lines stay where the whole text puts them, so no other word moves.
 * @param {CanvasRenderingContext2D} ctx
 * @param {number} W @param {number} H
 * @param {string} text
 * @param {import('./style.js').StyleSettings} [st] the page's style unless given
 * @param {number|null} [spoken] index of the word being spoken among the text's words, -1 before
 *   the first; null for a text without times (drawn whole, as with the active word off)
 * @param {readonly (string|null)[]|null} [tints] the fill colour of each paragraph of text
 *   (a speaker's), null where the style's colour stays
 * @returns {Ink|null} where it painted (from the glyphs' measured ink), null when it painted nothing
 */
export function drawSubs(ctx, W, H, text, st = ST, spoken = null, tints = null) {
  if (!text) return null;
  const mode = spoken === null ? 'off' : st.hl;
  const at = spoken ?? -1;
  if (mode === 'word' && at < 0) return null;
  ctx.save();
  const measure = measurerOf(ctx);
  const lay = layoutSubs(text, W, H, st, measure);
  if (!lay) {
    ctx.restore();
    return null;
  }
  const placed = mode === 'off' || mode === 'color' ? null : wordPlaces(lay, st.align, measure);
  const lineWidths = st.bg === 'box' ? lay.lines.map((line) => measure(line, lay.font)) : [];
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
  /** @param {{x:number, y:number, w:number, h:number, r:number}} b */
  const fillBox = (b) => {
    rr(ctx, b.x, b.y, b.w, b.h, b.r);
    ctx.fill();
    reach(b.x - 2, b.y - 2, b.x + b.w + 2, b.y + b.h + 2);
  };
  ctx.font = lay.font;
  ctx.textBaseline = 'middle';
  ctx.textAlign = /** @type {CanvasTextAlign} */ (st.align);
  ctx.lineJoin = 'round';
  if (st.bg === 'box') {
    ctx.fillStyle = rgba(st.bxColor, st.bxa / 100);
    const boxes = boxRects(lay, lineWidths, st);
    const firsts = lay.lines.map((_, i) => placed?.findIndex((p) => p.line === i) ?? 0);
    const shown = st.bxMode === 'block' ? [true] : boxedLines(mode, firsts, at);
    boxes.forEach((b, i) => { if (shown[i]) fillBox(b); });
  }
  const word = placed && apart(mode) ? placed[at] ?? null : null;
  if (word && mode === 'box') {
    ctx.textAlign = 'left';
    const g = ctx.measureText(word.text);
    ctx.fillStyle = st.hlColor;
    fillBox(wordBox(word, {
      x0: word.x - g.actualBoundingBoxLeft, y0: word.y - g.actualBoundingBoxAscent,
      x1: word.x + g.actualBoundingBoxRight, y1: word.y + g.actualBoundingBoxDescent,
    }, lay.fs));
  }
  const shadow = st.bg === 'shadow' ? shadowLook(lay.fs, st) : null;
  const m = spill(lay.fs, st, shadow);
  const paras = tints ? lineParagraphs(lay.lines, text) : null;
  /** The fill of a line: its speaker's colour where it has one, else the style's. @param {number} i */
  const fillOf = (i) => (paras && tints?.[paras[i]]) || st.color;
  /**
   * One piece of text in the style's look: outline under it, shadow with it.
   * @param {string} t @param {number} x @param {number} y
   * @param {number} fs its size @param {ReturnType<typeof shadowLook>|null} sh @param {number} spread
   * @param {string} fill
   */
  const styled = (t, x, y, fs, sh, spread, fill) => {
    reachText(t, x, y, spread);
    if (st.bg === 'outline') {
      ctx.strokeStyle = st.olColor;
      ctx.lineWidth = outlineWidth(fs, st);
      ctx.strokeText(t, x, y);
    }
    ctx.fillStyle = fill;
    if (sh) {
      ctx.shadowColor = sh.color;
      ctx.shadowBlur = sh.blur;
      ctx.shadowOffsetY = sh.offsetY;
      if (sh.twice) ctx.fillText(t, x, y);
    }
    ctx.fillText(t, x, y);
    if (sh) ctx.shadowColor = 'transparent';
  };
  let k = 0;
  lay.lines.forEach((line, i) => {
    const y = lineY(lay, i);
    const own = placed ? placed.filter((p) => p.line === i) : [];
    const shown = own.map((_, j) => inLine(mode, k + j, at));
    k += own.length;
    if (shown.every(Boolean)) {
      if (placed) ctx.textAlign = /** @type {CanvasTextAlign} */ (st.align);
      styled(line, lay.anchor, y, lay.fs, shadow, m, fillOf(i));
      return;
    }
    // The words drawn stand where the whole line puts them, each run from its first word's left end.
    ctx.textAlign = 'left';
    for (const [a, b] of runs(shown)) styled(line.slice(own[a].start, own[b].end), own[a].x, y, lay.fs, shadow, m, fillOf(i));
  });
  if (word && mode === 'box') {
    ctx.textAlign = 'left';
    ctx.fillStyle = readableOn(st.hlColor, fillOf(word.line));
    ctx.fillText(word.text, word.x, word.y);
  } else if (word) {
    const fs = lay.fs * GROW;
    const big = st.bg === 'shadow' ? shadowLook(fs, st) : null;
    ctx.font = fontString(st, fs);
    ctx.textAlign = 'center';
    styled(word.text, word.x + word.w / 2, word.y, fs, big, spill(fs, st, big), fillOf(word.line));
  }
  const lit = mode === 'color' && at >= 0 ? wordSpot(lay, at, st.align, measure) : null;
  if (lit) {
    ctx.textAlign = 'left';
    ctx.fillStyle = st.hlColor;
    ctx.fillText(lit.text, lit.x, lit.y);
    reachText(lit.text, lit.x, lit.y, 2);
  }
  ctx.restore();
  return ink.x1 > ink.x0 && ink.y1 > ink.y0 ? ink : null;
}
