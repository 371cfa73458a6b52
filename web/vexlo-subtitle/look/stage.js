// The preview stage: the video element, the subtitle overlay and the movable area frame.
import { S } from '../state.js';
import { $, showText } from '../dom.js';
import { reset } from '../work.js';
import { say } from '../frame/status.js';
import { segSet } from '../frame/seg.js';
import { vexloDrop } from '../frame/drop.js';
import { fmtT } from '../frame/time.js';
import { videoFacts, onVideoFacts } from '../facts.js';
import { movingArrow } from '../frame/arrows.js';
import { ST, saveST, portraitArea } from './style.js';
import { paint } from './paint.js';
import { vid, picSize, vRect, placeArea, hasPicture, parkedFacts, setParked, playhead, playing, videoLength } from './view.js';
import { chipText, dragArea, stageWidth, stageRatio, clampZoom, storedZoom, firstFrameTime, isVideoFile } from './stageMath.js';

const ZOOM_KEY = 'vexlo-subtitle-zoom';
const PLAY = '\u25B6\uFE0E Abspielen';
const PAUSE = '\u275A\u275A Pause';
const MSG_TYPE = 'Bitte eine Videodatei wählen.';
const MSG_WAIT = 'Bitte warten, bis die Erkennung fertig ist.';
const MSG_CANT_OPEN = 'Dieses Video kann der Browser nicht öffnen. Bitte als MP4 (H.264) exportieren.';
const MSG_STUCK = 'Das Video ließ sich nicht laden. Bitte noch einmal auswählen.';
/**
 * How long each try to read a video's metadata may go without any sign of progress,
 * in ms. WebKitGTK reads a whole file before its metadata where that comes last
 * (minutes for a few GB, with progress all along), and sometimes stops without a
 * word or fails once, then gives the metadata on the next try.
 */
const LOAD_TRIES_MS = [10000, 20000, 40000];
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
/** Counts loads, so that a slower earlier load never overwrites a later one. */
let loadSeq = 0;
/** Object URL of the video on the stage. */
let shownUrl = '';
/** @type {Array<(file: File, duration: number) => void>} */
const videoListeners = [];
/** @type {Array<() => void>} */
const playerListeners = [];

/**
 * Calls fn after each video has loaded onto the stage, once the work of the previous one
 * is gone.
 * @param {(file: File, duration: number) => void} fn
 */
export function onVideo(fn) {
  videoListeners.push(fn);
}

/**
 * Calls fn whenever a video element takes the stage: for each loaded video, before the
 * onVideo listeners, and for the player brought back after it let its video go. Whatever
 * listens to the element's own events binds them here.
 * @param {() => void} fn
 */
export function onPlayer(fn) {
  playerListeners.push(fn);
}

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

/** What metadataWidth gives for a video element that went silent, or that failed. */
const STALLED = -1;
const FAILED = -2;

/**
 * Resolves with the picture width once a video element knows its metadata (0 for a
 * file without a picture), FAILED on an error, or STALLED when it has gone `limit` ms
 * without reading on.
 * @param {HTMLVideoElement} v
 * @param {number} limit
 * @returns {Promise<number>}
 */
function metadataWidth(v, limit) {
  return new Promise((resolve) => {
    let timer = setTimeout(() => done(), limit);
    const alive = () => {
      clearTimeout(timer);
      timer = setTimeout(() => done(), limit);
    };
    const done = () => {
      clearTimeout(timer);
      v.removeEventListener('loadedmetadata', done);
      v.removeEventListener('error', done);
      v.removeEventListener('progress', alive);
      resolve(v.error ? FAILED : v.readyState >= HTMLMediaElement.HAVE_METADATA ? v.videoWidth : STALLED);
    };
    v.addEventListener('loadedmetadata', done);
    v.addEventListener('error', done);
    v.addEventListener('progress', alive);
  });
}

/** Stops a video element's loading and lets its media pipeline go. @param {HTMLVideoElement} v */
function release(v) {
  v.removeAttribute('src');
  v.load();
}

/**
 * Opens a file in a new, detached video element, tried again with a new element, a new
 * URL and a longer limit while it fails or stays silent. Metadata without a picture is an
 * answer: another try would only give it again. The element that opens becomes the stage's
 * video, so a file the web view cannot show (a broken file, sound only, or a picture codec
 * it lacks such as HEVC) leaves the previous video, its cues and its buttons exactly as
 * they were, and a file is read once. A new element each time also because WebKitGTK's
 * element, given one blob URL after another, sometimes stops reading a later one.
 * @param {File} file
 * @param {number} seq the load this belongs to; a newer load ends the tries
 * @returns {Promise<{video: HTMLVideoElement|null, url: string, width: number}>} the element
 *   and URL that opened, or null and '' with the last width as metadataWidth gives it
 */
