// The one change path of the work: steps recorded, undone and redone; typing in one field
// is one step; listeners hear each move once; redraws wait for the frame.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  getState, change, undo, redo, reset, subscribe, undoLabel, redoLabel, HISTORY, setShaper, takeHeard,
} from '../../web/vexlo-subtitle/work.js';
import { perFrame } from '../../web/vexlo-subtitle/frame/perFrame.js';
import { buildCues } from '../../web/vexlo-subtitle/engine/cues.js';
import { tokens, align, scriptWords } from '../../web/vexlo-subtitle/engine/script.js';
import { cueForPlayhead, insertSorted } from '../../web/vexlo-subtitle/edit/listMath.js';

const HEARD = 'hallo und willkommen bei vexlo heute zeigen wir untertitel'.split(' ')
  .map((w, k) => ({ w, s: 0.5 + k * 0.6, e: 0.9 + k * 0.6 }));
const CUES = buildCues(HEARD, 'short');

/** Plain copies, so expected values are compared by content. */
const plain = (work) => JSON.parse(JSON.stringify(work));

beforeEach(() => reset({ heard: HEARD, words: HEARD, cues: CUES }));

test('each kind of change is one step that undo takes back whole and redo repeats', () => {
  const script = tokens('Hallo und willkommen bei Vexlo!\nHeute zeigen wir Untertitel.');
  const scripted = scriptWords(HEARD, script, align(HEARD, script));
  /** @type {Array<[string, string, Parameters<typeof change>[1], (after: ReturnType<typeof getState>) => void]>} */
  const cases = [
    ['text edit', 'Text geändert',
      (w) => ({ cues: w.cues.map((c, k) => (k === 1 ? { ...c, t: 'neu' } : c)), edited: true }),
      (after) => assert.equal(after.cues[1].t, 'neu')],
    ['deletion', 'Untertitel gelöscht',
      (w) => ({ cues: w.cues.filter((_, k) => k !== 0), edited: true }),
      (after) => assert.deepEqual(plain(after.cues), plain(CUES.slice(1)))],
    ['addition', 'Untertitel hinzugefügt',
      (w) => ({ cues: insertSorted(w.cues, /** @type {{cue: import('../../web/vexlo-subtitle/work.js').Cue}} */ (cueForPlayhead(w.cues, 20, 30)).cue), edited: true }),
      (after) => assert.deepEqual(plain(after.cues.at(-1)), { s: 20, e: 22.5, t: 'Neuer Text' })],
    ['re-cut', 'Neu aufgeteilt',
      (w) => ({ cues: buildCues(w.words, 'long'), edited: false }),
      (after) => assert.equal(after.cues.length, 1)],
    ['script', 'Eigener Text angelegt',
      () => ({ words: scripted, cues: buildCues(scripted, 'long', { lineCues: true }), edited: false }),
      (after) => assert.deepEqual(after.cues.map((c) => c.t), ['Hallo und willkommen bei Vexlo!', 'Heute zeigen wir Untertitel.'])],
    ['recognition result', 'Untertitel erstellt',
      () => ({ heard: HEARD.slice(0, 2), words: HEARD.slice(0, 2), cues: buildCues(HEARD.slice(0, 2), 'normal'), edited: false }),
      (after) => assert.deepEqual(after.cues.map((c) => c.t), ['hallo und'])],
  ];
  for (const [name, label, fn, check] of cases) {
    reset({ heard: HEARD, words: HEARD, cues: CUES });
    const before = getState();
    const heard = [];
    const stop = subscribe((now, old, how) => heard.push([how, old === before]));
    assert.equal(change(label, fn), true, name);
    const after = getState();
    check(after);
    assert.equal(undoLabel(), label, name);
    assert.equal(undo(), true, name);
    assert.equal(getState(), before, `${name}: undo brings back the state before`);
    assert.equal(redoLabel(), label, name);
    assert.equal(redo(), true, name);
    assert.equal(getState(), after, `${name}: redo brings back the state after`);
    assert.deepEqual(heard.map(([how]) => how), ['change', 'undo', 'redo'], `${name}: one call per move`);
    assert.equal(heard[0][1], true, `${name}: listeners see the state before`);
    stop();
  }
});

