// The saved session of a video: what a record keeps, what a stored record gives back
// (nothing from a damaged one), and which records are dropped.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sessionKey, sessionRecord, storedWork, staleKeys, KEEP_VIDEOS } from '../../web/vexlo-subtitle/engine/session.js';

const VIDEO = { name: 'clip.mov', size: 1234, duration: 42.5 };
const HEARD = [{ w: 'Hallo', s: 0.5, e: 0.9 }, { w: 'Welt', s: 1, e: 1.4 }];
const SCRIPTED = [{ w: 'Hallo', s: 0.5, e: 0.9, br: true }, { w: 'Welt!', s: 1, e: 1.4, br: false }];
const CUES = [{ s: 0.5, e: 1.4, t: 'Hallo Welt' }];
const WORK = { heard: HEARD, words: SCRIPTED, cues: CUES, edited: true };

test('a record keeps the work and the script under the name and size, and gives them back', () => {
  const record = sessionRecord(VIDEO, WORK, 'Hallo\nWelt!', 1000);
  assert.equal(record.key, sessionKey('clip.mov', 1234));
  assert.deepEqual([record.name, record.size, record.duration, record.savedAt], ['clip.mov', 1234, 42.5, 1000]);
  const back = storedWork(structuredClone(record));
  assert.deepEqual(back, {
    work: { heard: HEARD, words: [{ w: 'Hallo', s: 0.5, e: 0.9, br: true }, { w: 'Welt!', s: 1, e: 1.4 }], cues: CUES, edited: true },
    script: 'Hallo\nWelt!',
  });
  assert.notEqual(sessionKey('clip.mov', 1235), record.key, 'another size is another video');
  assert.notEqual(sessionKey('clip2.mov', 1234), record.key, 'another name is another video');
});

test('what is worth a record: any work or a script; an empty page is none', () => {
  const empty = { heard: null, words: null, cues: [], edited: false };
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
  assert.deepEqual(storedWork(sessionRecord(VIDEO, empty, 'Mein Text', 1)), { work: null, script: 'Mein Text' });
});

test('a damaged or foreign record gives back nothing', () => {
  const good = sessionRecord(VIDEO, WORK, '', 1);
  /** @type {Array<[string, unknown]>} */
  const cases = [
    ['absent', undefined],
    ['not an object', 'Hallo'],
    ['cues missing', { ...good, cues: undefined }],
    ['a cue without a number', { ...good, cues: [{ s: '0.5', e: 1, t: 'x' }] }],
    ['a cue time that is no number', { ...good, cues: [{ s: NaN, e: 1, t: 'x' }] }],
    ['a cue without text', { ...good, cues: [{ s: 0, e: 1 }] }],
    ['words not a list', { ...good, words: { 0: HEARD[0] } }],
    ['a word without an end', { ...good, heard: [{ w: 'Hallo', s: 0.5 }] }],
  ];
  for (const [name, record] of cases) assert.equal(storedWork(record), null, name);
  assert.equal(storedWork({ ...good, script: 7 }).script, '', 'a script that is no text is left out');
});

test('records older than 30 days and beyond the 20 most recent are dropped', () => {
  const DAY = 24 * 60 * 60 * 1000;
  const now = 100 * DAY;
  const recent = Array.from({ length: KEEP_VIDEOS }, (_, k) => ({ key: `neu ${k}`, savedAt: now - k * 1000 }));
  /** @type {Array<[string, Array<{key:string, savedAt:number}>, string[]]>} */
  const cases = [
    ['none', [], []],
    ['a fresh one stays', [{ key: 'a', savedAt: now }], []],
    ['exactly 30 days stays, a moment more goes',
      [{ key: 'a', savedAt: now - 30 * DAY }, { key: 'b', savedAt: now - 30 * DAY - 1 }], ['b']],
    ['the 21st most recent goes', [{ key: 'alt', savedAt: now - 5 * DAY }, ...recent], ['alt']],
    ['order of the entries does not matter', [...recent].reverse().concat({ key: 'alt', savedAt: now - 1 * DAY }), ['alt']],
  ];
  for (const [name, entries, want] of cases) assert.deepEqual(staleKeys(entries, now).sort(), want, name);
});
