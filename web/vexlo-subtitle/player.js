// The preview's player: the one video element. It loads a file (tried again while the web
// view fails or stays silent), plays, pauses and seeks, lets its video go while the stage
// stands still for long and takes it back, and tells the page when a video or an element
// takes the stage. Features read the video through it; the stage only draws.
import { S } from './state.js';
import { $ } from './dom.js';
import { reset } from './work.js';
import { say } from './frame/status.js';
import { vexloDrop } from './frame/drop.js';
import { onShellNotice } from './frame/shell.js';
import { NO_VIDEO, firstFrameTime, isVideoFile } from './playerMath.js';
import { STALLED, opened, release, forget } from './playerOpen.js';

const PLAY = '\u25B6\uFE0E Abspielen';
const PAUSE = '\u275A\u275A Pause';
const MSG_TYPE = 'Bitte eine Videodatei wählen.';
const MSG_WAIT = 'Bitte warten, bis die Erkennung fertig ist.';
const MSG_CANT_OPEN = 'Dieses Video kann der Browser nicht öffnen. Bitte als MP4 (H.264) exportieren.';
const MSG_STUCK = 'Das Video ließ sich nicht laden. Bitte noch einmal auswählen.';

/** The preview's video element. @returns {HTMLVideoElement} */
export const vid = () => /** @type {HTMLVideoElement} */ ($('vid'));

/**
 * What the stage knew of its video when its player let the media go (while the shell
 * exports, a still stands in for the picture): the page reads these as it would read the
 * element. Null while the player holds the video.
 * @typedef {{w: number, h: number, duration: number, t: number}} Parked
 * @type {Parked|null}
 */
let parked = null;

/** What stands in for the player, or null while it holds the video. */
export const parkedFacts = () => parked;

/** Pixel size of the loaded video, or 16×9 while none is loaded. */
export function picSize() {
  if (parked) return { w: parked.w, h: parked.h };
  const v = vid();
  return v && v.videoWidth ? { w: v.videoWidth, h: v.videoHeight } : NO_VIDEO;
}

/** Where the preview stands in the video, in seconds. */
export const playhead = () => (parked ? parked.t : vid().currentTime || 0);

/** The loaded video's length in seconds, NaN while none is loaded. */
export const videoLength = () => (parked ? parked.duration : vid().duration);

/** Whether the preview's video is playing. */
export const playing = () => !parked && !vid().paused && !vid().ended;

/** Whether a video with a picture is on the stage. */
export const hasPicture = () => Boolean(parked || vid().videoWidth);

/**
 * Pixel size of the loaded video, or that of 1080p while none is loaded: the size the
 * subtitles are laid out for.
 */
export function frameSize() {
  return hasPicture() ? picSize() : { w: 1920, h: 1080 };
}

/**
 * What the picture on the stage can be read from, with its pixel size: the video, or the
 * still that stands in for it while the player is parked.
 * @returns {{source: CanvasImageSource, w: number, h: number}}
 */
export function pictureSource() {
  if (parked) {
    const still = /** @type {HTMLCanvasElement} */ ($('still'));
    return { source: still, w: still.width, h: still.height };
  }
  const v = vid();
  return { source: v, w: v.videoWidth, h: v.videoHeight };
}

/** Counts loads, so that a slower earlier load never overwrites a later one. */
let loadSeq = 0;
/** Address of the video on the stage: the shell's, or an object URL of the file. */
let shownUrl = '';
/** @type {Array<(file: File, duration: number) => void>} */
const videoListeners = [];
/** @type {Array<() => void>} */
const playerListeners = [];
/** @type {Array<() => void>} */
const returnListeners = [];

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

/**
 * Calls fn once the parked player's way back has ended, its still gone: with its video
 * again, or without it when the video did not open.
 * @param {() => void} fn
 */
export function onPlayerBack(fn) {
  returnListeners.push(fn);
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
  const { video, url, width } = await opened(file, () => seq === loadSeq);
  // A file that did not open, a newer load, or a run started while the file was being
  // tried leaves the stage as it was.
  if (seq !== loadSeq || !video || S.busy || S.running) {
    if (video) { release(video); forget(url); }
    if (seq === loadSeq) say(!video ? (width === STALLED ? MSG_STUCK : MSG_CANT_OPEN) : MSG_WAIT, 'err');
    return;
  }
  if (parked) endPark();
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
  if (shownUrl) forget(shownUrl);
  shownUrl = url;
  for (const fn of playerListeners) fn();
}

/** The player's steps after a video with a picture has loaded; the stage draws it as it listens. @param {File} file */
function showVideo(file) {
  const v = vid();
  v.currentTime = firstFrameTime(v.duration); // the completed seek repaints
  reset();
  for (const id of ['go', 'play', 'addCue']) /** @type {HTMLButtonElement} */ ($(id)).disabled = false;
  $('play').textContent = PLAY;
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
  if (parked) {
    parked = { ...parked, t: at };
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
 * reads the video's size, length and playhead from what was kept. Resolves once the
 * player's memory is given back.
 * @returns {Promise<() => Promise<void>>} brings the player back where the preview stands then
 */
export async function parkPlayer() {
  const v = vid();
  if (parked || !shownUrl || !v.videoWidth || !v.paused) return () => unparking ?? Promise.resolve();
  showStill(v);
  parked = { w: v.videoWidth, h: v.videoHeight, duration: v.duration, t: v.currentTime };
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
    const { video, url } = S.file ? await opened(S.file, () => seq === loadSeq, true) : { video: null, url: '' };
    if (seq !== loadSeq) { // another video took the stage meanwhile
      if (video) { release(video); forget(url); }
      return;
    }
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
    for (const fn of returnListeners) fn();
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
  parked = null;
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
    if (parked) void unpark().then(start);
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

/** Lets a stage video play on a click and show the play button again at its end. @param {HTMLVideoElement} v */
function bindVideo(v) {
  v.addEventListener('click', () => $('play').click());
  v.addEventListener('ended', () => { $('play').textContent = PLAY; });
}

/**
 * A file handed to the shell from outside (its command line, a second start of the app
 * with a file, "Open with" in a file manager) is opened as the user would: the shell asks
 * for the video's file chooser and answers it with that file. The notice comes as a script
 * the shell runs, so the chooser opens as at a click.
 * @param {import('./frame/shell.js').ShellNotice} notice
 */
function openFromOutside(notice) {
  if (notice.kind !== 'open') return;
  /** @type {HTMLInputElement|null} */ ($('drop').querySelector('input[type=file]'))?.click();
}

/** Binds the player: the video drop zone, the play button, the space bar and the files the shell opens. */
export function bindPlayer() {
  bindVideo(vid());
  vexloDrop($('drop'), loadVideo);
  $('play').addEventListener('click', togglePlay);
  document.addEventListener('keydown', onKey);
  onShellNotice(openFromOutside);
  // Now the page can open what the shell was handed before it was there; a shell without
  // the command has nothing to hand over.
  globalThis.__shellBridge?.invoke('ready_to_open', {}).catch(() => {});
}
