// The timeline strip's pure parts: time and x at every zoom and scroll, the view's limits,
// snapping and the hard limits of a drag, what lies under the pointer, the peaks per pixel
// column, and where a cue splits at the playhead.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { xOf, timeOf, clampView, wholeView, zoomAt, scrollBy, followPage, rulerMarks, MIN_SPAN, NO_LENGTH, ZOOM_STEP } from '../../web/vexlo-subtitle/engine/stripView.js';
import { planDrag, dragTo, nearest, hitCue } from '../../web/vexlo-subtitle/engine/stripDrag.js';
import { emptyPyramid, growPyramid, columnPeaks, waveGain } from '../../web/vexlo-subtitle/engine/peakColumns.js';
import { splitIndexAt, splitInList } from '../../web/vexlo-subtitle/engine/cueEdit.js';
import { textFitter, firstEndingAfter, rulerLabels } from '../../web/vexlo-subtitle/timeline/stripDraw.js';

const close = (got, want, msg, tol = 1e-9) => assert.ok(Math.abs(got - want) < tol, `${msg}: ${got} ≠ ${want}`);
/** Peaks are 32-bit floats. */
const near32 = (got, want, msg) => close(got, want, msg, 1e-6);

test('time and x are each other\'s inverse at every zoom and scroll', () => {
  for (const span of [MIN_SPAN, 7.5, 60, 3600]) {
    for (const start of [0, 1.25, 1800]) {
      for (const width of [320, 1001]) {
        const v = { start, span, width };
        for (const x of [0, 1, width / 3, width]) close(xOf(timeOf(x, v), v), x, `x ${x} in ${JSON.stringify(v)}`);
        close(xOf(start, v), 0, 'the start is the left edge');
        close(xOf(start + span, v), width, 'start + span is the right edge');
      }
    }
  }
});

test('the view stays within the video and between 2 s and the whole video', () => {
  /** @type {Array<[string, {start:number, span:number}, number, {start:number, span:number}]>} */
  const cases = [
    ['in bounds', { start: 10, span: 20 }, 100, { start: 10, span: 20 }],
    ['before 0', { start: -5, span: 20 }, 100, { start: 0, span: 20 }],
    ['past the end', { start: 95, span: 20 }, 100, { start: 80, span: 20 }],
    ['narrower than 2 s', { start: 10, span: 0.5 }, 100, { start: 10, span: MIN_SPAN }],
    ['wider than the video', { start: 10, span: 500 }, 100, { start: 0, span: 100 }],
    ['a video shorter than 2 s shows whole', { start: 0, span: 0.2 }, 1.5, { start: 0, span: 1.5 }],
    ['unknown length: a minute', { start: 0, span: 1000 }, NaN, { start: 0, span: NO_LENGTH }],
  ];
  for (const [what, v, d, want] of cases) {
    const got = clampView({ ...v, width: 500 }, d);
    close(got.start, want.start, what);
    close(got.span, want.span, what);
  }
  assert.deepEqual(wholeView(640, 90), { start: 0, span: 90, width: 640 });
});

test('zoom keeps the time under the pointer; scroll and the page turn stay within the video', () => {
  const v = { start: 100, span: 40, width: 400 };
  const inAt = zoomAt(v, 2, 100, 600);
  close(inAt.span, 20, 'zoomed in twice');
  close(timeOf(100, inAt), timeOf(100, v), 'the time under the pointer stays');
  close(zoomAt(v, 1000, 0, 600).span, MIN_SPAN, 'zoom in stops at 2 s');
  assert.deepEqual(zoomAt(v, 1 / 1000, 200, 600), { start: 0, span: 600, width: 400 }, 'zoom out stops at the whole video');
  close(scrollBy(v, 100, 600).start, 110, '100 px are a quarter of 40 s');
  close(scrollBy(v, -10000, 600).start, 0, 'not before 0');
  close(scrollBy(v, 10000, 600).start, 560, 'not past the end');
  assert.equal(followPage(v, 120, 600), v, 'the playhead in sight: the same view');
  close(followPage(v, 140, 600).start, 140, 'past the right edge: the next page starts at the playhead');
  close(followPage(v, 590, 600).start, 560, 'the last page ends at the video\'s end');
  close(followPage(v, 12, 600).start, 12, 'before the view (a seek back)');
});

