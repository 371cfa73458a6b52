// The preview stage: the subtitle overlay over the player's picture, the movable area
// frame, the stage's size and zoom, and the preview loop. The video itself is the player's.
import { S } from '../state.js';
import { $, showText } from '../dom.js';
import { segSet } from '../frame/seg.js';
import { fmtT } from '../frame/time.js';
import { videoFacts, onVideoFacts } from '../facts.js';
import { movingArrow } from '../frame/arrows.js';
import { vid, picSize, hasPicture, playhead, playing, videoLength, onVideo, onPlayer, onPlayerBack } from '../player.js';
import { ST, saveST, portraitArea } from './style.js';
import { paint } from './paint.js';
import { vRect, placeArea } from './view.js';
import { chipText, dragArea, stageWidth, stageRatio, clampZoom, storedZoom } from './stageMath.js';

const ZOOM_KEY = 'vexlo-subtitle-zoom';
/** Arrow-key steps of the area frame in fractions of the picture, plain and with Shift. */
const AREA_STEP = [0.01, 0.1];

/** Preview zoom in percent. */
let PZ = 100;
/**
 * The pointer drag of the area frame under way, or null: what it changes, where it started,
 * the area then and the picture rectangle.
 * @type {{mode: 'move'|'size', x: number, y: number, b: import('./style.js').Area,
 *   r: {x: number, y: number, w: number, h: number}}|null}
 */
let drag = null;
/** Sizes the stage for the video and the zoom, updates the format chip, then places and repaints. */
export function fitStage() {
  const { w, h } = picSize();
  const stage = $('stage');
  stage.style.aspectRatio = stageRatio(w, h);
  stage.style.width = stageWidth(w, h, PZ);
  const chip = $('fmtChip');
  chip.hidden = !hasPicture();
  chip.textContent = chip.hidden ? '' : chipText(w, h);
  requestAnimationFrame(() => { placeArea(); paint(); });
}

/** Shows the zoom in its label. */
function showZoom() {
  $('zVal').textContent = PZ + ' %';
}

/**
 * Sets the preview zoom (10 % steps within 50..200), stores it and refits the stage.
 * @param {number} z percent
 */
export function setZoom(z) {
  PZ = clampZoom(z);
  try { localStorage.setItem(ZOOM_KEY, String(PZ)); } catch { /* zoom just is not kept */ }
  showZoom();
  fitStage();
}

/** Reads the stored zoom (100 when absent or unusable) and binds the zoom buttons. */
function bindZoom() {
  let text = null;
  try { text = localStorage.getItem(ZOOM_KEY); } catch { /* storage refused: default zoom */ }
  PZ = storedZoom(text);
  $('zOut').addEventListener('click', () => setZoom(PZ - 10));
  $('zIn').addEventListener('click', () => setZoom(PZ + 10));
  $('zVal').addEventListener('click', () => setZoom(100));
}

/** Shows the zoom label and fits the stage; one of the page's last start-up steps. */
export function initZoom() {
  showZoom();
  fitStage();
}

/** Whether the load line names the picture as HDR; the facts also change as the sound's peaks grow. */
let infoHdr = false;

/**
 * The load line: the video's name, size and length, and that its HDR picture is shown
 * and exported as SDR.
 * @param {boolean} hdr
 */
function showInfo(hdr) {
  infoHdr = hdr;
  if (!S.file || !hasPicture()) return;
  const { w, h } = picSize();
  const parts = [S.file.name, `${w}×${h}`, fmtT(videoLength())];
  if (hdr) parts.push('HDR → SDR');
  showText($('vinfo'), parts.join(' · '));
}

/** The stage's part once a video with a picture has loaded: the load line, the fit, the frame and a repaint. */
function showVideo() {
  const v = vid();
  $('ph').hidden = true;
  showInfo(videoFacts().hdr !== null);
  fitStage();
  if (v.videoHeight > v.videoWidth) portraitArea();
  placeArea();
  paint();
  wake(); // the time label; the element's own events came before it was on the stage
}