test('typing in one field is one step; another field, another change or an undo starts a new one', () => {
  const type = (text, field) => change('Text geändert',
    (w) => ({ cues: w.cues.map((c, k) => (k === 0 ? { ...c, t: text } : c)), edited: true }), field);
  const start = getState();
  type('h', 'field 1');
  type('ha', 'field 1');
  type('hal', 'field 1');
  const typed = getState();
  type('halb', 'field 2');
  undo();
  assert.equal(getState(), typed, 'the second field was its own step');
  undo();
  assert.equal(getState(), start, 'three keys in the first field were one step');

  type('x', 'field 3');
  change('Untertitel gelöscht', (w) => ({ cues: w.cues.slice(1) }));
  type('xy', 'field 3');
  undo();
  undo();
  assert.equal(getState().cues[0].t, 'x', 'a change between keys ends the step');
  type('xz', 'field 3');
  undo();
  assert.equal(getState().cues[0].t, 'x', 'after an undo the same field starts a new step');
});

test('history: nothing recorded for no change, redo dropped by a new change, a reset forgets all, at least 200 steps', () => {
  const calls = [];
  const stop = subscribe((_, __, how) => calls.push(how));
  assert.equal(change('nichts', () => null), false);
  assert.equal(undo(), false);
  assert.equal(redo(), false);
  assert.deepEqual(calls, [], 'no step, no call');
  assert.equal(undoLabel(), null);

  change('a', () => ({ edited: true }));
  undo();
  change('b', () => ({ cues: [] }));
  assert.equal(redoLabel(), null, 'a new change drops what was undone');

  for (let k = 0; k < HISTORY + 10; k++) change(`Schritt ${k}`, () => ({ cues: [{ s: k, e: k + 1, t: String(k) }] }));
  let undone = 0;
  while (undo()) undone++;
  assert.equal(undone, HISTORY);
  assert.ok(HISTORY >= 200);
  assert.equal(getState().cues[0].t, '9', 'the oldest steps are forgotten first');

  reset();
  assert.deepEqual(plain(getState()), { heard: null, words: null, cues: [], speakers: [], lines: null, edited: false });
  assert.equal(undo(), false, 'a new video starts without history');
  assert.equal(calls.at(-1), 'reset');
  stop();
});

test('a change whose fields hold what they held records no step and keeps what there is to redo', () => {
  change('Text geändert', (w) => ({ cues: w.cues.map((c, k) => (k === 0 ? { ...c, t: 'neu' } : c)), edited: true }), 'field 1');
  undo();
  const undone = getState();
  const calls = [];
  const stop = subscribe((_, __, how) => calls.push(how));
  /** @type {Array<[string, Parameters<typeof change>[1]]>} */
  const cases = [
    ['the same list', (w) => ({ cues: w.cues })],
    ['a copy of the list', (w) => ({ cues: w.cues.map((c) => ({ ...c })) })],
    ['a text as it was', (w) => ({ cues: w.cues.map((c, k) => (k === 0 ? { ...c, t: CUES[0].t } : c)) })],
    ['words and mark as they were', (w) => ({ words: [...(w.words ?? [])], edited: w.edited })],
    ['nothing at all', () => ({})],
  ];
  for (const [name, fn] of cases) {
    assert.equal(change('Text geändert', fn, 'field 1'), false, name);
    assert.equal(getState(), undone, `${name}: the state stays`);
    assert.equal(redoLabel(), 'Text geändert', `${name}: redo is kept`);
  }
  assert.deepEqual(calls, [], 'no listener hears of it');
  /** @type {Array<[string, Parameters<typeof change>[1]]>} */
  const real = [
    ['another text', (w) => ({ cues: w.cues.map((c, k) => (k === 0 ? { ...c, t: 'anders' } : c)) })],
    ['the mark alone', () => ({ edited: true })],
    ['another time', (w) => ({ cues: w.cues.map((c, k) => (k === 0 ? { ...c, e: c.e + 0.001 } : c)) })],
    ['a cue fewer', (w) => ({ cues: w.cues.slice(1) })],
    ['another line count', () => ({ lines: 1 })],
  ];
  for (const [name, fn] of real) {
    reset({ heard: HEARD, words: HEARD, cues: CUES });
    assert.equal(change('Schritt', fn), true, name);
  }
  stop();
});

