import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  fmtName, chipText, containRect, frameRect, overlayPixels, dragArea,
  stageWidth, stageRatio, clampZoom, storedZoom,
} from '../../web/vexlo-subtitle/look/stageMath.js';

const near = (a, b, msg) => assert.ok(Math.abs(a - b) < 1e-9, `${msg}: ${a} != ${b}`);
const nearBox = (got, want, msg) => { for (const k of Object.keys(want)) near(got[k], want[k], `${msg} ${k}`); };

test('format names and chip texts', () => {
  /** @type {Array<[number, number, string, string]>} */
  const cases = [
    [1920, 1080, '16:9', '16:9'],
    [1080, 1920, '9:16', '9:16 · Reel'],
    [1080, 1350, '4:5', '4:5 · Feed'],
    [1080, 1080, '1:1', '1:1 · Quadrat'],
    [1440, 1080, '4:3', '4:3'],
    [1080, 1440, '3:4', '3:4'],
    [720, 576, '5:4', '5:4'],
    [2560, 1080, 'Cinema 2.39:1', 'Cinema 2.39:1'],
    [1920, 817, '21:9', '21:9'],
    [4096, 2160, '4096×2160', '4096×2160'],
    [720, 480, '720×480', '720×480'],
    // about 2.9 % off 16:9 still counts, about 3.1 % off does not
    [1920, 1111, '16:9', '16:9'],
    [1920, 1114, '1920×1114', '1920×1114'],
  ];
  for (const [w, h, name, chip] of cases) {
    assert.equal(fmtName(w, h), name, `${w}×${h}`);
    assert.equal(chipText(w, h), chip, `chip ${w}×${h}`);
  }
  assert.equal(fmtName(4096, 2160).includes('\u00D7'), true, 'multiplication sign, no blanks');
});

test('visible picture rectangle is a centred contain fit', () => {
  /** @type {Array<[number, number, number, number, ReturnType<typeof containRect>]>} */
  const cases = [
    // stage w, stage h, video w, video h → rect
    [800, 450, 1920, 1080, { x: 0, y: 0, w: 800, h: 450 }],
    [800, 600, 1920, 1080, { x: 0, y: 75, w: 800, h: 450 }],
    [400, 400, 1080, 1920, { x: 87.5, y: 0, w: 225, h: 400 }],
    [1000, 450, 16, 9, { x: 100, y: 0, w: 800, h: 450 }],
  ];
  for (const [sw, sh, vw, vh, want] of cases) nearBox(containRect(sw, sh, vw, vh), want, `${sw}x${sh} ${vw}x${vh}`);
});

test('frame and overlay placement over the picture', () => {
  const r = { x: 100, y: 20, w: 800, h: 450 };
  nearBox(frameRect(r, { x: 0.08, y: 0.74, w: 0.84, h: 0.18 }), { left: 164, top: 353, width: 672, height: 81 }, 'frame');
  const px = [
    [undefined, 800, 450], [0, 800, 450], [1, 800, 450], [1.5, 1200, 675], [2, 1600, 900], [3, 1600, 900],
  ];
  for (const [dpr, w, h] of px) assert.deepEqual(overlayPixels(r, dpr), { w, h }, `dpr ${dpr}`);
  assert.deepEqual(overlayPixels({ w: 333.3, h: 187.4 }, 1), { w: 333, h: 187 }, 'rounded');
});