async function opened(file, seq) {
  let width = FAILED;
  for (const limit of LOAD_TRIES_MS) {
    const url = URL.createObjectURL(file);
    const video = document.createElement('video');
    video.playsInline = true;
    video.preload = 'metadata';
    video.src = url;
    width = await metadataWidth(video, limit);
    if (width > 0) return { video, url, width };
    release(video);
    URL.revokeObjectURL(url);
    if (width === 0 || seq !== loadSeq) break;
  }
  return { video: null, url: '', width };
}

/**
 * Loads a dropped or chosen file into the stage and starts the work on it afresh.
 * @param {File} file
 */
async function loadVideo(file) {
  if (!isVideoFile(file)) { say(MSG_TYPE, 'err'); return; }
  // A run that finished after a new video was loaded would lay the old video's
  // subtitles over the new one, so both the export and a recognition run hold the video.
  if (S.busy || S.running) { say(MSG_WAIT, 'err'); return; }
  const seq = ++loadSeq;
  say('');
  const { video, url, width } = await opened(file, seq);
  // A file that did not open, a newer load, or a run started while the file was being
  // tried leaves the stage as it was.
  if (seq !== loadSeq || !video || S.busy || S.running) {
    if (video) { release(video); URL.revokeObjectURL(url); }
    if (seq === loadSeq) say(!video ? (width === STALLED ? MSG_STUCK : MSG_CANT_OPEN) : MSG_WAIT, 'err');
    return;
  }
  if (parkedFacts()) endPark();
  putOnStage(video, url);
  S.file = file;
  showVideo(file);
}

/**
 * Puts a video element that has opened `url` on the stage, in place of the one there.
 * @param {HTMLVideoElement} video @param {string} url
 */
