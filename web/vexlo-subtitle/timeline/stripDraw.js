// The timeline strip's picture: time ruler, the sound's waveform and the subtitles as blocks
// with their text. The ruler and the waveform (the backdrop) change only with the view and
// the peaks, so they are drawn apart and laid under the blocks as a picture: a drag redraws
// the blocks alone. Takes the 2D context and everything it shows as arguments, so a test can
// hand it a recording context; the playhead is an element of its own over the canvas, so
// playback moves it without redrawing the picture.
import { xOf, rulerMarks } from '../engine/stripView.js';
import { fmtT, fmtC } from '../frame/time.js';

/** @typedef {import('../engine/stripView.js').StripView} StripView */
/** @typedef {import('../work.js').Cue} Cue */

/** Height of the ruler at the top, CSS pixels. */
export const RULER = 18;
/** The blocks' band: its top below the ruler and its height, CSS pixels. */
export const BLOCK_TOP = 52;
export const BLOCK_H = 34;
/** Pixels a ruler label needs. */
const LABEL_ROOM = 64;
/** Narrowest block that shows text, CSS pixels. */
const TEXT_MIN = 24;
const FONT = '11px -apple-system, BlinkMacSystemFont, "Helvetica Neue", Arial, sans-serif';
const RULER_FONT = '10px -apple-system, BlinkMacSystemFont, "Helvetica Neue", Arial, sans-serif';
const COLORS = {
  ruler: '#8E8E93',
  wave: 'rgba(180,138,247,.6)',
  flat: 'rgba(142,142,147,.6)',
  block: 'rgba(143,91,234,.32)',
  blockEdge: '#B48AF7',
  picked: 'rgba(212,181,254,.5)',
  pickedEdge: '#F5F5F7',
  text: '#F5F5F7',
};

/**
 * @typedef {{width:number, height:number, scale:number, view:StripView,
 *   columns:Float32Array|null, gain:number}} Backdrop
 *   width, height: CSS pixels; scale: device pixels per CSS pixel; columns: min/max per
 *   device pixel column (null: no sound known yet, an empty array: no sound at all);
 *   gain: how much larger the columns are drawn
 * @typedef {{scale:number, width:number, view:StripView, cues:readonly Cue[], picked:number,
 *   live:{i:number, s:number, e:number}|null, fits:(text:string, room:number) => string,
 *   tint?:(cue: Cue) => string|null}} StripPicture
 *   picked: the index of the picked cue, -1 for none; live: the cue being dragged, where it
 *   stands now; fits: the text cut to fit a width in CSS pixels; tint: the colour ("#RRGGBB")
 *   of a cue's speaker, null for a cue nobody speaks
 */

/**
 * Paints the ruler and the waveform.
 * @param {CanvasRenderingContext2D} ctx
 * @param {Backdrop} p
 */
export function drawBackdrop(ctx, p) {
  ctx.setTransform(p.scale, 0, 0, p.scale, 0, 0);
  ctx.clearRect(0, 0, p.width, p.height);
  drawRuler(ctx, p);
  drawWave(ctx, p);
}

/**
 * Paints the whole strip: the backdrop as drawn, the blocks over it.
 * @param {CanvasRenderingContext2D} ctx
 * @param {StripPicture} p
 * @param {CanvasImageSource} backdrop of the canvas's pixel size
 */
export function drawStrip(ctx, p, backdrop) {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.drawImage(backdrop, 0, 0);
  ctx.setTransform(p.scale, 0, 0, p.scale, 0, 0);
  drawBlocks(ctx, p);
}

/**
 * The ruler's marks in a view, each with its label: whole seconds, or tenths where the
 * marks stand closer than a second, so that no two labels read alike.
 * @param {StripView} view
 * @returns {{t: number, text: string}[]}
 */
export function rulerLabels(view) {
  const { step, times } = rulerMarks(view, LABEL_ROOM);
  const label = step < 1 ? fmtC : fmtT;
  return times.map((t) => ({ t, text: label(t) }));
}

/** @param {CanvasRenderingContext2D} ctx @param {Backdrop} p */
function drawRuler(ctx, p) {
  ctx.fillStyle = COLORS.ruler;
  ctx.font = RULER_FONT;
  ctx.textBaseline = 'top';
  ctx.fillRect(0, RULER - 1, p.width, 1);
  for (const { t, text } of rulerLabels(p.view)) {
    const x = Math.round(xOf(t, p.view));
    ctx.fillRect(x, RULER - 6, 1, 5);
    ctx.fillText(text, x + 3, 2);
  }
}