test('states are frozen: a change cannot reach into a recorded step', () => {
  change('Text geändert', (w) => ({ cues: [{ ...w.cues[0], t: 'neu' }] }));
  const { cues, words } = getState();
  assert.throws(() => { cues[0].t = 'heimlich'; }, TypeError);
  // The list is typed read-only; what is checked here is that it is frozen at run time too.
  // @ts-expect-error
  assert.throws(() => { cues.push({ s: 0, e: 1, t: 'x' }); }, TypeError);
  assert.throws(() => { words[0].s = 99; }, TypeError);
  undo();
  assert.equal(getState().cues[0].t, CUES[0].t);
});

test('a frame job runs once per frame however often it is asked for, and at once when flushed', () => {
  const frames = [];
  let runs = 0;
  const job = perFrame(() => { runs++; }, (cb) => frames.push(cb));
  job();
  job();
  job();
  assert.deepEqual([frames.length, runs], [1, 0], 'one frame asked for, nothing run yet');
  frames.shift()();
  assert.equal(runs, 1);
  job();
  job.flush();
  assert.equal(runs, 2, 'flushed at once');
  frames.shift()();
  assert.equal(runs, 2, 'the frame after a flush has nothing left to do');
  job.flush();
  assert.equal(runs, 2, 'a flush with nothing waiting does nothing');
});

test('recognised words become the work as the shaper says, in one step; a failing shaper changes nothing', async () => {
  const before = getState();
  setShaper(async (heard) => ({ work: { heard, words: heard, cues: buildCues(heard, 'long'), edited: false }, match: 75, replaced: 0, hints: 0, fixes: null }));
  const shaped = await takeHeard('Untertitel erstellt', HEARD.slice(0, 3));
  assert.equal(shaped.match, 75);
  assert.deepEqual(getState().cues.map((c) => c.t), ['hallo und willkommen']);
  assert.equal(undoLabel(), 'Untertitel erstellt');
  undo();
  assert.equal(getState(), before, 'one undo takes the whole recognition back');

  // Fixes run on the cut follow it as a step of their own: one undo shows the cut as it came.
  const fixedCues = [{ s: 0, e: 1, t: 'behoben' }];
  setShaper(async (heard) => ({ work: { heard, words: heard, cues: buildCues(heard, 'long'), edited: false }, match: null,
    replaced: 0, hints: 0, fixes: { label: 'Hinweise behoben', work: { cues: fixedCues } } }));
  await takeHeard('Untertitel erstellt', HEARD.slice(0, 3));
  assert.deepEqual(getState().cues, fixedCues);
  assert.equal(getState().edited, false, 'the fixes are part of the draft, not hand corrections');
  assert.equal(undoLabel(), 'Hinweise behoben');
  undo();
  assert.deepEqual(getState().cues.map((c) => c.t), ['hallo und willkommen'], 'one undo: the cut as it came');
  undo();
  assert.equal(getState(), before, 'the next: before the recognition');

  setShaper(async () => { throw new Error('no memory'); });
  await assert.rejects(takeHeard('Untertitel erstellt', HEARD));
  assert.equal(getState(), before);
});