/** Pointer-down on the frame: a drag of the whole area, or of its size from the knob. @param {PointerEvent} e */
function onAreaDown(e) {
  if (S.busy) return;
  const area = $('area');
  drag = {
    mode: e.target instanceof Node && $('knob').contains(e.target) ? 'size' : 'move',
    x: e.clientX,
    y: e.clientY,
    b: { ...ST.box },
    r: vRect(),
  };
  area.setPointerCapture(e.pointerId);
  e.preventDefault();
}

/** @param {PointerEvent} e */
function onAreaMove(e) {
  if (!drag) return;
  const dx = (e.clientX - drag.x) / drag.r.w;
  const dy = (e.clientY - drag.y) / drag.r.h;
  setArea(dragArea(drag.mode, drag.b, dx, dy));
}

function onAreaUp() {
  if (!drag) return;
  drag = null;
  saveST();
}

/**
 * The area changed by hand: no placement button stays on; the frame and overlay follow.
 * @param {import('./style.js').Area} box
 */
function setArea(box) {
  ST.box = box;
  ST.place = '';
  segSet('place', '');
  placeArea();
  paint();
}

/**
 * Arrow keys move the focused frame, or size it from the focused knob; Shift takes big steps.
 * @param {KeyboardEvent} e
 */
function onAreaKey(e) {
  const d = movingArrow(e);
  if (!d || S.busy) return;
  e.preventDefault();
  const step = AREA_STEP[e.shiftKey ? 1 : 0];
  const mode = e.target === $('knob') ? 'size' : 'move';
  setArea(dragArea(mode, ST.box, d.x * step, d.y * step, false));
  saveST();
}

/** Repaints the overlay over the picture as it is now. */
function reposition() {
  placeArea();
  paint();
}

/** Whether the preview loop has asked for the next animation frame. */
let frameAsked = false;

/**
 * Asks the preview loop for a frame. While the video plays, the loop repaints and shows
 * the time on every frame; once it stands still, it shows the time once more and sleeps,
 * so a page that sits idle does no work per frame. The video's own events wake it; any
 * other change repaints through paint().
 */
function wake() {
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(frame);
}

/** One animation frame of the preview loop (nothing while an export draws). */
function frame() {
  frameAsked = false;
  if (S.busy) return;
  const moving = playing();
  if (moving) paint();
  if (Number.isFinite(videoLength())) {
    showText($('time'), `${fmtT(playhead())} / ${fmtT(videoLength())}`);
  }
  if (moving) wake();
}

/** Events of a stage video after which the preview loop has something to show. */
const WAKING = ['play', 'playing', 'pause', 'seeked', 'timeupdate', 'durationchange'];

/** Lets the stage's video repaint after a seek and wake the loop. */
function followVideo() {
  const v = vid();
  v.addEventListener('seeked', () => paint());
  for (const type of WAKING) v.addEventListener(type, wake);
}

/**
 * Binds the stage: the player's video and its return, area dragging, zoom and resize
 * handling. Its part of a loaded video comes first, before the features draw theirs.
 */
export function bindStage() {
  const area = $('area');
  followVideo();
  onPlayer(followVideo);
  onVideo(showVideo);
  onPlayerBack(() => paint());
  area.addEventListener('pointerdown', onAreaDown);
  area.addEventListener('pointermove', onAreaMove);
  area.addEventListener('pointerup', onAreaUp);
  area.addEventListener('pointercancel', onAreaUp);
  area.addEventListener('keydown', onAreaKey);
  $('showArea').addEventListener('change', (e) => {
    $('stage').classList.toggle('noarea', !(/** @type {HTMLInputElement} */ (e.target)).checked);
  });
  // Only the HDR fact belongs in the line. Rewriting it on every fact would put the video
  // shown so far back into it while the next one is still loading.
  onVideoFacts((facts) => {
    if ((facts.hdr !== null) !== infoHdr) showInfo(facts.hdr !== null);
  });
  window.addEventListener('resize', reposition);
  if (typeof ResizeObserver === 'function') new ResizeObserver(reposition).observe($('stage'));
  bindZoom();
}

/** Starts the preview loop; from then on the video's events keep it going while it plays. */
export function startLoop() {
  wake();
}
