import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  tokens, trimWs, norm, lev, sim, align, alignForms, band, scriptWords, matchPercent,
} from '../../web/vexlo-subtitle/engine/script.js';
import { alignReference } from '../../bench/align.reference.js';

/** Tokens written compactly: "text" or "text/" for a token that ends a script line. */
const toks = (...items) => items.map((t) => (t.endsWith('/') ? { w: t.slice(0, -1), br: true } : { w: t, br: false }));

test('tokens: pieces between white space, punctuation joins the word before it on its line', () => {
  /** @type {Array<[string, string[]]>} */
  const cases = [
    ['Hallo – Welt', ['Hallo –', 'Welt/']],
    ['– Hallo Welt', ['–', 'Hallo', 'Welt/']],
    ['Ja , gut … na ?\nNein', ['Ja ,', 'gut …', 'na ?/', 'Nein/']],
    // a dash opening the second line stands alone, further punctuation joins it
    ['Eins\n– … zwei', ['Eins/', '– …', 'zwei/']],
    ['...', ['.../']],
    ['a\n\n\n  \n b', ['a/', 'b/']],
    ['  \n\t\n', []],
    ['', []],
    // letters or digits anywhere make a piece a word of its own
    ['Preis 5€ -x', ['Preis', '5€', '-x/']],
    ['zwei\r\ndrei\r\n', ['zwei/', 'drei/']],
  ];
  for (const [text, want] of cases) assert.deepEqual(tokens(text), toks(...want), JSON.stringify(text));
});

test('tokens: every white-space kind separates, other invisible characters do not', () => {
  const separators = {
    tab: '\t', 'vertical tab': '\v', 'form feed': '\f', 'carriage return': '\r', 'line separator': '\u2028',
    'paragraph separator': '\u2029', BOM: '\uFEFF', blank: ' ', 'no-break space': '\u00A0', 'ogham space': '\u1680',
    'en quad': '\u2000', 'hair space': '\u200A', 'narrow no-break space': '\u202F', 'math space': '\u205F',
    'ideographic space': '\u3000',
  };
  for (const [name, ch] of Object.entries(separators)) {
    assert.deepEqual(tokens(`${ch}eins${ch}${ch}zwei${ch}`), toks('eins', 'zwei/'), name);
    assert.equal(trimWs(`${ch}x${ch}`), 'x', name);
  }
  // only a line feed ends a script line
  assert.deepEqual(tokens('a\u2028b\u2029c\rd'), toks('a', 'b', 'c', 'd/'));
  const joiners = { 'next line': '\u0085', 'zero-width space': '\u200B', 'word joiner': '\u2060' };
  for (const [name, ch] of Object.entries(joiners)) {
    assert.deepEqual(tokens(`eins${ch}zwei`), toks(`eins${ch}zwei/`), name);
  }
});

test('norm: lower case, umlauts spelled out, accents dropped, only letters and digits kept', () => {
  const cases = [
    ['Müller', 'mueller'], ['Mueller', 'mueller'], ['MÜLLER', 'mueller'],
    ['Straße', 'strasse'], ['Strasse', 'strasse'], ['STRAẞE', 'strasse'],
    ['Café', 'cafe'], ['cafe\u0301', 'cafe'], ['Ärger', 'aerger'], ['Öl', 'oel'],
    ['naïve', 'naive'], ['Crème brûlée!', 'cremebrulee'], ['Ångström', 'angstroem'],
    ['İstanbul', 'istanbul'], ['Łódź', 'łodz'], ['Ζεύς', 'ζευς'],
    ['50 %', '50'], ['x²', 'x²'], ['COVID-19', 'covid19'], ['„Hallo“', 'hallo'],
    ['–', ''], ['…', ''], ['?!', ''], ['😀', ''], ['', ''],
  ];
  for (const [text, want] of cases) assert.equal(norm(text), want, text);
});

test('lev: edit distance over UTF-16 code units', () => {
  /** @type {Array<[string, string, number]>} */
  const cases = [
    ['', '', 0], ['', 'abc', 3], ['abc', '', 3], ['abc', 'abc', 0],
    ['kitten', 'sitting', 3], ['flaw', 'lawn', 2], ['zeigen', 'zeige', 1], ['was', 'etwas', 2],
    ['abcdef', 'fedcba', 6], ['😀', '😁', 1], ['a😀', 'a', 2],
    ['donaudampfschifffahrtsgesellschaft', 'donaudampfschiffahrtsgesellschaft', 1],
  ];
  for (const [a, b, want] of cases) {
    assert.equal(lev(a, b), want, `${a} / ${b}`);
    assert.equal(lev(b, a), want, `${b} / ${a}`);
  }
});