test('ruler marks leave room for their labels at every zoom', () => {
  for (const [span, width, step] of [[2, 800, 0.5], [60, 800, 5], [600, 800, 60], [3600, 800, 300], [3600, 300, 900]]) {
    const m = rulerMarks({ start: 7, span, width }, 64);
    assert.equal(m.step, step, `${span} s across ${width} px`);
    assert.ok(m.times[0] >= 7 && m.times[0] < 7 + step, 'the first mark is the first in sight');
    assert.ok(m.times.every((t) => t % step === 0 && t <= 7 + span));
  }
});

test('no two ruler labels read alike, at every zoom step of the buttons and of the wheel', () => {
  for (const duration of [3, 30, 95, 600, 3725]) {
    for (const width of [300, 800, 1700]) {
      // The buttons from the whole video down to the closest zoom, and the wheel's small steps between.
      const spans = [];
      for (let v = wholeView(width, duration); ; v = zoomAt(v, ZOOM_STEP, width / 2, duration)) {
        spans.push(v.span);
        if (v.span <= MIN_SPAN || spans.length > 40) break;
      }
      for (let span = duration; span > MIN_SPAN; span /= 1.17) spans.push(span);
      for (const span of spans) {
        for (const start of [0, 7.3, Math.max(0, duration - span)]) {
          const view = clampView({ start, span, width }, duration);
          const labels = rulerLabels(view).map((l) => l.text);
          assert.equal(new Set(labels).size, labels.length, `${duration} s video, ${span.toFixed(2)} s across ${width} px: ${labels.join(' ')}`);
          assert.ok(labels.length > 0 || view.span < 1, 'marks in sight');
        }
      }
    }
  }
  assert.deepEqual(rulerLabels({ start: 0, span: 2, width: 800 }).map((l) => l.text), ['0:00.0', '0:00.5', '0:01.0', '0:01.5', '0:02.0']);
  assert.deepEqual(rulerLabels({ start: 60, span: 60, width: 800 }).map((l) => l.text).slice(0, 3), ['1:00', '1:05', '1:10']);
});

const words = [
  { w: 'eins', s: 1.0, e: 1.4 }, { w: 'zwei', s: 1.6, e: 2.03 },
  { w: 'drei', s: 4.2, e: 4.7 }, { w: 'vier', s: 5.07, e: 5.5 },
];
const cues = [
  { s: 1, e: 2.1, t: 'eins zwei' },
  { s: 4.2, e: 5.6, t: 'drei vier' },
  { s: 7, e: 8, t: 'fünf' },
];
const ctx = { words, playhead: 3.3, duration: 10, gap: 0.08 };

