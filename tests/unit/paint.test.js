import { test } from 'node:test';
import assert from 'node:assert/strict';
import { drawSubs, rr } from '../../web/vexlo-subtitle/look/draw.js';
import { defaultStyle } from '../../web/vexlo-subtitle/look/style.js';
import { recorder } from './recorder.js';

const style = (over = {}) => ({ ...defaultStyle(), ...over });
const W = 1920, H = 1080;
const fs = 62.64, pad = 0.32 * 62.64, lh = 1.18 * 62.64;
/** Calls of a kind, without measuring. */
const calls = (ctx, name) => ctx.log.filter(([k]) => k === name).map(([, ...a]) => a);
const near = (a, b) => Math.abs(a - b) < 1e-9;
const nearAll = (actual, expected, msg) =>
  assert.ok(actual.length === expected.length && actual.every((v, i) => (typeof v === 'number' ? near(v, expected[i]) : v === expected[i])),
    `${msg}: ${JSON.stringify(actual)} ≠ ${JSON.stringify(expected)}`);

test('nothing is drawn for empty or blank texts, and the state is left as found', () => {
  for (const text of ['', '  ', '\n']) {
    const ctx = recorder();
    drawSubs(ctx, W, H, text, style({ bg: 'box' }));
    const drawn = ctx.log.filter(([k]) => ['fill', 'fillText', 'strokeText'].includes(k));
    assert.deepEqual(drawn, [], JSON.stringify(text));
    assert.equal(calls(ctx, 'save').length, calls(ctx, 'restore').length);
  }
  const ctx = recorder();
  drawSubs(ctx, W, H, 'Hallo', style());
  assert.deepEqual(ctx.log[0], ['save']);
  assert.deepEqual(ctx.log.at(-1), ['restore']);
});

test('text lines: anchor, baseline, alignment and line positions', () => {
  const y0 = 0.74 * H + (0.18 * H - 2 * lh) / 2;
  /** @type {Array<[string, number]>} */
  const cases = [
    ['left', 0.08 * W + pad], ['center', 0.08 * W + 0.84 * W / 2], ['right', 0.92 * W - pad],
  ];
  for (const [align, x] of cases) {
    const ctx = recorder();
    drawSubs(ctx, W, H, 'sieben\nzwei', style({ align, bg: 'none' }));
    const set = Object.fromEntries(ctx.log.filter(([k]) => k.endsWith('=')).map(([k, v]) => [k, v]));
    assert.equal(set['textBaseline='], 'middle');
    assert.equal(set['textAlign='], align);
    assert.equal(set['lineJoin='], 'round');
    const texts = calls(ctx, 'fillText');
    assert.equal(texts.length, 2, align);
    texts.forEach(([, ax, y], i) => {
      assert.ok(near(ax, x), `${align} anchor`);
      assert.ok(near(y, y0 + i * lh + lh / 2 + 0.04 * fs), `${align} line ${i}`);
    });
    assert.deepEqual(texts.map(([t]) => t), ['sieben', 'zwei']);
  }
});