test('sim: similarity of comparison forms with the length-ratio cut-off', () => {
  /** @type {Array<[string, string, number]>} */
  const cases = [
    ['zeigen', 'zeige', 5 / 6], ['was', 'etwas', 0.6], ['a', 'abcd', 0],
    // a length gap of exactly 60 % of the longer form is still compared, one more is cut
    ['ab', 'abcde', 0.4], ['ab', 'abcdef', 0],
    ['', 'a', 0], ['a', '', 0], ['', '', 0], ['x', 'x', 1], ['x', 'y', 0],
    ['mueller', 'mueler', 1 - 1 / 7],
  ];
  for (const [a, b, want] of cases) assert.equal(sim(a, b), want, `${a} / ${b}`);
});

test('band: half-width grows with the length difference and is capped', () => {
  const cases = [[10, 10, 160], [100, 300, 320], [9000, 12000, 3120], [1, 10000, 4000]];
  for (const [N, M, K] of cases) {
    const b = band(N, M);
    assert.equal(b.K, K, `${N}×${M}`);
    assert.equal(b.lo(0), -K);
    assert.equal(b.lo(N), M - K);
  }
  // halves round upward: row 1 of 2 tokens against 3 words centres on 1.5 → 2
  assert.equal(band(2, 3).lo(1), 2 - 160);
});

test('align: exact maps on small cases', () => {
  /** @type {Array<[string, string[], string[], number[]]>} */
  const cases = [
    ['same words in the same order', ['eins', 'zwei', 'drei'], ['eins', 'zwei', 'drei'], [0, 1, 2]],
    ['recognised words before the first and after the last token are passed cheaply',
      ['hallo', 'welt'], ['aeh', 'hallo', 'welt', 'tschuess'], [1, 2]],
    ['a word far away still wins over a weak match next to it',
      ['abc'], ['abd', 'zzz', 'zzz', 'abc'], [3]],
    ['a weak pair (≥ 0.55) counts as a match', ['etwas'], ['was'], [0]],
    ['a dissimilar diagonal step uses up both without a match',
      ['eins', 'zwei', 'drei'], ['eins', 'zwie', 'drei'], [0, -1, 2]],
    ['tie between diagonal and up: the diagonal wins, the later token is matched',
      ['ab', 'ab'], ['ab'], [-1, 0]],
    ['tie between up and left: up wins',
      ['ab', 'ab', 'cd', 'cd'], ['ab', 'cd', 'ab', 'cd'], [0, 2, -1, 3]],
    // exactly both paths score 0.8; in 32-bit floats 2 − 1 − 0.2 beats −0.2 + 2 − 1
    ['32-bit scores decide a near tie', ['x', 'y'], ['y', 'x'], [-1, 0]],
    ['tokens without letters never match', ['', 'a'], ['', 'a'], [-1, 1]],
    ['one token against 10,000 words: the capped band never reaches the first row',
      ['w5000'], Array.from({ length: 10000 }, (_, k) => `w${k}`), [-1]],
  ];
  for (const [name, a, b, want] of cases) {
    assert.deepEqual([...alignForms(a, b)], want, name);
    assert.deepEqual([...alignReference(a, b)], want, `${name} (reference)`);
  }
});

