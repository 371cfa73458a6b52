// The timeline strip's window onto the video: which stretch of time it shows across how many
// pixels, and the arithmetic between the two. Pure; the strip keeps one view and replaces it.

/**
 * @typedef {{start:number, span:number, width:number}} StripView
 *   start: the time at the left edge in seconds; span: the seconds across the strip;
 *   width: the strip's width in CSS pixels
 */

/** The narrowest stretch the strip zooms in to, in seconds. */
export const MIN_SPAN = 2;
/** The factor of one press of the strip's zoom buttons. */
export const ZOOM_STEP = 2;
/** What the strip spans while no video (or no length) is known, in seconds. */
export const NO_LENGTH = 60;

/** @param {number} d a video's length, NaN or 0 while unknown */
const lengthOf = (d) => (Number.isFinite(d) && d > 0 ? d : NO_LENGTH);

/**
 * The x position of a time, in CSS pixels from the strip's left edge.
 * @param {number} t seconds @param {StripView} v
 */
export const xOf = (t, v) => ((t - v.start) * v.width) / v.span;

/**
 * The time at an x position.
 * @param {number} x CSS pixels from the left edge @param {StripView} v
 */
export const timeOf = (x, v) => v.start + (x * v.span) / v.width;

/**
 * The view brought within bounds: the span between MIN_SPAN (or the whole video, when
 * shorter) and the whole video, the start so that the view never leaves the video.
 * @param {StripView} v @param {number} duration
 * @returns {StripView}
 */
export function clampView(v, duration) {
  const whole = lengthOf(duration);
  const span = Math.min(whole, Math.max(Math.min(MIN_SPAN, whole), v.span));
  const start = Math.min(whole - span, Math.max(0, v.start));
  return { start, span, width: v.width };
}

/**
 * The whole video across the strip.
 * @param {number} width @param {number} duration
 * @returns {StripView}
 */
export const wholeView = (width, duration) => ({ start: 0, span: lengthOf(duration), width });

/**
 * Zoomed by a factor (above 1 zooms in), keeping the time under x where it is.
 * @param {StripView} v @param {number} factor @param {number} x @param {number} duration
 * @returns {StripView}
 */
export function zoomAt(v, factor, x, duration) {
  const anchor = timeOf(x, v);
  const span = clampView({ ...v, span: v.span / factor }, duration).span;
  return clampView({ start: anchor - (x * span) / v.width, span, width: v.width }, duration);
}

/**
 * Scrolled by a number of pixels (positive: later).
 * @param {StripView} v @param {number} dx @param {number} duration
 * @returns {StripView}
 */
export const scrollBy = (v, dx, duration) => clampView({ ...v, start: v.start + (dx * v.span) / v.width }, duration);

/**
 * Where a view that follows the playhead stands: unchanged while the playhead is in sight,
 * otherwise turned to the page that starts at the playhead.
 * @param {StripView} v @param {number} t @param {number} duration
 * @returns {StripView}
 */
export function followPage(v, t, duration) {
  if (t >= v.start && t < v.start + v.span) return v;
  return clampView({ ...v, start: t }, duration);
}

/** Steps between ruler marks, in seconds: the first that leaves room for a label wins. */
const RULER_STEPS = [0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600];

/**
 * The ruler's marks: the times of the visible marks, at least `room` pixels apart.
 * @param {StripView} v @param {number} room pixels a label needs
 * @returns {{step:number, times:number[]}}
 */
export function rulerMarks(v, room) {
  const step = RULER_STEPS.find((s) => (s * v.width) / v.span >= room) ?? RULER_STEPS[RULER_STEPS.length - 1];
  const times = [];
  for (let k = Math.ceil(v.start / step); k * step <= v.start + v.span; k++) times.push(k * step);
  return { step, times };
}
