// A subtitle laid over a decoded video frame in its own YUV 4:2:0 form: the
// subtitle's picture (painted once per cue by the preview's painter) is turned
// into per-pixel weights, and only the pixels inside its box are blended. Blending
// in YUV is the same sum as blending in RGB (the conversion is linear), so the
// result is what the preview shows over the playing video. Pure: node runs it.

/**
 * Luma weights (Kr, Kb) of the colour matrices a decoder reports.
 * @type {Record<string, [number, number]>}
 */
const MATRICES = {
  bt709: [0.2126, 0.0722],
  bt470bg: [0.299, 0.114],
  smpte170m: [0.299, 0.114],
  'bt2020-ncl': [0.2627, 0.0593],
};

/** @typedef {{kr:number, kb:number, full:boolean}} Yuv the luma weights and range of a frame's colours */

/**
 * The colour matrix and range to convert subtitle colours with. An untagged
 * frame is taken as players take it: BT.709 from 720 lines up, BT.601 below,
 * limited range.
 * @param {{matrix?:string|null, fullRange?:boolean|null}|null} space the frame's colour space
 * @param {number} height
 * @returns {Yuv|null} null for a matrix this module does not know
 */
export function yuvOf(space, height) {
  const name = space?.matrix ?? (height >= 720 ? 'bt709' : 'bt470bg');
  const m = MATRICES[name];
  if (!m) return null;
  return { kr: m[0], kb: m[1], full: space?.fullRange === true };
}

/**
 * @typedef {{x:number, y:number, w:number, h:number,
 *   yMul:Float32Array, yAdd:Float32Array, cMul:Float32Array, uAdd:Float32Array, vAdd:Float32Array}} Overlay
 *   A box with even corners; per luma pixel out = Y × yMul + yAdd, per chroma
 *   pixel (2 × 2 luma) out = U × cMul + uAdd (and V with vAdd).
 */

/**
 * The blend weights of a subtitle picture.
 * @param {Uint8ClampedArray|Uint8Array} rgba W × H pixels, not premultiplied (as getImageData gives them)
 * @param {number} W even
 * @param {number} H even
 * @param {Yuv} yuv
 * @returns {Overlay|null} null when the picture is fully transparent
 */
export function overlayOf(rgba, W, H, yuv) {
  let x0 = W, y0 = H, x1 = -1, y1 = -1;
  for (let y = 0; y < H; y++) {
    const row = y * W * 4;
    for (let x = 0; x < W; x++) {
      if (rgba[row + x * 4 + 3] === 0) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      y1 = y;
    }
  }
  if (x1 < 0) return null;
  const x = x0 & ~1, y = y0 & ~1;
  const w = ((x1 + 2) & ~1) - x, h = ((y1 + 2) & ~1) - y;

  const { kr, kb, full } = yuv;
  const kg = 1 - kr - kb;
  const ys = full ? 255 : 219, yo = full ? 0 : 16, cs = full ? 255 : 224;
  const yMul = new Float32Array(w * h), yAdd = new Float32Array(w * h);
  const cw = w / 2, ch = h / 2;
  const cMul = new Float32Array(cw * ch), uAdd = new Float32Array(cw * ch), vAdd = new Float32Array(cw * ch);
  cMul.fill(1);
  for (let j = 0; j < h; j++) {
    for (let i = 0; i < w; i++) {
      const p = ((y + j) * W + x + i) * 4;
      const a = rgba[p + 3] / 255;
      const r = rgba[p] / 255, g = rgba[p + 1] / 255, b = rgba[p + 2] / 255;
      const luma = kr * r + kg * g + kb * b;
      const k = j * w + i;
      yMul[k] = 1 - a;
      yAdd[k] = a * (yo + ys * luma);
      // Chroma: the mean over the 2 × 2 block of the premultiplied colour.
      const c = (j >> 1) * cw + (i >> 1);
      cMul[c] -= a / 4;
      uAdd[c] += (a * (128 + (cs * (b - luma)) / (2 * (1 - kb)))) / 4;
      vAdd[c] += (a * (128 + (cs * (r - luma)) / (2 * (1 - kr)))) / 4;
    }
  }
  return { x, y, w, h, yMul, yAdd, cMul, uAdd, vAdd };
}

/**
 * The even-cornered part of a W × H picture (W and H even) that holds the painter's ink:
 * only that much is read back, not the whole frame for every cue and word.
 * @param {{x0:number, y0:number, x1:number, y1:number}} ink the painter's ink rectangle @param {number} W @param {number} H
 * @returns {{x:number, y:number, w:number, h:number}}
 */
export function inkArea(ink, W, H) {
  const x = Math.max(0, Math.floor(ink.x0) & ~1), y = Math.max(0, Math.floor(ink.y0) & ~1);
  const x1 = Math.min(W, (Math.ceil(ink.x1) + 1) & ~1), y1 = Math.min(H, (Math.ceil(ink.y1) + 1) & ~1);
  return { x, y, w: Math.max(0, x1 - x), h: Math.max(0, y1 - y) };
}

/**
 * @typedef {{format:'I420'|'NV12', planes:Array<{offset:number, stride:number}>}} FrameLayout
 *   where a frame's planes lie in its byte buffer (as VideoFrame.copyTo reports them)
 */

/**
 * Blends an overlay into a 4:2:0 frame buffer in place.
 * @param {Uint8Array} buf
 * @param {FrameLayout} layout
 * @param {Overlay} o
 */
export function blend(buf, layout, o) {
  // A clamped view rounds to the nearest value and never wraps.
  const px = new Uint8ClampedArray(buf.buffer, buf.byteOffset, buf.byteLength);
  const [lp, cp, vp] = layout.planes;
  for (let j = 0; j < o.h; j++) {
    const row = lp.offset + (o.y + j) * lp.stride + o.x, k = j * o.w;
    for (let i = 0; i < o.w; i++) px[row + i] = px[row + i] * o.yMul[k + i] + o.yAdd[k + i];
  }
  const cw = o.w / 2, cx = o.x / 2, cy = o.y / 2;
  // NV12 keeps U and V side by side in one plane; I420 has a plane for each.
  const step = layout.format === 'NV12' ? 2 : 1;
  const vPlane = layout.format === 'NV12' ? { offset: cp.offset + 1, stride: cp.stride } : vp;
  for (let j = 0; j < o.h / 2; j++) {
    const u = cp.offset + (cy + j) * cp.stride + cx * step, v = vPlane.offset + (cy + j) * vPlane.stride + cx * step;
    const k = j * cw;
    for (let i = 0; i < cw; i++) {
      const m = o.cMul[k + i];
      px[u + i * step] = px[u + i * step] * m + o.uAdd[k + i];
      px[v + i * step] = px[v + i * step] * m + o.vAdd[k + i];
    }
  }
}