test('a drag snaps to words, the playhead and the neighbours less the gap, and stops at the hard limits', () => {
  const reach = 0.1;
  /** @type {Array<[string, number, 'move'|'start'|'end', number, number, [number, number]]>} */
  const table = [
    // what, cue, part, dt, reach → [s, e]
    ['start snaps to the playhead', 1, 'start', -0.85, reach, [3.3, 5.6]],
    ['start snaps to the neighbour\'s end plus the gap', 1, 'start', -2.05, reach, [2.18, 5.6]],
    ['start dragged onto the neighbour stops at the gap', 1, 'start', -3.5, reach, [2.18, 5.6]],
    ['start without snapping (Alt) goes where the pointer is', 1, 'start', -0.85, 0, [3.35, 5.6]],
    ['start beyond the end stops at the shortest length', 1, 'start', 3, reach, [5.5, 5.6]],
    ['end snaps to a word\'s end', 0, 'end', -0.05, reach, [1, 2.03]],
    ['end snaps to the playhead', 0, 'end', 1.15, reach, [1, 3.3]],
    ['end dragged onto the next stops at the gap', 0, 'end', 5, reach, [1, 4.12]],
    ['end before the start stops at the shortest length', 0, 'end', -3, reach, [1, 1.1]],
    ['the last end stops at the video\'s end', 2, 'end', 5, reach, [7, 10]],
    ['the first start stops at 0', 0, 'start', -5, reach, [0, 2.1]],
    ['a moved cue snaps by its start', 1, 'move', -0.88, reach, [3.3, 4.7]],
    ['a moved cue snaps by its start to a word', 0, 'move', 0.95, reach, [2.03, 3.13]],
    ['a moved cue snaps by its end', 0, 'move', 1.15, reach, [2.2, 3.3]],
    ['a moved cue stops at the next one less the gap', 1, 'move', 5, reach, [5.52, 6.92]],
    ['a moved cue stops at the previous one plus the gap', 1, 'move', -5, reach, [2.18, 3.58]],
    ['a moved first cue stops at 0', 0, 'move', -5, reach, [0, 1.1]],
    ['a moved last cue stops at the video\'s end', 2, 'move', 5, reach, [9, 10]],
    ['without snapping a move is free', 1, 'move', -0.88, 0, [3.32, 4.72]],
  ];
  for (const [what, i, part, dt, r, [s, e]] of table) {
    const got = dragTo(planDrag(cues, i, ctx), part, dt, r);
    assert.deepEqual(got, { s, e }, what);
  }
});

test('a drag keeps to milliseconds, leaves a neighbour already too near alone, and has no end without a length', () => {
  const tight = [{ s: 0, e: 2.05, t: 'a' }, { s: 2.1, e: 3, t: 'b' }];
  const plan = planDrag(tight, 1, { ...ctx, words: null, gap: 1 / 12 });
  assert.equal(plan.lo, 2.1, 'the neighbour 50 ms away does not push the cue');
  assert.deepEqual(dragTo(plan, 'start', 0.2, 0), { s: 2.3, e: 3 }, 'it may still move away');
  const gap = planDrag(cues, 1, { ...ctx, gap: 1 / 12 });
  assert.equal(gap.lo, 2.184, 'two frames at 24 fps after 2.1, kept to milliseconds upwards');
  assert.equal(gap.hi, 6.916, 'and before 7, downwards');
  assert.deepEqual(dragTo(planDrag(cues, 2, { ...ctx, duration: NaN }), 'end', 100, 0), { s: 7, e: 108 });
  assert.deepEqual(dragTo(planDrag(cues, 2, { ...ctx, duration: 10.0336 }), 'end', 100, 0), { s: 7, e: 10.033 }, 'never after the video\'s last millisecond');
  assert.equal(nearest([1, 2, 3], 2.4, 0.5), 2);
  assert.equal(nearest([1, 2, 3], 2.6, 0.5), 3);
  assert.equal(nearest([1, 2, 3], 5, 0.5), null);
  assert.equal(nearest([], 5, 0.5), null);
});

test('under the pointer: a block\'s body, its edges, or nothing', () => {
  const at = (t) => t * 100; // 100 px a second
  /** @type {Array<[number, {i:number, part:string}|null]>} */
  const table = [
    [150, { i: 0, part: 'move' }],
    [102, { i: 0, part: 'start' }],
    [95, { i: 0, part: 'start' }],
    [208, { i: 0, part: 'end' }],
    [300, null],
    [421, { i: 1, part: 'start' }],
    [558, { i: 1, part: 'end' }],
    [750, { i: 2, part: 'move' }],
    [900, null],
  ];
  for (const [x, want] of table) assert.deepEqual(hitCue(cues, x, at, 6), want, `x ${x}`);
  // a block narrower than three grips: the middle third still moves it
  assert.deepEqual(hitCue([{ s: 1, e: 1.09, t: 'x' }], 104.5, at, 6), { i: 0, part: 'move' });
  assert.equal(firstEndingAfter(cues, 4.5), 0, 'one before the first that ends after, for ends out of order');
  assert.equal(firstEndingAfter(cues, 6), 1);
});

