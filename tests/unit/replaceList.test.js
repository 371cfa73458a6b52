// The replace list: wrong spellings made right as whole words, in subtitle texts and on the
// word timeline, where a pair that spans words joins them and keeps their times.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readPairs, replacer, replaceText, replaceWords } from '../../web/vexlo-subtitle/engine/replaceList.js';

const PAIRS = [
  { from: 'Fexlo', to: 'Vexlo' },
  { from: 'Muster Kunde', to: 'Musterkunde' },
  { from: 'Vexlo Subtitel', to: 'Vexlo Subtitle' },
  { from: 'Strasse', to: 'Straße' },
  { from: 'Fexlo', to: 'Fehler: die zweite Schreibweise zählt nicht' },
  { from: 'halb', to: '' },
  { from: '', to: 'leer' },
  { from: 'a.b', to: 'A-B' },
];

test('texts: whole words, the letter case as written, the longest wrong spelling first', () => {
  const r = replacer(PAIRS);
  /** @type {[string, string, number][]} */
  const cases = [
    ['Fexlo, Fexlos und fexlo', 'Vexlo, Fexlos und fexlo', 1],
    ['Die Muster Kunde GmbH', 'Die Musterkunde GmbH', 1],
    ['Vexlo Subtitel ist Fexlo', 'Vexlo Subtitle ist Vexlo', 2],
    ['Strasse, Strassenbahn, Hauptstrasse', 'Straße, Strassenbahn, Hauptstrasse', 1],
    ['ÜberFexlo Fexloß Fexlo', 'ÜberFexlo Fexloß Vexlo', 1],
    ['halb und halb', 'halb und halb', 0],
    ['a.b axb', 'A-B axb', 1],
    ['', '', 0],
  ];
  for (const [text, want, count] of cases) assert.deepEqual(replaceText(text, r), { text: want, count }, text);
  assert.equal(replacer([{ from: 'x', to: '' }, { from: ' ', to: 'y' }]), null, 'no pair written on both sides: nothing to do');
  assert.deepEqual(replaceText('Fexlo', null), { text: 'Fexlo', count: 0 });
});

test('the timeline: a word keeps its times, words a pair spans become one from the first start to the last end', () => {
  const r = replacer(PAIRS);
  const w = (text, s, e, br) => (br ? { w: text, s, e, br } : { w: text, s, e });
  /** @type {[string, object[], object[], number][]} */
  const cases = [
    ['one word with its comma', [w('Hallo', 0, 0.4), w('Fexlo,', 0.5, 0.9), w('tschüss', 1, 1.4)],
      [w('Hallo', 0, 0.4), w('Vexlo,', 0.5, 0.9), w('tschüss', 1, 1.4)], 1],
    ['two words become one', [w('die', 0, 0.2), w('Muster', 0.3, 0.6), w('Kunde.', 0.7, 1.1, true), w('Ja', 1.5, 1.7)],
      [w('die', 0, 0.2), w('Musterkunde.', 0.3, 1.1, true), w('Ja', 1.5, 1.7)], 1],
    ['a right spelling of two words stays one word', [w('Vexlo', 0, 0.3), w('Subtitel', 0.4, 0.9)],
      [w('Vexlo Subtitle', 0, 0.9)], 1],
    ['places side by side in one word group', [w('Fexlo', 0, 0.3), w('Fexlo', 0.4, 0.7)],
      [w('Vexlo', 0, 0.3), w('Vexlo', 0.4, 0.7)], 2],
    ['nothing to do', [w('Hallo', 0, 0.4)], [w('Hallo', 0, 0.4)], 0],
    ['a rewritten word keeps its speaker, words joined the speaker who began them',
      [{ ...w('Fexlo', 0, 0.3), sp: 'speaker_1' }, { ...w('Muster', 0.4, 0.6), sp: 'speaker_0' }, { ...w('Kunde', 0.7, 0.9), sp: 'speaker_1' }],
      [{ ...w('Vexlo', 0, 0.3), sp: 'speaker_1' }, { ...w('Musterkunde', 0.4, 0.9), sp: 'speaker_0' }], 2],
  ];
  for (const [what, words, want, count] of cases) {
    const got = replaceWords(words, r);
    assert.deepEqual(got.words, want, what);
    assert.equal(got.count, count, what);
    for (const word of got.words) {
      const same = words.find((x) => x.w === word.w && x.s === word.s);
      if (same) assert.equal(word, same, `${what}: an untouched word is the same object`);
    }
  }
  const none = [w('Hallo', 0, 1)];
  assert.equal(replaceWords(none, r).words, none, 'without a place the list itself comes back');
});

test('a stored list is read field by field: what is not a pair of texts is dropped', () => {
  assert.deepEqual(readPairs([{ from: 'a', to: 'b' }, { from: 'c' }, null, 'x', { from: 1, to: 'd' }, { from: '', to: '', more: 1 }]),
    [{ from: 'a', to: 'b' }, { from: '', to: '' }]);
  for (const stored of [null, {}, 'text', 3]) assert.deepEqual(readPairs(stored), []);
});