test('align: the fast aligner gives exactly the plain algorithm\'s map on random inputs', () => {
  let seed = 20240611;
  const rnd = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const alphabets = ['ab', 'abcde', 'aeinrst', 'xyz😀é'];
  const word = (alpha) => {
    if (rnd() < 0.05) return '';
    const n = rnd() < 0.03 ? 33 + Math.floor(rnd() * 8) : 1 + Math.floor(rnd() * 8);
    let s = '';
    while (s.length < n) s += pick([...alpha]);
    return s;
  };
  /** Recognised words: the script with some words changed, dropped or added. */
  const hear = (a, alpha) => a.flatMap((w) => {
    const r = rnd();
    if (r < 0.1) return [];
    if (r < 0.2) return [w, word(alpha)];
    if (r < 0.35) return [w.slice(1) + pick([...alpha])];
    return [w];
  });
  // the last two reach the 4,000 cap, where a row's band can start past the previous row's
  const sizes = [[1, 1], [1, 30], [30, 1], [12, 12], [40, 25], [400, 380], [420, 150], [150, 420], [2, 9000], [3, 8500]];
  for (let round = 0; round < 300; round++) {
    const alpha = pick(alphabets);
    const [n, m] = round < sizes.length ? sizes[round] : [1 + Math.floor(rnd() * 60), 0];
    const a = Array.from({ length: n }, () => word(alpha));
    let b = m ? Array.from({ length: m }, () => word(alpha)) : hear(a, alpha);
    if (!b.length) b = [word(alpha)];
    assert.deepEqual([...alignForms(a, b)], [...alignReference(a, b)], JSON.stringify({ a, b }));
  }
});

test('align: more distinct forms than the pair table holds give the same map', () => {
  let seed = 99;
  const rnd = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const letter = () => String.fromCharCode(97 + Math.floor(rnd() * 26));
  const a = Array.from({ length: 4200 }, () => Array.from({ length: 6 }, letter).join(''));
  // each recognised word misheard in one letter: 8,400 distinct forms in all
  const b = a.map((w) => {
    const k = Math.floor(rnd() * w.length);
    return w.slice(0, k) + (w[k] === 'z' ? 'y' : 'z') + w.slice(k + 1);
  });
  assert.ok(new Set([...a, ...b]).size ** 2 > 1 << 26);
  assert.deepEqual([...alignForms(a, b)], [...alignReference(a, b)]);
});

test('align: a token of a million characters without blanks is compared like any other', () => {
  const heard = Array.from({ length: 300 }, (_, k) => ({ w: `wort${k}`, s: k, e: k + 0.5 }));
  const long = 'x'.repeat(1_000_000);
  const toks = tokens(`Hallo ${long} wort1 wort2\nwort${long.slice(0, 40)}`);
  assert.equal(toks[1].w.length, 1_000_000);
  const map = align(heard, toks);
  assert.deepEqual([...map].slice(0, 2), [-1, -1], 'nothing recognised resembles the long token');
  assert.equal(map.length, toks.length);
});

test('align: the table of known pairs stays within its budget, however many distinct forms', () => {
  let seed = 5;
  const rnd = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  const letter = () => String.fromCharCode(97 + Math.floor(rnd() * 26));
  const a = Array.from({ length: 4000 }, () => Array.from({ length: 7 }, letter).join(''));
  const b = a.map((w) => w.slice(0, 3) + letter() + w.slice(4)); // 8,000 distinct forms, most pairs alike
  // Every typed array the aligner makes is counted; the direction table is the one expected to grow.
  const kinds = ['Int8Array', 'Uint8Array', 'Int32Array', 'Uint32Array', 'Float32Array'];
  /** @type {Record<string, new (...args: any[]) => ArrayBufferView>} */
  const real = Object.fromEntries(kinds.map((k) => [k, globalThis[k]]));
  const made = [];
  for (const k of kinds) {
    globalThis[k] = class extends real[k] {
      constructor(...args) {
        super(...args);
        made.push(this.byteLength);
      }
    };
  }
  let map;
  try {
    map = alignForms(a, b);
  } finally {
    Object.assign(globalThis, real);
  }
  const { K } = band(a.length, b.length);
  const directions = (a.length + 1) * (2 * K + 1);
  const beside = made.reduce((sum, n) => sum + n, 0) - directions;
  assert.ok(made.includes(directions));
  assert.ok(beside < 16 * 2 ** 20, `${(beside / 2 ** 20).toFixed(1)} MiB beside the direction table`);
  assert.deepEqual([...map], [...alignReference(a, b)]);
});

test('align compares the comparison forms of tokens and recognised words', () => {
  const heard = [{ w: 'Herr', s: 0, e: 1 }, { w: 'Mueller', s: 1, e: 2 }, { w: 'sagt', s: 2, e: 3 }];
  assert.deepEqual([...align(heard, toks('Herr', 'Müller', 'sagt: –/'))], [0, 1, 2]);
});

