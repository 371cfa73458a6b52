// The ways the spoken word shows, as the painter draws them: "Größer" and "Wort für Wort" leave
// every other word where the whole text puts it, "Kasten" lays its box around the spoken word's
// ink whatever the alignment, and the text on the box reads. Drawn onto a recording context.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { drawSubs } from '../../web/vexlo-subtitle/look/draw.js';
import { defaultStyle } from '../../web/vexlo-subtitle/look/style.js';
import { GROW, runs, readableOn, contrast, inLine } from '../../web/vexlo-subtitle/engine/wordModes.js';
import { recorder, sizeOf } from './recorder.js';

const W = 1920, H = 1080;
const style = (over = {}) => ({ ...defaultStyle(), ...over });

/**
 * Every word a recorded drawing filled, in order: its text, the left end of its middle
 * baseline, its font size and its colour, worked out from the context's font, alignment and
 * fill colour at each fillText, as the recorder measures (half the size per character).
 */
function filledWords(ctx) {
  const now = { font: '', align: 'start', fill: '' };
  const out = [];
  for (const [k, ...a] of ctx.log) {
    if (k === 'font=') now.font = a[0];
    if (k === 'textAlign=') now.align = a[0];
    if (k === 'fillStyle=') now.fill = a[0];
    if (k !== 'fillText') continue;
    const [text, x, y] = a;
    const fs = sizeOf(now.font);
    const width = (t) => t.length * fs * 0.5;
    const left = now.align === 'center' ? x - width(text) / 2 : now.align === 'right' ? x - width(text) : x;
    for (const m of text.matchAll(/\S+/g)) out.push({ text: m[0], x: left + width(text.slice(0, m.index)), y, fs, fill: now.fill });
  }
  return out;
}

const near = (a, b) => Math.abs(a - b) < 1e-6;
const TEXT = 'eins zwei drei vier fünf sechs sieben acht neun zehn elf zwölf dreizehn';

test('"Größer" and "Wort für Wort": every other word stands where the whole text puts it', () => {
  /** @type {Array<[string, object]>} alignment and background of each case */
  const looks = [['center', { bg: 'none' }], ['left', { bg: 'outline' }], ['right', { bg: 'box' }]];
  const words = TEXT.split(' ');
  for (const [align, over] of looks) {
    const plain = filledWords((() => { const c = recorder(); drawSubs(c, W, H, TEXT, style({ align, ...over })); return c; })());
    assert.deepEqual(plain.map((w) => w.text), words, `${align}: the plain drawing shows every word once`);
    assert.ok(new Set(plain.map((w) => w.y)).size === 2, `${align}: the text takes two lines`);
    for (const mode of ['grow', 'word']) {
      for (const spoken of [-1, 0, 4, 5, 9, words.length - 1]) {
        const ctx = recorder();
        drawSubs(ctx, W, H, TEXT, style({ align, hl: mode, ...over }), spoken);
        const drawn = filledWords(ctx);
        const what = `${mode}/${align}, word ${spoken}`;
        const kept = drawn.filter((w) => !(mode === 'grow' && w.text === words[spoken] && w.fs > plain[0].fs));
        const want = plain.filter((_, k) => inLine(mode, k, spoken));
        assert.deepEqual(kept.map((w) => w.text), want.map((w) => w.text), `${what}: the words drawn with their lines`);
        kept.forEach((w, i) => assert.ok(near(w.x, want[i].x) && near(w.y, want[i].y) && near(w.fs, want[i].fs),
          `${what}: "${w.text}" at ${w.x}, ${w.y} instead of ${want[i].x}, ${want[i].y}`));
        if (mode === 'word') continue;
        const grown = drawn.filter((w) => w.fs > plain[0].fs);
        if (spoken < 0) {
          assert.equal(grown.length, 0, `${what}: nothing grown before the first word`);
          continue;
        }
        assert.equal(grown.length, 1, what);
        const at = plain[spoken];
        const half = (fs) => (words[spoken].length * fs * 0.5) / 2;
        assert.ok(near(grown[0].fs, at.fs * GROW), `${what}: ${GROW * 100} % of the size`);
        assert.ok(near(grown[0].x + half(grown[0].fs), at.x + half(at.fs)) && near(grown[0].y, at.y), `${what}: about its own centre`);
      }
    }
  }
  const none = recorder();
  assert.equal(drawSubs(none, W, H, TEXT, style({ hl: 'word' }), -1), null, 'nothing spoken yet: nothing drawn');
  assert.deepEqual(none.log, []);
  const sample = recorder();
  drawSubs(sample, W, H, TEXT, style({ hl: 'word' }));
  assert.equal(filledWords(sample).length, words.length, 'a text without times (the sample) is drawn whole');
});

