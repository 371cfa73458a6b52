import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fmtT, fmtC } from '../../web/vexlo-subtitle/frame/time.js';
import {
  ambientSpark, burstSpark, burst, tick, stepsDue, drawEvery, waitForDrawing, AMBIENT_CAP, AMBIENT_DRAW_MS,
  BURST_COUNT, COLORS, STEP_MS,
} from '../../web/vexlo-subtitle/frame/particles.js';
import { sightAfter, watched } from '../../web/vexlo-subtitle/frame/sight.js';

const near = (a, b, msg) => assert.ok(Math.abs(a - b) < 1e-9, `${msg}: ${a} != ${b}`);
/** A random source that returns the given values in turn, then repeats the last. */
const seq = (...vals) => { let i = 0; return () => vals[Math.min(i++, vals.length - 1)]; };

test('fmtT: minutes and whole seconds, never an hour part', () => {
  /** @type {Array<[number|undefined, string]>} */
  const cases = [
    [0, '0:00'], [59.9, '0:59'], [60, '1:00'], [61.999, '1:01'], [-3, '0:00'], [-0.5, '0:00'],
    [3725, '62:05'], [NaN, '0:00'], [Infinity, '0:00'], [-Infinity, '0:00'], [undefined, '0:00'],
  ];
  for (const [sec, want] of cases) assert.equal(fmtT(sec), want, String(sec));
});

test('fmtC: minutes and seconds with tenths, halves up, carried into the minute', () => {
  /** @type {Array<[number|undefined, string]>} */
  const cases = [
    [5.25, '0:05.3'], [65.04, '1:05.0'], [59.97, '1:00.0'], [0.04, '0:00.0'], [0.05, '0:00.1'],
    [600, '10:00.0'], [0, '0:00.0'], [9.95, '0:10.0'], [119.94, '1:59.9'], [3725.25, '62:05.3'],
    // guarded like fmtT instead of printing "NaN:NaN" or a negative minute
    [-5, '0:00.0'], [NaN, '0:00.0'], [Infinity, '0:00.0'],
  ];
  for (const [sec, want] of cases) assert.equal(fmtC(sec), want, String(sec));
});

test('spark starting values follow the random draws', () => {
  const W = 360, H = 124;
  const cases = [
    // draws, ambient spark, burst spark
    { r: 0, amb: { x: 30, y: 80, vx: -0.125, vy: -0.25, d: 0.006, r: 0.6 },
      bur: { x: 180, y: 62, vx: 1.5, vy: -1, d: 0.018, r: 1 } },
    { r: 0.5, amb: { x: 180, y: 80, vx: 0, vy: -0.525, d: 0.011, r: 1.2 },
      bur: { x: 180, y: 62, vx: -3.25, vy: -1, d: 0.028, r: 1.9 } },
    { r: 0.25, amb: { x: 105, y: 80, vx: -0.0625, vy: -0.3875, d: 0.0085, r: 0.9 },
      bur: { x: 180, y: 62, vx: 0, vy: 2.375 - 1, d: 0.023, r: 1.45 } },
  ];
  for (const { r, amb, bur } of cases) {
    const a = ambientSpark(W, H, () => r);
    const b = burstSpark(W, H, () => r);
    for (const k of Object.keys(amb)) near(a[k], amb[k], `ambient r=${r} ${k}`);
    for (const k of Object.keys(bur)) near(b[k], bur[k], `burst r=${r} ${k}`);
    assert.equal(a.l, 1);
    assert.equal(b.l, 1);
  }
});

test('ambient sparks spawn at a lower rate on a disabled button and stop at the cap', () => {
  const W = 360, H = 124;
  /** @type {Array<[number, boolean, number, boolean]>} */
  const cases = [
    // spawn draw, disabled, live particles before → spawned?
    [0.11, true, 0, true],
    [0.12, true, 0, false],
    [0.29, false, 0, true],
    [0.3, false, 0, false],
    [0, false, AMBIENT_CAP - 1, true],
    [0, false, AMBIENT_CAP, false],
  ];
  for (const [draw, disabled, live, spawned] of cases) {
    // long-lived resting sparks so that none dies during the frame
    const ps = Array.from({ length: live }, () => ({ x: 0, y: 0, vx: 0, vy: 0, l: 1, d: 0, r: 1 }));
    tick(ps, W, H, disabled, seq(draw, 0.5), () => {});
    assert.equal(ps.length, live + (spawned ? 1 : 0), `draw ${draw} disabled ${disabled} live ${live}`);
  }
});