const heard = [
  { w: 'eins', s: 1, e: 1.5 },
  { w: 'zwei', s: 2, e: 2.5 },
  { w: 'drei', s: 4, e: 4.4 },
];
/** Words as [text, start, end] rounded to 6 places, to compare computed times. */
const timed = (words) => words.map((w) => [w.w, +w.s.toFixed(6), +w.e.toFixed(6), w.br]);

test('scriptWords: matched tokens keep their times, runs between them share the span by characters', () => {
  /** @type {Array<[string, Array<{w:string, br:boolean}>, number[], Array<[string, number, number, boolean]>]>} */
  const cases = [
    ['every token matched', toks('Eins', 'zwei', 'drei/'), [0, 1, 2],
      [['Eins', 1, 1.5, false], ['zwei', 2, 2.5, false], ['drei', 4, 4.4, true]]],
    // span 2.5 → 4 shared 2 : 4 by (length + 1)
    ['a run between two anchors', toks('zwei', 'a', 'bbb', 'drei/'), [1, -1, -1, 2],
      [['zwei', 2, 2.5, false], ['a', 2.5, 3, false], ['bbb', 3, 4, false], ['drei', 4, 4.4, true]]],
    // from max(0, 1 − 0.2) to the first matched start
    ['a leading run', toks('x', 'eins/'), [-1, 0], [['x', 0.8, 1, false], ['eins', 1, 1.5, true]]],
    // from the last matched end to the last recognised end + 0.4
    ['a trailing run', toks('eins', 'yy/'), [0, -1], [['eins', 1, 1.5, false], ['yy', 1.5, 4.8, true]]],
    ['nothing matched: the whole script spans first start − 0.2 to last end + 0.4',
      toks('ab', 'cd/'), [-1, -1], [['ab', 0.8, 2.8, false], ['cd', 2.8, 4.8, true]]],
  ];
  for (const [name, t, map, want] of cases) assert.deepEqual(timed(scriptWords(heard, t, map)), want, name);
  // a gap of 0.02 s: the token still lasts 0.05 s, past the next start, which stays
  const tight = [{ w: 'a', s: 1, e: 1.02 }, { w: 'b', s: 1.04, e: 1.2 }];
  assert.deepEqual(timed(scriptWords(tight, toks('a', 'x', 'b'), [0, -1, 1])),
    [['a', 1, 1.02, false], ['x', 1.02, 1.07, false], ['b', 1.04, 1.2, false]], 'minimum length');
});

test('scriptWords: spans that run backwards, then starts raised so they never decrease', () => {
  // the recognised words overlap: the gap between them runs from 3.0 back to 2.8
  const overlap = [{ w: 'a', s: 1, e: 3 }, { w: 'b', s: 2.8, e: 3.5 }];
  assert.deepEqual(timed(scriptWords(overlap, toks('a', 'x', 'y', 'b/'), [0, -1, -1, 1])), [
    ['a', 1, 3, false],
    ['x', 3, 3.05, false], // 3 → 2.9, end raised to start + 0.05
    ['y', 3, 2.95, false], // start 2.9 raised to 3, end 2.8 raised to 2.95 and left before the start
    ['b', 3, 3.5, true], // start 2.8 raised to 3
  ]);
  // a leading run whose anchor is earlier than the first recognised start − 0.2
  const early = [{ w: 'a', s: 0.1, e: 0.3 }, { w: 'b', s: 0.05, e: 0.5 }];
  assert.deepEqual(timed(scriptWords(early, toks('x', 'a', 'b'), [-1, 0, 1])),
    [['x', 0, 0.1, false], ['a', 0.1, 0.3, false], ['b', 0.1, 0.5, false]]);
});

test('matchPercent: matched tokens in whole percent, exact halves upward', () => {
  /** @type {Array<[number[], number]>} */
  const cases = [
    [[0, 1, 2], 100], [[-1, -1], 0], [[0, -1], 50],
    [[0, ...Array(7).fill(-1)], 13], // 12.5
    [[...Array(29).keys(), ...Array(171).fill(-1)], 15], // 14.5, which 29 / 200 × 100 misses in floating point
    [[0, -1, -1], 33], [[0, 1, -1], 67],
  ];
  for (const [map, want] of cases) assert.equal(matchPercent(map), want, String(map.length));
});
