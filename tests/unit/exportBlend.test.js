// Subtitles blended into decoded YUV frames must look as if painted over the RGB picture.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { yuvOf, overlayOf, inkArea, blend } from '../../web/vexlo-subtitle/edit/exportBlend.js';

test('colour matrix: the frame’s own, else by size as players assume', () => {
  /** @type {Array<[Parameters<typeof yuvOf>[0], number, ReturnType<typeof yuvOf>]>} */
  const cases = [
    [{ matrix: 'bt709', fullRange: false }, 1080, { kr: 0.2126, kb: 0.0722, full: false }],
    [{ matrix: 'smpte170m', fullRange: true }, 1080, { kr: 0.299, kb: 0.114, full: true }],
    [{ matrix: null, fullRange: null }, 720, { kr: 0.2126, kb: 0.0722, full: false }],
    [null, 480, { kr: 0.299, kb: 0.114, full: false }],
    [{ matrix: 'bt2020-ncl' }, 2160, { kr: 0.2627, kb: 0.0593, full: false }],
    [{ matrix: 'rgb' }, 1080, null],
  ];
  for (const [space, h, want] of cases) assert.deepEqual(yuvOf(space, h), want, JSON.stringify(space));
});

/** Y, U, V of one RGB pixel (0…255) the way an encoder would store it, unrounded. */
function toYuv([r, g, b], { kr, kb, full }) {
  const y = (kr * r + (1 - kr - kb) * g + kb * b) / 255;
  const [ys, yo, cs] = full ? [255, 0, 255] : [219, 16, 224];
  return [yo + ys * y, 128 + (cs * (b / 255 - y)) / (2 * (1 - kb)), 128 + (cs * (r / 255 - y)) / (2 * (1 - kr))];
}

/** A W × H RGB picture as a 4:2:0 frame (chroma: the mean of each 2 × 2 block), in the given layout. */
function frameOf(rgb, W, H, yuv, format) {
  const cw = W / 2, ch = H / 2;
  const buf = new Uint8Array(W * H + 2 * cw * ch + 7); // odd spare bytes: planes need not start at 0
  const planes = format === 'NV12'
    ? [{ offset: 3, stride: W }, { offset: 3 + W * H, stride: W }]
    : [{ offset: 3, stride: W }, { offset: 3 + W * H, stride: cw }, { offset: 3 + W * H + cw * ch, stride: cw }];
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) buf[3 + y * W + x] = Math.round(toYuv(rgb(x, y), yuv)[0]);
  for (let y = 0; y < ch; y++) {
    for (let x = 0; x < cw; x++) {
      let u = 0, v = 0;
      for (const [dx, dy] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
        const [, pu, pv] = toYuv(rgb(2 * x + dx, 2 * y + dy), yuv);
        u += pu / 4; v += pv / 4;
      }
      if (format === 'NV12') {
        buf[planes[1].offset + y * W + 2 * x] = Math.round(u);
        buf[planes[1].offset + y * W + 2 * x + 1] = Math.round(v);
      } else {
        buf[planes[1].offset + y * cw + x] = Math.round(u);
        buf[planes[2].offset + y * cw + x] = Math.round(v);
      }
    }
  }
  return { buf, layout: { format, planes } };
}

