// The word being spoken: times from the timeline where the cue reads as cut, spread over the
// cue (characters plus one) after a hand edit, and the word lit at a given time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { wordTimes, spokenWord } from '../../web/vexlo-subtitle/engine/spoken.js';
import { buildCues } from '../../web/vexlo-subtitle/engine/cues.js';

const WORDS = [
  { w: 'Hallo', s: 1.0004, e: 1.4 }, { w: 'und', s: 1.5, e: 1.7 }, { w: 'willkommen', s: 1.8, e: 2.4 },
  { w: 'Zweiter', s: 4.2, e: 4.6 }, { w: 'Satz', s: 4.7, e: 5 },
];
const near = (a, b) => Math.abs(a - b) < 1e-9;
const nearTimes = (got, want, msg) => assert.ok(got.length === want.length
  && got.every((t, i) => near(t.s, want[i][0]) && near(t.e, want[i][1])), `${msg}: ${JSON.stringify(got)}`);

test('a cue as cut takes the times of its words', () => {
  const [first, second] = buildCues(WORDS, 'normal');
  assert.deepEqual([first.t, first.s, second.t], ['Hallo und willkommen', 1, 'Zweiter Satz']);
  nearTimes(wordTimes(first, WORDS), [[1.0004, 1.4], [1.5, 1.7], [1.8, 2.4]], 'first cue');
  nearTimes(wordTimes(second, WORDS), [[4.2, 4.6], [4.7, 5]], 'second cue');
  // a script token of several pieces ("Hallo –") lights up as one
  const script = [{ w: 'Hallo –', s: 1, e: 1.4, br: false }, { w: 'Welt', s: 1.5, e: 1.9, br: true }];
  const [cue] = buildCues(script, 'normal');
  nearTimes(wordTimes(cue, script), [[1, 1.4], [1, 1.4], [1.5, 1.9]], 'script token with a blank');
});

test('after a hand edit the cue\'s span is spread over its words by characters plus one', () => {
  /** @type {Array<[{s:number, e:number, t:string}, number[][]]>} */
  const cases = [
    // cue → expected times: each word's share is its length plus one
    [{ s: 1, e: 3, t: 'Hallo schöne Welt' }, [[1, 1 + 2 * 6 / 18], [1 + 2 * 6 / 18, 1 + 2 * 13 / 18], [1 + 2 * 13 / 18, 3]]],
    // the words' own text with other blanks is an edit too: 6 + 4 + 11 = 21 parts of 1.8 s
    [{ s: 1, e: 2.8, t: '  Hallo   und willkommen ' }, [[1, 1 + 1.8 * 6 / 21], [1 + 1.8 * 6 / 21, 1 + 1.8 * 10 / 21], [1 + 1.8 * 10 / 21, 2.8]]],
    // none lasts under 0.05 s
    [{ s: 0, e: 0.06, t: 'a b' }, [[0, 0.05], [0.03, 0.08]]],
    [{ s: 1, e: 2, t: '' }, []],
  ];
  for (const [cue, want] of cases) nearTimes(wordTimes(cue, WORDS), want, JSON.stringify(cue.t));
  nearTimes(wordTimes({ s: 1, e: 2.8, t: 'Hallo und Willkommen' }, WORDS).slice(0, 1), [[1, 1 + 1.8 * 6 / 21]], 'one letter changed');
  nearTimes(wordTimes({ s: 1, e: 2.8, t: 'Neuer Text' }, null), [[1, 1 + 1.8 * 6 / 11], [1 + 1.8 * 6 / 11, 2.8]], 'no timeline at all');
});

test('the word lit at a time: the last one begun, none before the first', () => {
  const [first] = buildCues(WORDS, 'normal');
  const cases = [[0.99, -1], [1.0004, 0], [1.3, 0], [1.45, 0], [1.5, 1], [1.75, 1], [2, 2], [2.6, 2]];
  for (const [t, want] of cases) assert.equal(spokenWord(first, WORDS, t), want, `at ${t}`);
  const edited = { ...first, t: 'Hallo schöne Welt' };
  assert.equal(spokenWord(edited, WORDS, 1.6), 1, 'an edited cue lights the spread word');
});
