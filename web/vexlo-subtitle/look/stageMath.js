// Geometry and texts of the preview stage, free of the DOM so node can test them.

/** Known picture formats, in the order that decides ties. @type {Array<[number, string]>} */
export const FORMATS = [
  [16 / 9, '16:9'],
  [9 / 16, '9:16'],
  [4 / 5, '4:5'],
  [1, '1:1'],
  [4 / 3, '4:3'],
  [3 / 4, '3:4'],
  [21 / 9, '21:9'],
  [2.39, 'Cinema 2.39:1'],
  [5 / 4, '5:4'],
];

/** @type {Record<string, string>} */
const SUFFIX = { '9:16': ' · Reel', '4:5': ' · Feed', '1:1': ' · Quadrat' };

/**
 * Name of the format closest to a pixel size, or "W×H" when none is within about 3 %.
 * @param {number} w @param {number} h
 * @returns {string}
 */
export function fmtName(w, h) {
  const r = w / h;
  let best = null;
  let bestDist = Infinity;
  for (const [ratio, name] of FORMATS) {
    const dist = Math.abs(Math.log(r / ratio));
    if (dist < bestDist) { best = name; bestDist = dist; }
  }
  return best && bestDist < 0.03 ? best : `${w}\u00D7${h}`;
}

/**
 * Text of the format chip: the format name plus its use for the social formats.
 * @param {number} w @param {number} h
 * @returns {string}
 */
export function chipText(w, h) {
  const name = fmtName(w, h);
  return name + (SUFFIX[name] || '');
}

/**
 * The picture rectangle of a "contain" fit of vw×vh inside sw×sh, centred.
 * @param {number} sw @param {number} sh @param {number} vw @param {number} vh
 * @returns {{x:number,y:number,w:number,h:number}}
 */
export function containRect(sw, sh, vw, vh) {
  const s = Math.min(sw / vw, sh / vh);
  const w = vw * s;
  const h = vh * s;
  return { x: (sw - w) / 2, y: (sh - h) / 2, w, h };
}

/**
 * The area frame in CSS pixels over the picture rectangle r.
 * @param {{x:number,y:number,w:number,h:number}} r picture rectangle
 * @param {{x:number,y:number,w:number,h:number}} b area in fractions of the picture
 */
export function frameRect(r, b) {
  return { left: r.x + b.x * r.w, top: r.y + b.y * r.h, width: b.w * r.w, height: b.h * r.h };
}

/**
 * Backing-store size of the overlay: the picture times the device pixel ratio, capped at 2.
 * @param {{w:number,h:number}} r @param {number|undefined} dpr
 * @returns {{w:number,h:number}}
 */
export function overlayPixels(r, dpr) {
  const d = Math.min(2, dpr || 1);
  return { w: Math.round(r.w * d), h: Math.round(r.h * d) };
}

const SNAP = 0.012;
const MIN_W = 0.12;
const MIN_H = 0.05;

/**
 * The area after a drag by (dx, dy), in fractions of the picture as it was when the drag began.
 * "move" keeps the area inside the picture and snaps it to the horizontal centre;
 * "size" keeps the top-left corner; the picture's edge wins over the minimum size.
 * @param {'move'|'size'} mode
 * @param {{x:number,y:number,w:number,h:number}} b area at the start of the drag
 * @param {number} dx @param {number} dy
 * @param {boolean} [snap] whether a move snaps to the centre; key steps smaller than the
 *   snap's reach could never leave the centre
 * @returns {{x:number,y:number,w:number,h:number}}
 */
export function dragArea(mode, b, dx, dy, snap = true) {
  if (mode === 'size') {
    return {
      x: b.x, y: b.y,
      w: Math.min(1 - b.x, Math.max(MIN_W, b.w + dx)),
      h: Math.min(1 - b.y, Math.max(MIN_H, b.h + dy)),
    };
  }
  let x = Math.min(1 - b.w, Math.max(0, b.x + dx));
  const y = Math.min(1 - b.h, Math.max(0, b.y + dy));
  if (snap && Math.abs(x + b.w / 2 - 0.5) < SNAP) x = 0.5 - b.w / 2;
  return { x, y, w: b.w, h: b.h };
}

/**
 * CSS width of the stage: about 44 % of the window height (at most 620 px) at the zoom,
 * turned into a width by the picture ratio, never wider than the column.
 * @param {number} w @param {number} h picture size @param {number} pz zoom in percent
 * @returns {string}
 */
export function stageWidth(w, h, pz) {
  const z = (44 * pz / 100).toFixed(1);
  const p = Math.round(620 * pz / 100);
  const r = (w / h).toFixed(4);
  return `min(100%, calc(min(${z}vh, ${p}px) * ${r}))`;
}

/** CSS aspect ratio of the stage for a picture size. @param {number} w @param {number} h */
export function stageRatio(w, h) {
  return `${w} / ${h}`;
}

export const ZOOM_MIN = 50;
export const ZOOM_MAX = 200;
export const ZOOM_STEP = 10;

/**
 * A requested zoom on the 10 % grid within 50..200 (halves round up).
 * @param {number} z
 * @returns {number}
 */
export function clampZoom(z) {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(z / ZOOM_STEP) * ZOOM_STEP));
}

/**
 * The zoom read back from its stored text; 100 when absent, zero or not a usable number.
 * @param {string|null} text
 * @returns {number}
 */
export function storedZoom(text) {
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : 100;
}
