// The timeline strip under the preview: what it shows (the view), the canvas it paints and
// the playhead over it. It draws only when something it shows has changed, on the next
// frame; while nothing changes it asks for no frames at all.
import { $ } from '../dom.js';
import { getState, subscribe } from '../work.js';
import { videoFacts, onVideoFacts } from '../facts.js';
import { currentPick, onPick } from '../pick.js';
import { perFrame } from '../frame/perFrame.js';
import { fmtC } from '../frame/time.js';
import { vid, playhead, playing, videoLength, onPlayer, onVideo } from '../player.js';
import { clampView, wholeView, zoomAt, scrollBy, followPage, xOf, ZOOM_STEP } from '../engine/stripView.js';
import { emptyPyramid, growPyramid, columnPeaks, waveGain } from '../engine/peakColumns.js';
import { drawBackdrop, drawStrip, textFitter } from './stripDraw.js';
import { cueColour } from '../engine/speakers.js';
import { showBlocks } from './stripBlocks.js';

/** @typedef {import('../engine/stripView.js').StripView} StripView */

/** Device pixels per CSS pixel at most: sharper costs more per redraw for little. */
const MAX_SCALE = 2;

/** @type {StripView} */
let view = wholeView(0, NaN);
/** The cue being dragged, where it stands now, or null. @type {{i:number, s:number, e:number}|null} */
let live = null;
/** Whether the view turns its page with the playhead; the user's own scrolling ends it. */
let follow = true;
let pyramid = emptyPyramid();
/** @type {Float32Array} */
let columns = new Float32Array(0);
/** @type {((text: string, room: number) => string)|null} */
let fits = null;
/** The ruler and the waveform as last drawn, and whether the view or the peaks changed since. */
let backdrop = /** @type {HTMLCanvasElement|null} */ (null);
let backdropStale = true;

/** The strip's canvas. */
const canvas = () => /** @type {HTMLCanvasElement} */ ($('stripCv'));

/** The video's length, NaN while unknown. */
const duration = videoLength;

/** What the strip shows now. @returns {StripView} */
export const stripView = () => view;

/** Whether the view follows the playhead. */
export const following = () => follow;

/**
 * Shows another stretch of time.
 * @param {StripView} next @param {boolean} byUser the user scrolled or zoomed: stop following
 */
export function setView(next, byUser) {
  if (byUser) follow = false;
  const v = clampView(next, duration());
  if (v.start === view.start && v.span === view.span && v.width === view.width) return;
  view = v;
  backdropStale = true;
  redraw();
  placeHead();
}

/** Zooms by a factor around x (CSS pixels), by the user. @param {number} factor @param {number} x */
export const zoomBy = (factor, x) => setView(zoomAt(view, factor, x, duration()), true);

/** Scrolls by dx CSS pixels, by the user. @param {number} dx */
export const scrollStrip = (dx) => setView(scrollBy(view, dx, duration()), true);

/**
 * Shows the cue being dragged at its momentary times, or nothing dragged.
 * @param {{i:number, s:number, e:number}|null} next
 */
export function setLive(next) {
  live = next;
  showTimes();
  redraw();
}

/** The dragged cue's times, else the picked cue's, in the strip's header. */
function showTimes() {
  const p = currentPick();
  const at = live ?? p?.cue;
  $('stripTimes').textContent = at ? `${fmtC(at.s)} – ${fmtC(at.e)}` : '';
}

/** Brings a cue into sight, turning to its page when it lies outside the view. @param {{s:number, e:number}} cue */
export function reveal(cue) {
  if (cue.e > view.start && cue.s < view.start + view.span) return;
  setView({ ...view, start: cue.s - view.span / 3 }, false);
}

/** The canvas's pixel store sized for the strip; reassigned only when it changes. */
function sizeCanvas() {
  const cv = canvas();
  const width = cv.clientWidth;
  const scale = Math.min(MAX_SCALE, globalThis.devicePixelRatio || 1);
  const w = Math.round(width * scale);
  const h = Math.round(cv.clientHeight * scale);
  if (cv.width !== w) cv.width = w;
  if (cv.height !== h) cv.height = h;
  if (width !== view.width) setView({ ...view, width }, false);
  return { width, height: cv.clientHeight, scale };
}