function putOnStage(video, url) {
  const old = vid();
  release(old);
  video.id = old.id;
  bindVideo(video);
  old.replaceWith(video);
  if (shownUrl) URL.revokeObjectURL(shownUrl);
  shownUrl = url;
  for (const fn of playerListeners) fn();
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

/** The steps after a video with a picture has loaded. @param {File} file */
function showVideo(file) {
  const v = vid();
  $('ph').hidden = true;
  showInfo(videoFacts().hdr !== null);
  fitStage();
  if (v.videoHeight > v.videoWidth) portraitArea();
  v.currentTime = firstFrameTime(v.duration); // the completed seek repaints
  reset();
  for (const id of ['go', 'play', 'addCue']) /** @type {HTMLButtonElement} */ ($(id)).disabled = false;
  $('play').textContent = PLAY;
  placeArea();
  paint();
  wake(); // the time label; the element's own events came before it was on the stage
  for (const fn of videoListeners) fn(file, v.duration);
}

/**
 * Moves the preview to `t` seconds, within the video. A parked player is brought back
 * there.
 * @param {number} t
 */
export function seek(t) {
  const end = videoLength();
  const at = Math.max(0, Number.isFinite(end) ? Math.min(end, t) : t);
  const parked = parkedFacts();
  if (parked) {
    setParked({ ...parked, t: at });
    void unpark();
    return;
  }
  vid().currentTime = at;
}

/** The parked player's way back under way, or null. @type {Promise<void>|null} */
let unparking = null;

/**
 * How long WebKitGTK takes to let an emptied element's media pipeline go, in ms: it frees
 * the memory some 300 ms after the element empties, and says nothing when it has.
 */
const PLAYER_GONE_MS = 500;

/**
 * Lets the preview's player go while the stage stands still for long (the shell's export):
 * WebKit's decoder holds frames of the video's full size, a set per processor, some
 * hundreds of MiB for 4K. A still of the picture on show takes its place, and the page
 * reads the video's size, length and playhead from what was kept (view.js). Resolves once
 * the player's memory is given back.
 * @returns {Promise<() => Promise<void>>} brings the player back where the preview stands then
 */
export async function parkPlayer() {
  const v = vid();
  if (parkedFacts() || !shownUrl || !v.videoWidth || !v.paused) return () => unparking ?? Promise.resolve();
  showStill(v);
  setParked({ w: v.videoWidth, h: v.videoHeight, duration: v.duration, t: v.currentTime });
  unparking = null;
  release(v);
  await new Promise((resolve) => setTimeout(resolve, PLAYER_GONE_MS));
  return unpark;
}

/**
 * Draws the picture on show, as the stage shows it (through the HDR view where that is
 * on), into the still that covers the picture while the player is parked.
 * @param {HTMLVideoElement} v
 */
function showStill(v) {
  const still = /** @type {HTMLCanvasElement} */ ($('still'));
  const hdr = /** @type {HTMLCanvasElement} */ ($('hdr'));
  const ov = /** @type {HTMLCanvasElement} */ ($('ov'));
  still.width = ov.width;
  still.height = ov.height;
  still.getContext('2d')?.drawImage(hdr.hidden ? v : hdr, 0, 0, still.width, still.height);
  still.hidden = false;
}

/**
 * Gives the parked player its video again, in an element of its own, and seeks it to the
 * playhead; the still goes once the picture is back. Several calls share one way back.
 * @returns {Promise<void>}
 */
function unpark() {
  unparking ??= (async () => {
    const seq = loadSeq;
    // A fresh element: the one that let its video go, given it again, on a busy machine
    // often never reads it or fails to decode it (WebKitGTK).
    const { video, url } = S.file ? await opened(S.file, seq) : { video: null, url: '' };
    if (seq !== loadSeq) { // another video took the stage meanwhile
      if (video) { release(video); URL.revokeObjectURL(url); }
      return;
    }
    const parked = parkedFacts();
    if (video && parked) {
      putOnStage(video, url);
      // A jump asked for while the element seeks moves the playhead once more.
      for (let t = parked.t; ;) {
        await seekedAt(video, t);
        const now = parkedFacts();
        if (!now || now.t === t) break;
        t = now.t;
      }
      // 'seeked' comes before the sought frame reaches the screen; the still stays over
      // it until then, so the picture does not blink.
      await nextFrames(2);
      if (vid() !== video) return;
    } else {
      say(MSG_STUCK, 'err');
    }
    endPark();
    paint();
  })();
  return unparking;
}

/**
 * Resolves after `n` animation frames.
 * @param {number} n
 * @returns {Promise<void>}
 */
function nextFrames(n) {
  return new Promise((resolve) => {
    const step = () => (--n > 0 ? requestAnimationFrame(step) : resolve());
    requestAnimationFrame(step);
  });
}

/** The player holds its video again: the kept facts and the still go. */
function endPark() {
  setParked(null);
  /** @type {HTMLCanvasElement} */ ($('still')).hidden = true;
}

/**
 * Seeks a video and resolves once it got there, or after 10 s without an answer.
 * @param {HTMLVideoElement} v @param {number} t
 * @returns {Promise<void>}
 */
function seekedAt(v, t) {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      v.removeEventListener('seeked', done);
      v.removeEventListener('error', done);
      resolve();
    };
    const timer = setTimeout(done, 10000);
    v.addEventListener('seeked', done);
    v.addEventListener('error', done);
    v.currentTime = t;
  });
}

/** Starts or pauses playback; the button shows what the next click does. */
function togglePlay() {
  const v = vid();
  if (v.paused) {
    // The player's return puts a new element on the stage: play whichever is there then.
    const start = () => vid().play().catch(() => { $('play').textContent = PLAY; });
    if (parkedFacts()) void unpark().then(start);
    else start();
    $('play').textContent = PAUSE;
  } else {
    v.pause();
    $('play').textContent = PLAY;
  }
}

/** Space toggles playback, except where the key belongs to a field or a button. @param {KeyboardEvent} e */
function onKey(e) {
  if (e.code !== 'Space' || e.defaultPrevented) return;
  const el = document.activeElement;
  if (el && (/^(INPUT|TEXTAREA|SELECT|BUTTON)$/.test(el.tagName) || el.matches('[role=button], [role=slider]'))) return;
  if (!S.file || S.busy) return;
  e.preventDefault();
  $('play').click();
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

/** Lets a stage video play on a click, repaint after a seek and wake the loop. @param {HTMLVideoElement} v */
function bindVideo(v) {
  v.addEventListener('click', () => $('play').click());
  v.addEventListener('ended', () => { $('play').textContent = PLAY; });
  v.addEventListener('seeked', () => paint());
  for (const type of WAKING) v.addEventListener(type, wake);
}

/** Binds the stage: video drop zone, playback, keys, area dragging, zoom and resize handling. */
export function bindStage() {
  const area = $('area');
  bindVideo(vid());
  vexloDrop($('drop'), loadVideo);
  $('play').addEventListener('click', togglePlay);
  document.addEventListener('keydown', onKey);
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