test('a burst adds its sparks even above the ambient cap', () => {
  const ps = Array.from({ length: AMBIENT_CAP }, () => ({ x: 0, y: 0, vx: 0, vy: 0, l: 1, d: 0, r: 1 }));
  burst(ps, 360, 124, Math.random);
  assert.equal(ps.length, AMBIENT_CAP + BURST_COUNT);
  for (const p of ps.slice(AMBIENT_CAP)) assert.deepEqual([p.x, p.y], [180, 62]);
});

test('a frame moves, pulls large sparks down, ages, drops dead ones and draws the rest', () => {
  const big = { x: 10, y: 20, vx: 1, vy: -2, l: 0.5, d: 0.1, r: 2 };
  const small = { x: 5, y: 5, vx: 0, vy: -1, l: 1, d: 0.25, r: 1.5 };
  const dying = { x: 0, y: 0, vx: 0, vy: 0, l: 0.01, d: 0.02, r: 1 };
  const ps = [big, dying, small];
  const drawn = [];
  // no ambient spawn (0.99), then one colour draw per surviving spark, last to first
  tick(ps, 360, 124, false, seq(0.99, 0.2, 0.7), (p, alpha, color) => drawn.push({ p, alpha, color }));

  assert.deepEqual(ps, [big, small], 'the spark whose life ran out is removed, order kept');
  assert.deepEqual([small.x, small.y, small.vy], [5, 4, -1], 'r 1.5 is not pulled down');
  assert.deepEqual([big.x, big.y], [11, 18]);
  near(big.vy, -1.97, 'r above 1.5 falls back');
  assert.deepEqual(drawn.map((d) => d.p), [small, big], 'drawn from last to first');
  near(drawn[0].alpha, 0.75 * 0.9, 'opacity is life × 0.9');
  near(drawn[1].alpha, 0.4 * 0.9, 'opacity is life × 0.9');
  assert.deepEqual(drawn.map((d) => d.color), [COLORS[0], COLORS[1]], 'colour drawn per spark and frame');
});

test('sparks die after their lifetime and the list empties without new spawns', () => {
  const ps = [];
  burst(ps, 360, 124, seq(0.3));
  let frames = 0;
  while (ps.length && frames < 1000) { tick(ps, 360, 124, true, () => 0.99, () => {}); frames++; }
  assert.equal(ps.length, 0);
  // decay 0.018 + 0.3 × 0.02 = 0.024 per frame: life 1 lasts 42 frames
  assert.equal(frames, 42);
});

test('sparks move 60 steps a second whatever the display draws at, and are drawn at most at the rate asked', () => {
  /** Steps per frame of a display running at `hz` for `ms`, drawing at most every `drawMs`. */
  const run = (hz, ms, drawMs, jitter = () => 0) => {
    const pace = { last: null, carry: 0 };
    const steps = [];
    for (let t = 0; t <= ms; t += 1000 / hz) steps.push(stepsDue(pace, t + jitter(), drawMs));
    return steps;
  };
  /** @type {Array<[string, number, number, number, number]>} name, display Hz, draw ms, drawings a second, steps a second */
  const cases = [
    ['60 Hz at 30 a second', 60, 1000 / 30, 30, 60],
    ['60 Hz at the display\'s rate', 60, 0, 60, 60],
    ['144 Hz at 30 a second', 144, 1000 / 30, 29, 60],
    ['144 Hz at the display\'s rate', 144, 0, 60, 60],
    ['30 Hz at 30 a second', 30, 1000 / 30, 30, 60],
  ];
  for (const [name, hz, drawMs, drawings, stepsPerSecond] of cases) {
    const steps = run(hz, 10_000, drawMs);
    const drawn = steps.filter((n) => n > 0).length / 10;
    const moved = steps.reduce((a, n) => a + n, 0) / 10;
    assert.ok(Math.abs(drawn - drawings) <= 1, `${name}: ${drawn} drawings a second`);
    // what the last drawing's remainder holds back is at most one drawing's steps in 10 s
    assert.ok(Math.abs(moved - stepsPerSecond) <= 0.3, `${name}: ${moved} steps a second`);
  }
  // a jittery 60 Hz clock loses no steps and draws no more often
  let k = 0;
  const steps = run(60, 10_000, 1000 / 30, () => ((k++ * 7919) % 5) - 2);
  assert.ok(Math.abs(steps.reduce((a, n) => a + n, 0) / 10 - 60) <= 0.3, 'jitter keeps the steps');
  assert.ok(steps.filter((n) => n > 0).length / 10 <= 31, 'jitter draws no more often');
});

