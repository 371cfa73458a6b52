// The saved session of a video: what a record keeps, which video it belongs to, what a
// stored record gives back (what is sound of a damaged one), and which records are dropped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  sessionKey, lengthKey, sameLength, sessionRecord, storedWork, droppedText, staleKeys, KEEP_VIDEOS,
} from '../../web/vexlo-subtitle/engine/session.js';

const VIDEO = { key: sessionKey('clip.mov', 1234), name: 'clip.mov', size: 1234, duration: 42.5 };
const HEARD = [{ w: 'Hallo', s: 0.5, e: 0.9 }, { w: 'Welt', s: 1, e: 1.4 }];
const SCRIPTED = [{ w: 'Hallo', s: 0.5, e: 0.9, br: true }, { w: 'Welt!', s: 1, e: 1.4, br: false }];
const CUES = [{ s: 0.5, e: 1.4, t: 'Hallo Welt' }];
const WORK = { heard: HEARD, words: SCRIPTED, cues: CUES, speakers: [], lines: /** @type {1} */ (1), edited: true };

test('a record keeps the work and the script under the name and size, and gives them back', () => {
  const record = sessionRecord(VIDEO, WORK, 'Hallo\nWelt!', 1000);
  assert.equal(record.key, sessionKey('clip.mov', 1234));
  assert.deepEqual([record.name, record.size, record.duration, record.savedAt], ['clip.mov', 1234, 42.5, 1000]);
  const back = storedWork(structuredClone(record));
  assert.deepEqual(back, {
    work: { heard: HEARD, words: [{ w: 'Hallo', s: 0.5, e: 0.9, br: true }, { w: 'Welt!', s: 1, e: 1.4 }], cues: CUES, lines: 1, edited: true },
    script: 'Hallo\nWelt!',
    dropped: { cues: 0, words: 0 },
  });
  for (const lines of [3, 0, '1', null, undefined]) {
    assert.equal(storedWork({ ...record, lines })?.work?.lines, null, `a line count of ${lines} is none`);
  }
  assert.notEqual(sessionKey('clip.mov', 1235), record.key, 'another size is another video');
  assert.notEqual(sessionKey('clip2.mov', 1234), record.key, 'another name is another video');
});

test('a record of the same name and size belongs to the video only at the same length', () => {
  const record = sessionRecord(VIDEO, WORK, '', 1);
  /** @type {Array<[unknown, number, boolean]>} */
  const cases = [
    // stored, duration of the loaded video → its record
    [record, 42.5, true],
    [record, 42.45, true], // engines differ in the last digits
    [record, 43, false], // another video of the same name and size
    [record, NaN, false],
    [{ ...record, duration: 0 }, Infinity, true], // a length unknown on both sides
    [{ ...record, duration: 0 }, 42.5, false],
    [{ ...record, duration: 'lang' }, 42.5, false],
  ];
  for (const [stored, duration, same] of cases) assert.equal(sameLength(stored, duration), same, `${JSON.stringify(stored)} / ${duration}`);
  // The other video's record has a key of its own, so neither overwrites the other.
  assert.notEqual(lengthKey('clip.mov', 1234, 43), sessionKey('clip.mov', 1234));
  assert.equal(lengthKey('clip.mov', 1234, 43), lengthKey('clip.mov', 1234, 43.0001));
  assert.notEqual(lengthKey('clip.mov', 1234, 43), lengthKey('clip.mov', 1234, 44));
  assert.equal(sessionRecord({ ...VIDEO, key: lengthKey('clip.mov', 1234, 43), duration: 43 }, WORK, '', 1).key, lengthKey('clip.mov', 1234, 43));
});

test('what is worth a record: any work or a script; an empty page is none', () => {
  const empty = { heard: null, words: null, cues: [], speakers: [], lines: null, edited: false };
  /** @type {Array<[string, Parameters<typeof sessionRecord>[1], string, boolean]>} */
  const cases = [
    ['nothing at all', empty, '', false],
    ['a run without speech', { ...empty, heard: [], words: [] }, ' \n', false],
    ['only a script', empty, 'Mein Text', true],
    ['words whose cues were all deleted', { ...empty, heard: HEARD, words: HEARD, edited: true }, '', true],
    ['cues added by hand', { ...empty, cues: CUES, edited: true }, '', true],
  ];
  for (const [name, work, script, kept] of cases) {
    assert.equal(sessionRecord(VIDEO, work, script, 1) !== null, kept, name);
  }
  assert.deepEqual(storedWork(sessionRecord(VIDEO, empty, 'Mein Text', 1)), { work: null, script: 'Mein Text', dropped: { cues: 0, words: 0 } });
});