test('peaks per pixel column at every zoom, from the peaks as far as they have arrived', () => {
  const n = 1000; // 10 s at 100 columns a second
  const min = new Float32Array(n);
  const max = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    const loud = i >= 300 && i < 500 ? 0.8 : 0.01; // speech from 3 s to 5 s
    min[i] = -loud;
    max[i] = loud * (i === 420 ? 1.2 : 1);
  }
  const peaks = { perSecond: 100, min, max, filled: 600, done: false, noSound: false };
  let p = growPyramid(emptyPyramid(), peaks);
  const whole = columnPeaks(p, 0, 10 / 50, new Float32Array(100)); // 50 columns for 10 s
  for (let x = 0; x < 50; x++) {
    const t = x * 0.2;
    const want = t >= 6 ? 0 : t >= 3 && t < 5 ? (t >= 4.2 && t < 4.4 ? 0.96 : 0.8) : 0.01;
    near32(whole[2 * x + 1], want, `max at ${t} s before the rest arrived`);
  }
  p = growPyramid(p, { ...peaks, filled: n, done: true });
  const later = columnPeaks(p, 0, 10 / 50, new Float32Array(100));
  near32(later[2 * 45 + 1], 0.01, 'the rest drawn once it arrived');
  near32(later[2 * 21], -0.8, 'min kept');
  const zoomed = columnPeaks(p, 4.19, 0.001, new Float32Array(40)); // 20 px for 20 ms
  near32(zoomed[1], 0.8, 'zoomed in past the columns: a column spans several pixels');
  near32(zoomed[2 * 15 + 1], 0.96, 'and the loud column where it lies');
  const far = columnPeaks(p, 0, 10, new Float32Array(2));
  near32(far[1], 0.96, 'one pixel for the whole: the loudest');
  near32(waveGain(p), 0.95 / 0.96, 'drawn so that the loudest nearly fills the height');
  assert.equal(waveGain(emptyPyramid()), 1, 'silence is not raised');
  const quiet = growPyramid(emptyPyramid(), { ...peaks, min: min.map((v) => v / 10), max: max.map((v) => v / 10) });
  assert.equal(waveGain(quiet), 4, 'a quiet recording at most four times larger');
  const other = growPyramid(p, { ...peaks, min: new Float32Array(n), max: new Float32Array(n), filled: 10 });
  assert.notEqual(other.min[0], p.min[0], 'another video\'s peaks start a new pyramid');
});

test('a cue splits at the playhead at the word nearest to it', () => {
  const cue = cues[0];
  /** @type {Array<[string, {s:number,e:number,t:string}, number, number, string|null]>} */
  const table = [
    ['near the second word\'s start', cue, 1.5, 5, 'zwei'],
    ['early: still the only boundary', cue, 1.05, 5, 'zwei'],
    ['no words: in proportion to characters', { s: 10, e: 12, t: 'ab cd ef gh' }, 11.6, 9, 'gh'],
    ['one word: nothing to split', { s: 7, e: 8, t: 'fünf' }, 7.5, -1, null],
  ];
  for (const [what, c, t, at, second] of table) {
    assert.equal(splitIndexAt(c, t, words), at, what);
    if (second) assert.equal(splitInList([c], 0, at, words)?.[1].t.split(' ')[0], second, what);
  }
});

test('text cut to fit a block, measured once per text', () => {
  let measured = 0;
  const fit = textFitter((t) => { measured++; return t.length * 6; });
  assert.equal(fit('kurz', 100), 'kurz');
  assert.equal(fit('ein langer Untertitel', 60), 'ein lange…');
  assert.equal(fit('ein langer Untertitel', 3), '');
  const before = measured;
  fit('ein langer Untertitel', 60);
  assert.equal(measured, before, 'the second time costs no measuring');
});