test('the first frame after a rest moves one step, and a long stall is not made up in a jump', () => {
  const pace = { last: null, carry: 0 };
  assert.equal(stepsDue(pace, 5000, 1000 / 30), 1, 'after a rest');
  assert.equal(stepsDue(pace, 5000 + STEP_MS, 1000 / 30), 0, 'too early to draw');
  assert.equal(stepsDue(pace, 5000 + 2 * STEP_MS, 1000 / 30), 2);
  assert.equal(stepsDue(pace, 6000, 1000 / 30), 4, 'a stall of most of a second moves at most four steps');
  assert.deepEqual(pace, { last: 6000, carry: 0 });
});

test('the page is watched while it is shown and its window has the focus', () => {
  const out = { shown: true, focused: false };
  const on = { shown: true, focused: true };
  const hidden = { shown: false, focused: false };
  /** @type {Array<[object, 'focus'|'blur'|'visibilitychange', boolean, object]>} before, event, hidden now, after */
  const cases = [
    [on, 'blur', false, out],
    [out, 'focus', false, on],
    [on, 'visibilitychange', true, hidden],
    // minimised: some engines tell the blur first, some the visibility
    [out, 'visibilitychange', true, hidden],
    [hidden, 'blur', true, hidden],
    // shown again: focused only once the window has the focus back
    [hidden, 'visibilitychange', false, out],
    [hidden, 'focus', false, on],
    [on, 'visibilitychange', false, on],
  ];
  for (const [before, type, nowHidden, after] of cases) {
    assert.deepEqual(sightAfter(/** @type {any} */ (before), type, nowHidden), after, `${JSON.stringify(before)} ${type} hidden=${nowHidden}`);
  }
  assert.deepEqual([on, out, hidden].map(watched), [true, false, false]);
});

test('ambient sparks are drawn 30 times a second, a burst at every step until its sparks have slowed', () => {
  const rising = [ambientSpark(360, 124, () => 1), ambientSpark(360, 124, () => 0)];
  assert.equal(drawEvery([]), AMBIENT_DRAW_MS, 'nothing to draw');
  assert.equal(drawEvery(rising), AMBIENT_DRAW_MS, 'the fastest ambient sparks');
  const ps = [...rising];
  burst(ps, 360, 124, () => 0.25);
  assert.equal(drawEvery(ps), 0, 'a burst flies');
  for (const p of ps) { p.vx = 0.6; p.vy = -0.7; }
  assert.equal(drawEvery(ps), AMBIENT_DRAW_MS, 'slowed down to under a pixel a step');

  // the frame is asked for a little before the drawing is due, at once when nothing waits
  const pace = { last: null, carry: 0 };
  assert.equal(waitForDrawing(pace, 100, AMBIENT_DRAW_MS), 0, 'after a rest');
  stepsDue(pace, 100, AMBIENT_DRAW_MS);
  const wait = waitForDrawing(pace, 101, AMBIENT_DRAW_MS);
  assert.ok(wait > 20 && wait < AMBIENT_DRAW_MS - 1 - 4, `ahead of the drawing: ${wait}`);
  assert.equal(waitForDrawing(pace, 101, 0), 0, 'every step: no wait');
});