test('blending in YUV gives the frame of the picture painted over in RGB, inside the box only', () => {
  const W = 24, H = 16;
  // A busy picture, and a subtitle with opaque, half-transparent and clear pixels in odd places.
  // The picture's colour is one per 2 × 2 block, as a decoded 4:2:0 frame holds it.
  const picture = (x, y) => [((x >> 1) * 73 + (y >> 1) * 11) % 256, ((x >> 1) * 5 + (y >> 1) * 59) % 256, ((x >> 1) * 141 + (y >> 1) * 3) % 256];
  const sub = (x, y) => (x >= 5 && x <= 18 && y >= 7 && y <= 12
    ? [255 * ((x + y) % 2), 200, 40 * (x % 5), [255, 128, 64, 0][(x + 2 * y) % 4]]
    : [0, 0, 0, 0]);
  const rgba = new Uint8ClampedArray(W * H * 4);
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) rgba.set(sub(x, y), (y * W + x) * 4);
  const painted = (x, y) => {
    const [r, g, b, a] = sub(x, y);
    return picture(x, y).map((c, i) => c * (1 - a / 255) + [r, g, b][i] * (a / 255));
  };
  for (const yuv of [yuvOf({ matrix: 'bt709' }, 1080), yuvOf({ matrix: 'smpte170m', fullRange: true }, 480)]) {
    const o = overlayOf(rgba, W, H, yuv);
    assert.deepEqual([o.x, o.y, o.w, o.h], [4, 6, 16, 8], 'the box, on even corners');
    for (const format of ['I420', 'NV12']) {
      const frame = frameOf(picture, W, H, yuv, format);
      const before = frame.buf.slice();
      blend(frame.buf, frame.layout, o);
      const want = frameOf(painted, W, H, yuv, format);
      let worst = 0;
      for (let i = 0; i < want.buf.length; i++) worst = Math.max(worst, Math.abs(frame.buf[i] - want.buf[i]));
      assert.ok(worst <= 1, `${format}, ${JSON.stringify(yuv)}: off by ${worst}`);
      // Rows above the box are the source's, byte for byte.
      assert.deepEqual(frame.buf.subarray(0, 3 + 6 * W), before.subarray(0, 3 + 6 * W), `${format}: outside the box`);
    }
  }
});

test('a picture with nothing painted gives no overlay; full-range white stays in range', () => {
  assert.equal(overlayOf(new Uint8ClampedArray(8 * 4 * 4), 8, 4, yuvOf(null, 1080)), null);
  const white = new Uint8ClampedArray(4 * 2 * 4).fill(255);
  const yuv = { kr: 0.2126, kb: 0.0722, full: true };
  const o = overlayOf(white, 4, 2, yuv);
  const frame = frameOf(() => [0, 0, 255], 4, 2, yuv, 'I420');
  blend(frame.buf, frame.layout, o);
  assert.deepEqual(Array.from(frame.buf.subarray(3, 3 + 8 + 4)), [255, 255, 255, 255, 255, 255, 255, 255, 128, 128, 128, 128]);
});

test('the area read back: even corners around the ink, inside the frame', () => {
  /** @type {Array<[{x0:number, y0:number, x1:number, y1:number}, {x:number, y:number, w:number, h:number}]>} */
  const cases = [
    [{ x0: 100.4, y0: 801.7, x1: 1500.2, y1: 960.1 }, { x: 100, y: 800, w: 1402, h: 162 }],
    [{ x0: 101, y0: 803, x1: 1501, y1: 961 }, { x: 100, y: 802, w: 1402, h: 160 }],
    // a shadow reaching past the frame's edges is cut at them
    [{ x0: -40.5, y0: -12, x1: 1990, y1: 1100 }, { x: 0, y: 0, w: 1920, h: 1080 }],
    // ink wholly outside the frame leaves nothing to read
    [{ x0: 1930, y0: 10, x1: 2000, y1: 20 }, { x: 1930, y: 10, w: 0, h: 10 }],
  ];
  for (const [ink, want] of cases) {
    const area = inkArea(ink, 1920, 1080);
    assert.deepEqual(area, want, JSON.stringify(ink));
    if (!area.w) continue;
    assert.ok(area.x % 2 === 0 && area.y % 2 === 0 && area.w % 2 === 0 && area.h % 2 === 0, 'even corners');
    assert.ok(area.x <= Math.max(0, ink.x0) && area.y <= Math.max(0, ink.y0), 'holds the ink');
    assert.ok(area.x + area.w >= Math.min(1920, ink.x1) && area.y + area.h >= Math.min(1080, ink.y1), 'holds the ink');
  }
});