test('boxes are drawn before any text, per line or as one block, in the box colour', () => {
  const y0 = 0.74 * H + (0.18 * H - 2 * lh) / 2;
  const w0 = 6 * fs / 2, w1 = 4 * fs / 2; // "sieben", "zwei"
  /** @type {Array<[string, string, number[][]]>} bxMode, alignment, the boxes' rounded rectangles */
  const cases = [
    ['line', 'center', [[960 - w0 / 2 - 0.7 * pad, y0 + 0.06 * lh, w0 + 1.4 * pad, 0.98 * lh, 0.2 * fs],
      [960 - w1 / 2 - 0.7 * pad, y0 + lh + 0.06 * lh, w1 + 1.4 * pad, 0.98 * lh, 0.2 * fs]]],
    ['line', 'left', [[0.08 * W + pad - 0.7 * pad, y0 + 0.06 * lh, w0 + 1.4 * pad, 0.98 * lh, 0.2 * fs],
      [0.08 * W + pad - 0.7 * pad, y0 + lh + 0.06 * lh, w1 + 1.4 * pad, 0.98 * lh, 0.2 * fs]]],
    ['block', 'right', [[0.92 * W - pad - w0 - 0.7 * pad, y0 - 0.3 * pad, w0 + 1.4 * pad, 2 * lh + 0.6 * pad, 0.22 * fs]]],
  ];
  for (const [bxMode, align, rects] of cases) {
    const ctx = recorder();
    drawSubs(ctx, W, H, 'sieben\nzwei', style({ bg: 'box', bxMode, align, bxColor: '#FFD60A', bxa: 70 }));
    const moves = calls(ctx, 'moveTo');
    const fills = ctx.log.findIndex(([k]) => k === 'fill');
    const firstText = ctx.log.findIndex(([k]) => k === 'fillText');
    assert.ok(fills > 0 && fills < firstText, 'boxes first');
    assert.equal(calls(ctx, 'fill').length, rects.length, `${bxMode} count`);
    assert.ok(ctx.log.some(([k, v]) => k === 'fillStyle=' && v === 'rgba(255,214,10,0.7)'));
    const arcs = calls(ctx, 'arcTo');
    rects.forEach(([x, y, w, h, r], i) => {
      nearAll(moves[i], [x + r, y], `${bxMode}/${align} box ${i} start`);
      nearAll(arcs[4 * i], [x + w, y, x + w, y + h, r], `${bxMode}/${align} box ${i} corner`);
    });
    assert.equal(calls(ctx, 'strokeText').length, 0);
  }
});

test('outline: stroke under every fill, width from size and strength', () => {
  const cases = [[100, 10.0224], [250, 25.056], [30, 3.00672]];
  for (const [olw, width] of cases) {
    const ctx = recorder();
    drawSubs(ctx, W, H, 'a', style({ bg: 'outline', olw, olColor: '#112233' }));
    const i = ctx.log.findIndex(([k]) => k === 'strokeText');
    assert.ok(i > 0 && i < ctx.log.findIndex(([k]) => k === 'fillText'));
    assert.ok(ctx.log.some(([k, v]) => k === 'lineWidth=' && near(v, width)), `${olw} %`);
    assert.ok(ctx.log.some(([k, v]) => k === 'strokeStyle=' && v === '#112233'));
  }
});

test('shadow: colour, blur and offset per strength; a second fill above 140 %', () => {
  const cases = [
    // strength, colour text, blur, offset, fills per line
    [100, 'rgba(0,0,0,0.85)', 17.5392, 3.132, 1],
    [140, 'rgba(0,0,0,0.97)', 0.28 * fs * 1.4, 0.05 * fs * 1.4, 1],
    [145, 'rgba(0,0,0,0.985)', 0.28 * fs * 1.45, 0.05 * fs * 1.45, 2],
    [250, 'rgba(0,0,0,1)', 0.28 * fs * 2.5, 0.05 * fs * 2.5, 2],
  ];
  for (const [shadow, color, blur, offset, fills] of cases) {
    const ctx = recorder();
    drawSubs(ctx, W, H, 'eins\nzwei', style({ bg: 'shadow', shadow }));
    const writes = ctx.log.filter(([k]) => k.startsWith('shadow'));
    assert.deepEqual(writes.filter(([k]) => k === 'shadowColor=').map(([, v]) => v), [color, 'transparent', color, 'transparent'], `${shadow} %`);
    assert.ok(writes.some(([k, v]) => k === 'shadowBlur=' && near(v, blur)), `${shadow} % blur`);
    assert.ok(writes.some(([k, v]) => k === 'shadowOffsetY=' && near(v, offset)), `${shadow} % offset`);
    assert.equal(ctx.log.some(([k]) => k === 'shadowOffsetX='), false);
    assert.deepEqual(calls(ctx, 'fillText').map(([t]) => t), fills === 2 ? ['eins', 'eins', 'zwei', 'zwei'] : ['eins', 'zwei']);
  }
  const ctx = recorder();
  drawSubs(ctx, W, H, 'a', style({ bg: 'shadow', shColor: '' }));
  assert.ok(ctx.log.some(([k, v]) => k === 'shadowColor=' && v === 'rgba(0,0,0,0.85)'), 'missing shadow colour is black');
  for (const bg of ['none', 'box']) {
    const plain = recorder();
    drawSubs(plain, W, H, 'a', style({ bg, color: '#FFD60A' }));
    assert.equal(plain.log.some(([k]) => k.startsWith('shadow')), false, bg);
    assert.ok(plain.log.some(([k, v]) => k === 'fillStyle=' && v === '#FFD60A'));
  }
});

