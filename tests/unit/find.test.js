// Finding and replacing in subtitle texts: plain, letter case, whole words (umlauts and ß
// are letters), regular expressions with groups, and expressions that are broken or could
// keep the matcher busy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { finder, findAll, replaceAt, replaceAll, repeatsRepetition, BROKEN, NESTED } from '../../web/vexlo-subtitle/engine/find.js';

const cues = (...texts) => texts.map((t, k) => ({ s: k, e: k + 0.9, t }));

test('matches by query and options, as cue index and place in the text', () => {
  /** @type {Array<[string, string, import('../../web/vexlo-subtitle/engine/find.js').FindOptions, string[], [number, number, number][]]>} */
  const cases = [
    // what, query, options, texts, matches [cue, at, end]
    ['plain, any letter case', 'vexlo', {}, ['Vexlo und vexlo', 'VEXLO'], [[0, 0, 5], [0, 10, 15], [1, 0, 5]]],
    ['letter case kept', 'Vexlo', { caseSensitive: true }, ['Vexlo und vexlo'], [[0, 0, 5]]],
    ['plain text is no pattern', 'a.b', {}, ['axb a.b'], [[0, 4, 7]]],
    ['brackets and dollars as written', '(1$)', {}, ['Preis (1$)'], [[0, 6, 10]]],
    ['part of a word without "Ganzes Wort"', 'haus', {}, ['Haus Rathaus häuser'], [[0, 0, 4], [0, 8, 12]]],
    ['whole word', 'haus', { wholeWord: true }, ['Haus Rathaus Haus.'], [[0, 0, 4], [0, 13, 17]]],
    ['an umlaut is part of the word', 'Mull', { wholeWord: true }, ['Müll Mull Mullä'], [[0, 5, 9]]],
    ['ß is part of the word', 'Stra', { wholeWord: true }, ['Straße Stra'], [[0, 7, 11]]],
    ['a word ending in ß', 'Fuß', { wholeWord: true }, ['Fuß Fußball, Fuß.'], [[0, 0, 3], [0, 13, 16]]],
    ['umlauts in any letter case', 'ÄRGER', {}, ['ärger'], [[0, 0, 5]]],
    ['capital ß is the small one in any letter case', 'straße', {}, ['STRAẞE'], [[0, 0, 6]]],
    ['regular expression', 'V[ea]xlo', { regex: true }, ['Vexlo Vaxlo Vuxlo'], [[0, 0, 5], [0, 6, 11]]],
    ['regular expression as whole words', 'a\\w+', { regex: true, wholeWord: true }, ['abc xabc a'], [[0, 0, 3]]],
    ['\\w takes umlauts and ß as letters', '\\w+', { regex: true }, ['Müßig, ja'], [[0, 0, 5], [0, 7, 9]]],
    ['\\b at umlauts', '\\bÜber\\b', { regex: true }, ['Über überall über'], [[0, 0, 4], [0, 13, 17]]],
    ['\\W and \\w in a class', '[\\w-]+\\W', { regex: true }, ['Groß-Stadt!'], [[0, 0, 11]]],
    ['a match of nothing is none', '^|x*', { regex: true }, ['abc'], []],
    ['empty query: nothing', '', {}, ['abc'], []],
  ];
  for (const [what, query, opts, texts, want] of cases) {
    const { re, error } = finder(query, opts);
    assert.equal(error, null, what);
    const got = re ? findAll(cues(...texts), re).map((m) => [m.i, m.at, m.end]) : [];
    assert.deepEqual(got, want, what);
  }
});

test('a broken or runaway expression is said in German, never thrown', () => {
  for (const [query, error] of [['(', BROKEN], ['[a-', BROKEN], ['a{2,1}', BROKEN], ['\\', BROKEN], ['(?<x)', BROKEN],
    ['(a+)+$', NESTED], ['(\\w+\\s?)*x', NESTED], ['((ab)*c)+', NESTED]]) {
    assert.deepEqual(finder(query, { regex: true }), { re: null, error }, query);
    assert.equal(finder(query, {}).error, null, `${query} as plain text`);
  }
  // Such an expression on a short text would take minutes: the refusal comes first.
  const started = process.hrtime.bigint();
  assert.equal(finder('(a+)+b', { regex: true }).re, null);
  assert.ok(Number(process.hrtime.bigint() - started) < 1e9);
});

test('repetitions that are safe stay allowed', () => {
  for (const p of ['a+b+', '(ab)+', '(a|b)*', '[(+]+', '\\(a+\\)+', '(a+){3}', '(a+)?', '(a{2})+', '(?:ab)+c*']) {
    assert.equal(repeatsRepetition(p), false, p);
  }
});

test('replacing: one match, or all as one list; $1 in the replacement of an expression', () => {
  /** @type {Array<[string, string, import('../../web/vexlo-subtitle/engine/find.js').FindOptions, string, string[], string[], number]>} */
  const cases = [
    // what, query, options, replacement, texts, all replaced, count
    ['plain', 'Fexlo', {}, 'Vexlo', ['Fexlo ist fexlo', 'nichts'], ['Vexlo ist Vexlo', 'nichts'], 2],
    ['$1 is text without an expression', 'a', {}, '$1', ['a'], ['$1'], 1],
    ['groups swap', '(\\w+), (\\w+)', { regex: true }, '$2 $1', ['Müller, Anna'], ['Anna Müller'], 1],
    ['named group and the whole match', '(?<z>\\d+) €', { regex: true }, '$<z> Euro ($&)', ['5 €'], ['5 Euro (5 €)'], 1],
    ['$$ is a dollar, an unknown group stays', '(x)', { regex: true }, '$$$1$9', ['x'], ['$x$9'], 1],
    ['$12 with one group is group 1 and "2"', '(x)', { regex: true }, '$12', ['x'], ['x2'], 1],
    ['whole words with ß', 'weiß', { wholeWord: true }, 'weiss', ['weiß weißlich'], ['weiss weißlich'], 1],
    ['the lookbehind sees the text before', '(?<=Herr )Maier', { regex: true }, 'Meier', ['Herr Maier, Frau Maier'], ['Herr Meier, Frau Maier'], 1],
  ];
  for (const [what, query, opts, repl, texts, want, count] of cases) {
    const { re } = finder(query, opts);
    assert.ok(re, what);
    const list = cues(...texts);
    const all = replaceAll(list, re, repl, !!opts.regex);
    assert.deepEqual(all.cues.map((c) => c.t), want, what);
    assert.equal(all.count, count, what);
    all.cues.forEach((c, k) => {
      assert.deepEqual([c.s, c.e], [list[k].s, list[k].e], `${what}: times kept`);
      if (c.t === list[k].t) assert.equal(c, list[k], `${what}: an untouched cue is the same object`);
    });
  }
});

test('replacing the match at a place leaves the others, and says what it put there', () => {
  const { re } = finder('(F)exlo', { regex: true });
  assert.ok(re);
  assert.deepEqual(replaceAt('Fexlo und Fexlo', re, 10, 'V$1', true), { text: 'Fexlo und VF', put: 'VF' });
  assert.deepEqual(replaceAt('Fexlo und Fexlo', re, 0, 'Vexlo', false), { text: 'Vexlo und Fexlo', put: 'Vexlo' });
  assert.equal(replaceAt('Fexlo und Fexlo', re, 3, 'x', false), null, 'no match starts there');
});
