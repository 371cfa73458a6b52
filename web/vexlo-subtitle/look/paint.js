// The preview repaint and the fit test the cue builder uses; the painter itself is
// in draw.js (exported from here too, so callers find all drawing in one place).
import { S } from '../state.js';
import { $ } from '../dom.js';
import { getState } from '../work.js';
import { ST } from './style.js';
import { fitsAt, linesAt, rgba } from './layout.js';
import { drawSubs, rr, measurerOf } from './draw.js';
import { playhead, frameSize } from '../player.js';
import { placeArea } from './view.js';
import { cueAt } from '../engine/cues.js';
import { spokenWord } from '../engine/spoken.js';
import { picturesOf } from '../engine/speakers.js';

export { drawSubs, rr, rgba };

/** Shown over the preview while there are no subtitles yet. */
export const SAMPLE = 'So sehen deine Untertitel aus';

/** Measurer of the fit test over its own hidden canvas, made on first use and kept. @type {import('./layout.js').Measure|null} */
let fitMeasure = null;
/**
 * Widths measured during the current synchronous run. A cut tests every growing cue, so
 * the same prefixes come back again and again; the memo is dropped at the end of the run,
 * so a font that finishes loading later is measured afresh.
 * @type {Map<string, number>|null}
 */
let runWidths = null;

/** @type {import('./layout.js').Measure} */
function measureFit(text, font) {
  if (!fitMeasure) {
    const MC = typeof OffscreenCanvas === 'function'
      ? new OffscreenCanvas(1, 1).getContext('2d')
      : document.createElement('canvas').getContext('2d');
    if (!MC) throw new Error('No 2D context to measure text with');
    fitMeasure = measurerOf(MC);
  }
  if (!runWidths || runWidths.size > 100000) {
    if (!runWidths) queueMicrotask(() => { runWidths = null; });
    runWidths = new Map();
  }
  const key = font + '\n' + text;
  let width = runWidths.get(key);
  if (width === undefined) {
    width = fitMeasure(text, font);
    runWidths.set(key, width);
  }
  return width;
}

/**
 * Whether text needs no more than the allowed lines at the base size of the loaded
 * video (1920 × 1080 for an unknown size), measured as the export paints it.
 * Uses the fonts loaded right now; it does not wait for one still loading.
 * @param {string} text
 * @returns {boolean}
 */
export function fitsLines(text) {
  const { w, h } = frameSize();
  return fitsAt(text, w, h, ST, measureFit);
}

/**
 * The lines text is drawn in at the base size of the loaded video in the current style and
 * area, measured as fitsLines measures.
 * @param {string} text
 * @returns {string[]}
 */
export function wrapLines(text) {
  const { w, h } = frameSize();
  return linesAt(text, w, h, ST, measureFit);
}

/** @type {Array<(cue: import('../work.js').Cue|null) => void>} */
const shownListeners = [];

/**
 * Calls fn after every repaint with the cue it showed, or null.
 * @param {(cue: import('../work.js').Cue|null) => void} fn
 */
export function onShown(fn) {
  shownListeners.push(fn);
}

/** The speakers' picture of the work's subtitles as last made, and what it was made from. */
let made = { cues: /** @type {readonly import('../work.js').Cue[]|null} */ (null), speakers: /** @type {unknown} */ (null),
  switches: '', of: /** @type {import('../engine/speakers.js').Pictures|null} */ (null) };

/**
 * How the work's subtitles show their speakers in the page's style: made again only when the
 * cues, the speakers or the two speaker switches change, not on every frame of playback.
 * @returns {import('../engine/speakers.js').Pictures}
 */
export function pictures() {
  const { cues, speakers } = getState();
  const switches = `${ST.spColors} ${ST.spNames}`;
  if (made.of && made.cues === cues && made.speakers === speakers && made.switches === switches) return made.of;
  const of = picturesOf(cues, speakers, ST);
  made = { cues, speakers, switches, of };
  return of;
}

/** Repaints the preview overlay for the video's current time (not while an export draws it). */
export function paint() {
  if (S.busy) return;
  placeArea();
  const ov = /** @type {HTMLCanvasElement} */ ($('ov'));
  const ctx = ov.getContext('2d');
  if (!ctx) return;
  ctx.clearRect(0, 0, ov.width, ov.height);
  const { cues, words } = getState();
  const t = playhead();
  const cue = cueAt(cues, t);
  if (cue) {
    const pic = pictures()(cue);
    drawSubs(ctx, ov.width, ov.height, pic.text, ST, pic.word(spokenWord(cue, words, t)), pic.tints);
  } else if (!cues.length) {
    ctx.globalAlpha = 0.55;
    drawSubs(ctx, ov.width, ov.height, SAMPLE);
    ctx.globalAlpha = 1;
  }
  for (const fn of shownListeners) fn(cue);
}