test('the final font carries the unrounded size and the fold keeps the allowed lines', () => {
  const ctx = recorder();
  drawSubs(ctx, W, H, 'a b\nc\nd', style({ bg: 'none', weight: '400', font: 'mono' }));
  const fonts = ctx.log.filter(([k]) => k === 'font=').map(([, v]) => v);
  assert.equal(fonts[0], '400 62.64px "Courier New",Courier,monospace');
  assert.equal(fonts.at(-1), `400 ${62.64 * 0.94 ** 34}px "Courier New",Courier,monospace`);
  assert.deepEqual(calls(ctx, 'fillText').map(([t]) => t), ['a b', 'c d']);
});

test('rr: rounded rectangle path through the four corners, closed, not filled', () => {
  const ctx = recorder();
  rr(ctx, 10, 20, 100, 50, 8);
  assert.deepEqual(ctx.log, [
    ['beginPath'], ['moveTo', 18, 20],
    ['arcTo', 110, 20, 110, 70, 8], ['arcTo', 110, 70, 10, 70, 8],
    ['arcTo', 10, 70, 10, 20, 8], ['arcTo', 10, 20, 110, 20, 8], ['closePath'],
  ]);
});

test('the active word: filled once more in its colour at its place, everything else drawn as without it', () => {
  /** Middle baseline of line i of n. */
  const y = (i, n) => 0.74 * H + (0.18 * H - n * lh) / 2 + i * lh + lh / 2 + 0.04 * fs;
  const half = fs / 2; // the recorder's width of one character
  // "eins zwei\ndrei" is balanced into the lines "eins" and "zwei drei".
  /** @type {Array<[string, string, string, number, string, number, [number, number], object?]>} */
  const cases = [
    // text, alignment, background, word → expected word, its left x, its line of how many
    ['eins zwei\ndrei', 'center', 'shadow', 1, 'zwei', 960 - 9 * half / 2, [1, 2]],
    ['eins zwei\ndrei', 'left', 'outline', 2, 'drei', 0.08 * W + pad + 5 * half, [1, 2]],
    ['eins zwei\ndrei', 'right', 'box', 0, 'eins', 0.92 * W - pad - 4 * half, [0, 2]],
    ['straße ist hier', 'center', 'none', 1, 'IST', 960 - 16 * half / 2 + 8 * half, [0, 1], { upper: true }],
  ];
  for (const [text, align, bg, spoken, word, x, [line, lines], over = {}] of cases) {
    const look = style({ align, bg, hl: 'color', hlColor: '#FFD60A', ...over });
    const plain = recorder();
    drawSubs(plain, W, H, text, look);
    const lit = recorder();
    drawSubs(lit, W, H, text, look, spoken);
    const drawing = (ctx) => ctx.log.filter(([k]) => k !== 'measureText');
    const before = drawing(plain);
    const after = drawing(lit);
    assert.deepEqual(after.slice(0, before.length - 1), before.slice(0, -1), `${align}/${bg}: all else as without the mark`);
    const tail = after.slice(before.length - 1);
    assert.deepEqual(tail.slice(0, 2), [['textAlign=', 'left'], ['fillStyle=', '#FFD60A']], `${align}/${bg}`);
    assert.equal(tail[2][0], 'fillText');
    assert.equal(tail[2][1], word, `${align}/${bg}: which word`);
    nearAll(tail[2].slice(2), [x, y(line, lines)], `${align}/${bg}: where`);
    assert.deepEqual(tail.slice(3), [['restore']]);
  }
  /** @type {Array<[string, ReturnType<typeof style>, number]>} */
  const unlit = [
    ['switched off', style({ hl: 'off' }), 1], ['no word spoken yet', style({ hl: 'color' }), -1],
    ['past the last word', style({ hl: 'color' }), 3],
  ];
  for (const [why, look, spoken] of unlit) {
    const plain = recorder();
    drawSubs(plain, W, H, 'eins zwei\ndrei', look);
    const lit = recorder();
    drawSubs(lit, W, H, 'eins zwei\ndrei', look, spoken);
    assert.deepEqual(lit.log, plain.log, why);
  }
});