test('a damaged item costs only itself; the status line says what was left out', () => {
  const good = sessionRecord(VIDEO, WORK, 'Text', 1);
  const CUE2 = { s: 2, e: 3, t: 'Zwei' };
  /** @type {Array<[string, unknown, object|null, {cues:number, words:number}|null]>} */
  const cases = [
    // name, stored record → the work it brings back (null: none), what was left out
    ['absent', undefined, null, null],
    ['not an object', 'Hallo', null, null],
    ['a cue without a number', { ...good, cues: [{ s: '0.5', e: 1, t: 'x' }, CUE2] }, { cues: [CUE2] }, { cues: 1, words: 0 }],
    ['a cue time that is no number', { ...good, cues: [CUE2, { s: NaN, e: 1, t: 'x' }] }, { cues: [CUE2] }, { cues: 1, words: 0 }],
    ['a cue without text', { ...good, cues: [{ s: 0, e: 1 }, null, CUE2] }, { cues: [CUE2] }, { cues: 2, words: 0 }],
    ['cues missing', { ...good, cues: undefined }, { cues: [] }, { cues: 1, words: 0 }],
    ['words not a list', { ...good, words: { 0: HEARD[0] } }, { words: null }, { cues: 0, words: 1 }],
    ['a word without an end', { ...good, heard: [{ w: 'Hallo', s: 0.5 }, HEARD[1]] }, { heard: [HEARD[1]] }, { cues: 0, words: 1 }],
  ];
  for (const [name, record, part, dropped] of cases) {
    const back = storedWork(record);
    if (!dropped) {
      assert.equal(back, null, name);
      continue;
    }
    assert.deepEqual(back.dropped, dropped, name);
    assert.deepEqual(back.work, { ...storedWork(good).work, ...part }, name);
    assert.equal(back.script, 'Text', name);
  }
  assert.equal(storedWork({ ...good, script: 7 }).script, '', 'a script that is no text is left out');
  // Nothing sound: no work, and the damage is still reported.
  assert.deepEqual(storedWork({ ...good, heard: null, words: null, cues: [7] }), { work: null, script: 'Text', dropped: { cues: 1, words: 0 } });
  assert.equal(droppedText({ cues: 0, words: 0 }), '');
  assert.equal(droppedText({ cues: 2, words: 0 }), ' Beschädigt und ausgelassen: 2 Untertitel.');
  assert.equal(droppedText({ cues: 1, words: 1 }), ' Beschädigt und ausgelassen: 1 Untertitel, 1 Wort.');
  assert.equal(droppedText({ cues: 0, words: 3 }), ' Beschädigt und ausgelassen: 3 Wörter.');
});

test('records older than 30 days and beyond the 20 most recent are dropped', () => {
  const DAY = 24 * 60 * 60 * 1000;
  const now = 100 * DAY;
  const recent = Array.from({ length: KEEP_VIDEOS }, (_, k) => ({ key: `neu ${k}`, savedAt: now - k * 1000 }));
  const fresh = { key: 'jetzt', savedAt: now };
  /** @type {Array<[string, Array<{key:string, savedAt:number}>, string, string[]]>} */
  const cases = [
    // name, entries, the record just written → dropped
    ['only the one just written', [fresh], 'jetzt', []],
    ['exactly 30 days stays, a moment more goes',
      [fresh, { key: 'a', savedAt: now - 30 * DAY }, { key: 'b', savedAt: now - 30 * DAY - 1 }], 'jetzt', ['b']],
    ['the 21st most recent goes', [{ key: 'alt', savedAt: now - 5 * DAY }, ...recent], 'neu 0', ['alt']],
    ['order of the entries does not matter', [...recent].reverse().concat({ key: 'alt', savedAt: now - 1 * DAY }), 'neu 0', ['alt']],
  ];
  for (const [name, entries, current, want] of cases) assert.deepEqual(staleKeys(entries, now, current).sort(), want, name);
});

test('the record just written is never dropped, even when the clock was set back since the others', () => {
  const DAY = 24 * 60 * 60 * 1000;
  const now = 100 * DAY;
  // Twenty records saved "in the future", then the clock went back a year.
  const ahead = Array.from({ length: KEEP_VIDEOS }, (_, k) => ({ key: `vorher ${k}`, savedAt: now + 365 * DAY - k }));
  const stale = staleKeys([...ahead, { key: 'jetzt', savedAt: now }], now, 'jetzt');
  assert.ok(!stale.includes('jetzt'));
  assert.deepEqual(stale, ['vorher 19'], 'it counts as the newest: nineteen others stay');
  assert.deepEqual(staleKeys([{ key: 'jetzt', savedAt: now - 40 * DAY }], now, 'jetzt'), []);
});