/** @param {CanvasRenderingContext2D} ctx @param {Backdrop} p */
function drawWave(ctx, p) {
  const mid = (RULER + p.height) / 2;
  const half = ((p.height - RULER) / 2 - 2) * p.gain;
  const cols = p.columns;
  if (!cols || cols.length === 0) {
    ctx.fillStyle = COLORS.flat;
    ctx.fillRect(0, mid, p.width, 1);
    return;
  }
  // one shape for the whole wave: its top edge left to right, its bottom edge back (at
  // least a pixel apart), filled once instead of a rectangle per column
  const px = 1 / p.scale;
  const n = cols.length / 2;
  ctx.fillStyle = COLORS.wave;
  ctx.beginPath();
  ctx.moveTo(0, mid - cols[1] * half);
  for (let x = 0; x < n; x++) ctx.lineTo(x * px, mid - cols[2 * x + 1] * half);
  for (let x = n - 1; x >= 0; x--) ctx.lineTo(x * px, Math.max(mid - cols[2 * x + 1] * half + px, mid - cols[2 * x] * half));
  ctx.closePath();
  ctx.fill();
}

/** @param {CanvasRenderingContext2D} ctx @param {StripPicture} p */
function drawBlocks(ctx, p) {
  const { view } = p;
  const end = view.start + view.span;
  ctx.font = FONT;
  ctx.textBaseline = 'middle';
  const first = firstEndingAfter(p.cues, view.start);
  for (let i = first; i < p.cues.length; i++) {
    const cue = p.live && p.live.i === i ? p.live : p.cues[i];
    if (cue.s > end) break;
    if (cue.e < view.start) continue;
    drawBlock(ctx, p, cue, i === p.picked || p.live?.i === i, i);
  }
}

/**
 * @param {CanvasRenderingContext2D} ctx @param {StripPicture} p
 * @param {{s:number, e:number}} at @param {boolean} marked @param {number} i
 */
function drawBlock(ctx, p, at, marked, i) {
  const x0 = Math.max(-1, xOf(at.s, p.view));
  const x1 = Math.min(p.width + 1, xOf(at.e, p.view));
  const w = Math.max(1, x1 - x0);
  // a speaker's blocks are tinted in its colour: a translucent fill, edges in the colour
  const tint = p.tint?.(p.cues[i]) ?? null;
  ctx.fillStyle = tint ? tint + (marked ? '8C' : '52') : marked ? COLORS.picked : COLORS.block;
  ctx.fillRect(x0, BLOCK_TOP, w, BLOCK_H);
  ctx.fillStyle = marked ? COLORS.pickedEdge : tint ?? COLORS.blockEdge;
  ctx.fillRect(x0, BLOCK_TOP, Math.min(2, w), BLOCK_H);
  if (w > 3) ctx.fillRect(x1 - 2, BLOCK_TOP, 2, BLOCK_H);
  if (w < TEXT_MIN) return;
  const text = p.fits(p.cues[i].t, w - 10);
  if (!text) return;
  ctx.fillStyle = COLORS.text;
  ctx.fillText(text, x0 + 5, BLOCK_TOP + BLOCK_H / 2);
}

/**
 * The index of the first cue that ends after t (cues in start order, ends mostly so).
 * @param {readonly Cue[]} cues @param {number} t
 */
export function firstEndingAfter(cues, t) {
  let a = 0;
  let b = cues.length;
  while (a < b) {
    const m = (a + b) >> 1;
    if (cues[m].e < t) a = m + 1;
    else b = m;
  }
  return Math.max(0, a - 1);
}

/**
 * A text cutter over a measurer: the text as it fits a width, cut with "…" where it does
 * not, or '' when not even one letter fits. Widths are kept per text, so a redraw measures
 * only texts it has not seen.
 * @param {(text: string) => number} measure width in CSS pixels
 * @returns {(text: string, room: number) => string}
 */
export function textFitter(measure) {
  /** @type {Map<string, number>} */
  const widths = new Map();
  const width = (/** @type {string} */ t) => {
    let w = widths.get(t);
    if (w === undefined) {
      if (widths.size > 20000) widths.clear();
      w = measure(t);
      widths.set(t, w);
    }
    return w;
  };
  return (text, room) => {
    if (width(text) <= room) return text;
    let n = Math.floor((text.length * room) / width(text));
    while (n > 0 && width(text.slice(0, n) + '…') > room) n--;
    return n > 0 ? text.slice(0, n).trimEnd() + '…' : '';
  };
}
