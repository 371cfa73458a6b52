// Where the apps of the big short-video platforms cover a vertical (9:16) video with their own
// buttons, captions and bars, as fractions of the frame, and which of them a subtitle area
// reaches into. Pure: the stage's layer draws these rectangles, node checks them.
//
// The figures follow the platforms' own creative guidance for 9:16 video, recalled without
// access to the pages themselves, so the exact edges are not verified against their current
// templates (which also change from one app version to the next):
//  - TikTok: the safe zone of TikTok's ads guidance for in-feed video (1080 × 1920): about
//    130 px at the top (the "Folge ich | Für dich" bar), about 400 px at the bottom (name,
//    caption, sound) and a column of about 140 px on the right (profile, like, comment,
//    save, share) from a third of the height down to the caption;
//  - Instagram Reels: Meta's guidance for Reels: keep about 14 % at the top and 35 % at the
//    bottom free of text and logos; the buttons on the right lie within that bottom part;
//  - YouTube Shorts: Google's guidance for Shorts: the bar at the top (about 12 %), the title,
//    channel and subscribe button at the bottom (about 22 %) and the buttons on the right
//    (about 12 % wide) above them.
import { fmtName } from './stageMath.js';

/**
 * @typedef {{x:number, y:number, w:number, h:number}} Rect fractions of the frame
 * @typedef {{name:string, rects: readonly Rect[]}} Platform
 */

/** @type {readonly Platform[]} */
export const PLATFORMS = Object.freeze([
  {
    name: 'TikTok',
    rects: [{ x: 0, y: 0, w: 1, h: 0.07 }, { x: 0, y: 0.79, w: 1, h: 0.21 }, { x: 0.87, y: 0.33, w: 0.13, h: 0.46 }],
  },
  {
    name: 'Instagram Reels',
    rects: [{ x: 0, y: 0, w: 1, h: 0.14 }, { x: 0, y: 0.65, w: 1, h: 0.35 }],
  },
  {
    name: 'YouTube Shorts',
    rects: [{ x: 0, y: 0, w: 1, h: 0.12 }, { x: 0, y: 0.78, w: 1, h: 0.22 }, { x: 0.88, y: 0.4, w: 0.12, h: 0.38 }],
  },
]);

/** Whether a picture of w × h pixels is a 9:16 video, within the format chip's tolerance. @param {number} w @param {number} h */
export const isVertical = (w, h) => w > 0 && h > 0 && fmtName(w, h) === '9:16';

/** Whether two rectangles share more than an edge. @param {Rect} a @param {Rect} b */
const overlaps = (a, b) => a.x < b.x + b.w - 1e-9 && b.x < a.x + a.w - 1e-9 && a.y < b.y + b.h - 1e-9 && b.y < a.y + a.h - 1e-9;

/**
 * The platforms whose covered areas the subtitle area reaches into, in list order.
 * @param {Rect} area the subtitle area
 * @returns {string[]}
 */
export function reachedBy(area) {
  return PLATFORMS.filter((p) => p.rects.some((r) => overlaps(r, area))).map((p) => p.name);
}

/**
 * The hint under the switch: which platforms cover part of the subtitle area, or why nothing
 * is drawn; '' when there is nothing to say.
 * @param {boolean} vertical whether the video on the stage is 9:16
 * @param {Rect} area
 */
export function zoneHint(vertical, area) {
  if (!vertical) return 'Die sichere Zone zeigt sich bei Videos im Format 9:16.';
  const names = reachedBy(area);
  if (!names.length) return '';
  const list = names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} und ${names.at(-1)}`;
  return `Der Bereich der Untertitel reicht in Flächen, die ${list} mit eigenen Knöpfen und Texten verdecken.`;
}
