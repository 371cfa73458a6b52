// Where the picture is on the stage: the video element, the picture rectangle, and the
// area frame and overlay placed over it. Shared by the stage, the painter and the pickers.
import { $ } from '../dom.js';
import { ST } from './style.js';
import { NO_VIDEO, containRect, frameRect, overlayPixels } from './stageMath.js';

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

/** The stage's player lets its media go (facts) or holds it again (null). @param {Parked|null} facts */
export function setParked(facts) {
  parked = facts;
}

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

/**
 * The picture's rectangle on the stage in CSS pixels: the same "contain" fit the video
 * element draws, so it matches the picture also while the stage is resizing.
 * @returns {{x:number,y:number,w:number,h:number}}
 */
export function vRect() {
  const stage = $('stage');
  const sh = vid().clientHeight || stage.clientHeight;
  const { w, h } = picSize();
  return containRect(stage.clientWidth, sh, w, h);
}

/** Places the area frame and the overlay over the picture; resizes the overlay only on change. */
export function placeArea() {
  const r = vRect();
  const f = frameRect(r, ST.box);
  const area = $('area');
  Object.assign(area.style, { left: f.left + 'px', top: f.top + 'px', width: f.width + 'px', height: f.height + 'px' });
  const ov = /** @type {HTMLCanvasElement} */ ($('ov'));
  // The HDR preview, the still of a parked player and the safe zones lie exactly over the
  // picture too; the canvases size their own pixels when they draw.
  for (const over of [ov, $('hdr'), $('still'), $('safe')]) {
    Object.assign(over.style, { left: r.x + 'px', top: r.y + 'px', width: r.w + 'px', height: r.h + 'px' });
  }
  const px = overlayPixels(r, globalThis.devicePixelRatio);
  // Assigning a canvas size clears it and reallocates its store, even to the same value.
  if (ov.width !== px.w) ov.width = px.w;
  if (ov.height !== px.h) ov.height = px.h;
}