test('dragging the area: move with edge limits and centre snap, resize with minimum and edges', () => {
  const b = { x: 0.08, y: 0.74, w: 0.84, h: 0.18 };
  const small = { x: 0.1, y: 0.2, w: 0.4, h: 0.2 };
  /** @type {Array<['move'|'size', ReturnType<typeof dragArea>, number, number, Partial<ReturnType<typeof dragArea>>, string]>} */
  const cases = [
    ['move', small, 0.1, 0.1, { x: 0.2, y: 0.3, w: 0.4, h: 0.2 }, 'plain move'],
    ['move', small, 2, 0, { x: 0.6, y: 0.2 }, 'stops at the right edge'],
    ['move', small, -1, -1, { x: 0, y: 0 }, 'stops at the top-left'],
    ['move', small, 0, 5, { y: 0.8 }, 'stops at the bottom'],
    ['move', small, 0.19, 0, { x: 0.3 }, 'centre 0.49 snaps to 0.5'],
    ['move', small, 0.211, 0, { x: 0.3 }, 'centre 0.511 snaps to 0.5'],
    ['move', small, 0.213, 0, { x: 0.313 }, 'centre 0.513 stays'],
    ['move', { x: 0.1, y: 0.39, w: 0.4, h: 0.2 }, 0, 0.01, { y: 0.4 }, 'no vertical snap'],
    ['move', b, 0, 0.5, { x: 0.08, y: 0.82 }, 'full-width area: y limited, x already centred'],
    ['size', small, 0.1, 0.1, { x: 0.1, y: 0.2, w: 0.5, h: 0.3 }, 'grow'],
    ['size', small, -1, -1, { w: 0.12, h: 0.05 }, 'minimum size'],
    ['size', small, 5, 5, { w: 0.9, h: 0.8 }, 'edge limit'],
    ['size', { x: 0.9, y: 0.97, w: 0.1, h: 0.03 }, -0.5, -0.5, { w: 0.1, h: 0.03 }, 'edge wins over minimum'],
    ['size', { x: 0.9, y: 0.2, w: 0.1, h: 0.2 }, 0.3, 0, { w: 0.1 }, 'x 0.9 gives at most w 0.1'],
  ];
  for (const [mode, start, dx, dy, want, msg] of cases) nearBox(dragArea(mode, start, dx, dy), want, msg);
  // Key steps (1 %) are smaller than the snap's reach: without it they leave the centre, and come back.
  const centred = { x: 0.3, y: 0.2, w: 0.4, h: 0.2 };
  nearBox(dragArea('move', centred, 0.01, 0, false), { x: 0.31 }, 'a key step leaves the centre');
  nearBox(dragArea('move', dragArea('move', centred, 0.01, 0, false), -0.01, 0, false), { x: 0.3 }, 'and returns to it');
  const start = { ...small };
  dragArea('move', start, 0.3, 0.3);
  assert.deepEqual(start, small, 'the start copy is not changed');
});

test('stage width and ratio texts', () => {
  /** @type {Array<[number, number, number, string]>} */
  const cases = [
    [16, 9, 100, 'min(100%, calc(min(44.0vh, 620px) * 1.7778))'],
    [1080, 1920, 100, 'min(100%, calc(min(44.0vh, 620px) * 0.5625))'],
    [1920, 1080, 150, 'min(100%, calc(min(66.0vh, 930px) * 1.7778))'],
    [1080, 1350, 50, 'min(100%, calc(min(22.0vh, 310px) * 0.8000))'],
    [1080, 1080, 200, 'min(100%, calc(min(88.0vh, 1240px) * 1.0000))'],
    [1920, 1080, 123.4, 'min(100%, calc(min(54.3vh, 765px) * 1.7778))'],
  ];
  for (const [w, h, pz, want] of cases) assert.equal(stageWidth(w, h, pz), want, `${w}x${h} @${pz}`);
  assert.equal(stageRatio(1080, 1920), '1080 / 1920');
});

test('zoom steps, limits and stored values', () => {
  for (const [z, want] of [[110, 110], [145, 150], [144, 140], [155, 160], [210, 200], [40, 50], [200, 200], [50, 50]]) {
    assert.equal(clampZoom(z), want, `clamp ${z}`);
  }
  /** @type {Array<[string|null, number]>} */
  const stored = [[null, 100], ['', 100], ['0', 100], ['abc', 100], ['-30', 100], ['120', 120], ['123.4', 123.4]];
  for (const [text, want] of stored) {
    assert.equal(storedZoom(text), want, `stored ${JSON.stringify(text)}`);
  }
});