test('"Kasten": the box lies around the spoken word\'s ink at every alignment, under the text, and the word reads on it', () => {
  // Glyphs that leave the em square and the advance: an accent above, a tail below, an f that
  // reaches past the word's end and a j that starts before it.
  const ink = (t, fs) => ({
    left: /^j/.test(t) ? 0.2 * fs : 0,
    right: t.length * fs * 0.5 + (/f$/.test(t) ? 0.25 * fs : 0),
    ascent: /[ÄÖÜ]/.test(t) ? 0.7 * fs : 0.36 * fs,
    descent: /[gjpy]/.test(t) ? 0.62 * fs : 0.14 * fs,
  });
  /** @type {Array<[string, string, number, string, string]>} text, alignment, spoken word, box colour, text colour */
  const cases = [
    ['Äpfel und Birnen', 'center', 0, '#FFD60A', '#FFFFFF'],
    ['ein Schiff fährt', 'left', 1, '#30D158', '#FFFFFF'],
    ['jagt den Hund\nganz weit', 'right', 0, '#0A84FF', '#FFFFFF'],
    ['oben\nÖl ganz unten', 'center', 1, '#1C1C1E', '#FFD60A'],
  ];
  for (const [text, align, spoken, box, color] of cases) {
    for (const bg of ['shadow', 'box']) {
      const ctx = recorder(ink);
      drawSubs(ctx, W, H, text, style({ align, bg, color, hl: 'box', hlColor: box }), spoken);
      const what = `"${text}" ${align}/${bg}`;
      const fills = [...ctx.log.entries()].filter(([, [k]]) => k === 'fill').map(([i]) => i);
      const boxAt = fills.at(-1);
      assert.equal(ctx.log.slice(0, boxAt).filter(([k]) => k === 'fillStyle=').at(-1)[1], box, `${what}: the box in the highlight colour`);
      const firstText = ctx.log.findIndex(([k]) => k === 'fillText');
      assert.ok(boxAt < firstText, `${what}: the box lies under the text`);
      // the rounded rectangle: moveTo(x + r, y), then arcTo(x + w, y, x + w, y + h, r) and three more corners
      const start = ctx.log.slice(0, boxAt).findLastIndex(([k]) => k === 'moveTo');
      const [, rx, top] = ctx.log[start];
      const [, right, , , bottom, r] = ctx.log[start + 1];
      const left = rx - r;
      const filled = filledWords(ctx);
      const word = filled.filter((w) => w.text === text.split(/\s+/)[spoken]).at(-1);
      const fs = word.fs;
      const g = ink(word.text, fs);
      const glyphs = { x0: word.x - g.left, x1: word.x + g.right, y0: word.y - g.ascent, y1: word.y + g.descent };
      assert.ok(left < glyphs.x0 && right > glyphs.x1 && top < glyphs.y0 && bottom > glyphs.y1,
        `${what}: box ${left},${top}–${right},${bottom} around the ink ${JSON.stringify(glyphs)}`);
      assert.ok(left <= word.x && right >= word.x + word.text.length * fs * 0.5, `${what}: around the word's advance too`);
      assert.ok(right - left < (word.text.length + 1) * fs * 0.5 + 0.5 * fs, `${what}: no wider than the word and a blank each side`);
      assert.ok(contrast(box, word.fill) >= 4.5, `${what}: the word in ${word.fill} reads on ${box}`);
      const others = filled.filter((w) => w !== word);
      assert.equal(others.length, text.split(/\s+/).length - 1, `${what}: every other word drawn once`);
      assert.ok(others.every((w) => w.fill === color), `${what}: the other words keep the text colour`);
    }
  }
});

test('pieces of a line and the colour that reads on a box', () => {
  /** @type {Array<[boolean[], Array<[number, number]>]>} */
  const pieces = [
    [[true, true, true], [[0, 2]]], [[true, false, true], [[0, 0], [2, 2]]], [[false, false], []],
    [[false, true, true, false, true], [[1, 2], [4, 4]]],
  ];
  for (const [shown, want] of pieces) assert.deepEqual(runs(shown), want, JSON.stringify(shown));
  /** @type {Array<[string, string, string]>} box, text, the text's colour on the box */
  const colours = [
    ['#FFD60A', '#FFFFFF', '#000000'], ['#FFD60A', '#1C1C1E', '#1C1C1E'], ['#0A0A40', '#FFFFFF', '#FFFFFF'],
    ['#0A0A40', '#222222', '#FFFFFF'], ['#8F5BEA', '#FFFFFF', '#000000'], ['#000000', '#000000', '#FFFFFF'],
  ];
  for (const [box, text, want] of colours) assert.equal(readableOn(box, text), want, `${text} on ${box}`);
  assert.ok(Math.abs(contrast('#FFFFFF', '#000000') - 21) < 1e-9 && contrast('#777777', '#777777') === 1);
});