/**
 * The ruler and the waveform for the view, redrawn only when they changed.
 * @param {HTMLCanvasElement} cv @param {{width:number, height:number, scale:number}} size
 */
function backdropFor(cv, size) {
  if (!backdrop) backdrop = document.createElement('canvas');
  const ctx = backdrop.getContext('2d');
  if (!ctx) return backdrop;
  if (backdrop.width !== cv.width || backdrop.height !== cv.height) {
    backdrop.width = cv.width;
    backdrop.height = cv.height;
    backdropStale = true;
  }
  if (!backdropStale) return backdrop;
  backdropStale = false;
  const peaks = videoFacts().peaks;
  if (columns.length !== cv.width * 2) columns = new Float32Array(cv.width * 2);
  drawBackdrop(ctx, {
    ...size,
    view,
    columns: !peaks ? null : peaks.noSound ? new Float32Array(0) : columnPeaks(pyramid, view.start, view.span / cv.width, columns),
    gain: waveGain(pyramid),
  });
  return backdrop;
}

/** Paints the strip as it stands. */
function drawNow() {
  const cv = canvas();
  const ctx = cv.getContext('2d');
  const size = sizeCanvas();
  if (!ctx || !view.width) return;
  if (!fits) fits = textFitter((text) => ctx.measureText(text).width);
  const { cues, speakers } = getState();
  const under = backdropFor(cv, size);
  const tint = speakers.length ? (/** @type {import('../work.js').Cue} */ cue) => cueColour(speakers, cue) : undefined;
  drawStrip(ctx, { scale: size.scale, width: size.width, view, cues, picked: currentPick()?.i ?? -1, live, fits, tint }, under);
  showBlocks(view, cues, currentPick()?.i ?? -1, live);
}

/** Redraws once on the next frame, however often asked before it. */
export const redraw = perFrame(drawNow);

/** Puts the playhead over the time the video stands at; in playback the view follows it. */
function placeHead() {
  const t = playhead();
  if (follow && playing()) {
    const turned = followPage(view, t, duration());
    if (turned !== view) setView(turned, false);
  }
  const x = xOf(t, view);
  const head = $('stripHead');
  head.hidden = !(x >= 0 && x <= view.width);
  head.style.transform = `translateX(${Math.round(x)}px)`;
}

/** Whether the playhead loop has asked for the next frame. */
let headAsked = false;

/** Moves the playhead every frame while the video plays, and once more when it stops. */
function headLoop() {
  if (headAsked) return;
  headAsked = true;
  requestAnimationFrame(() => {
    headAsked = false;
    placeHead();
    if (playing()) headLoop();
  });
}

/** A video element on the stage (each video and each return of the player has its own): the playhead follows its playback. */
function followPlayer() {
  const v = vid();
  v.addEventListener('play', () => { follow = true; headLoop(); });
  for (const type of ['seeked', 'pause', 'timeupdate']) v.addEventListener(type, headLoop);
}

/** A new video on the stage: the whole of it across the strip. */
function showVideo() {
  follow = true;
  setView(wholeView(view.width, duration()), false);
  headLoop();
}

/** @param {import('../facts.js').VideoFacts} facts */
function takePeaks(facts) {
  const peaks = facts.peaks;
  $('stripNote').hidden = !peaks?.noSound;
  if (peaks && !peaks.noSound) pyramid = growPyramid(pyramid, peaks);
  else pyramid = emptyPyramid();
  backdropStale = true;
  redraw();
}

/** Binds the strip to the work, the pick, the video's facts, the stage's video and its own size. */
export function bindStrip() {
  onPlayer(followPlayer);
  onVideo(showVideo);
  subscribe(() => { showTimes(); redraw(); });
  onPick((p) => {
    showTimes();
    if (p) reveal(p.cue);
    redraw();
  });
  onVideoFacts(takePeaks);
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => redraw()).observe(canvas());
  $('stripIn').addEventListener('click', () => zoomBy(ZOOM_STEP, view.width / 2));
  $('stripOut').addEventListener('click', () => zoomBy(1 / ZOOM_STEP, view.width / 2));
  redraw();
}
