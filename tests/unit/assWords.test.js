// The ASS file in the word modes: each subtitle cut into spans at its words' starts, words left
// out kept transparent in place, the grown word and the spoken word's box at the coordinates
// the painter draws them at (both measured by the same fake: half the size per character), the
// boxes behind the lines as drawings; and such a file reads back as its subtitles.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { assFile, parseAss } from '../../web/vexlo-subtitle/engine/ass.js';
import { titleLayout } from '../../web/vexlo-subtitle/look/titleLayout.js';
import { drawSubs } from '../../web/vexlo-subtitle/look/draw.js';
import { defaultStyle } from '../../web/vexlo-subtitle/look/style.js';
import { recorder, sizeOf } from './recorder.js';

/** A measuring context as the recorder measures: half the size per character, its ink 0.36 above and 0.14 below. */
const ctx = /** @type {any} */ ({
  font: '', textAlign: 'start', textBaseline: 'alphabetic',
  measureText(text) {
    const s = sizeOf(this.font);
    const width = text.length * s * 0.5;
    return {
      width, fontBoundingBoxAscent: s * 0.9, fontBoundingBoxDescent: s * 0.25,
      actualBoundingBoxLeft: 0, actualBoundingBoxRight: width, actualBoundingBoxAscent: 0.36 * s, actualBoundingBoxDescent: 0.14 * s,
    };
  },
});
const style = (over = {}) => ({ ...defaultStyle(), ...over });
const CUE = { s: 1, e: 3, t: 'eins zwei drei' };
const WORDS = [{ w: 'eins', s: 1.2, e: 1.5 }, { w: 'zwei', s: 1.6, e: 2.2 }, { w: 'drei', s: 2.5, e: 2.9 }];
const HIDE = '{\\1a&HFF&\\3a&HFF&\\4a&HFF&}';

/** The Dialogue lines of the file the style makes of the cues. */
function events(st, cues = [CUE], words = WORDS) {
  return assFile({ cues, words, style: st, ...titleLayout(st, 1920, 1080, ctx, '') }).split('\n').filter((l) => l.startsWith('Dialogue:'));
}

/** The rectangle an ASS drawing's points span ("m x y l x y b x y x y x y …"). @param {string} d */
function drawingBounds(d) {
  const n = d.split(' ').filter((t) => !/^[mlb]$/.test(t)).map(Number);
  const xs = n.filter((_, i) => i % 2 === 0);
  const ys = n.filter((_, i) => i % 2 === 1);
  return { x0: Math.min(...xs), y0: Math.min(...ys), x1: Math.max(...xs), y1: Math.max(...ys) };
}

/** An event's layer, start, end and text. */
const parts = (line) => {
  const [layer, s, e, , , , , , , ...text] = line.slice('Dialogue: '.length).split(',');
  return { layer: Number(layer), s, e, text: text.join(',') };
};

test('"Wort für Wort": nothing before the first word, then the words spoken so far, the others transparent in place', () => {
  const st = style({ hl: 'word', bg: 'outline' });
  assert.deepEqual(events(st).map(parts), [
    { layer: 2, s: '0:00:01.20', e: '0:00:01.60', text: `eins ${HIDE}zwei drei` },
    { layer: 2, s: '0:00:01.60', e: '0:00:02.50', text: `eins zwei ${HIDE}drei` },
    { layer: 2, s: '0:00:02.50', e: '0:00:03.00', text: 'eins zwei drei' },
  ]);
});

test('"Größer": the spoken word left out of its line and drawn on its own, 120 % about the painter\'s centre of it', () => {
  for (const [bg, tags] of [['shadow', '\\bord0\\shad3.76'], ['outline', '\\bord6.01\\shad0'], ['none', '\\bord0\\shad0']]) {
    const st = style({ hl: 'grow', bg });
    const got = events(st).map(parts);
    const show = bg === 'shadow' ? '{\\1a&H00&\\3a&H00&\\4a&H26&}' : '{\\1a&H00&\\3a&H00&\\4a&H00&}';
    assert.deepEqual(got.filter((e) => e.layer === 2).map((e) => [e.s, e.text]), [
      ['0:00:01.00', 'eins zwei drei'],
      ['0:00:01.20', `${HIDE}eins ${show}zwei drei`],
      ['0:00:01.60', `eins ${HIDE}zwei ${show}drei`],
      ['0:00:02.50', `eins zwei ${HIDE}drei`],
    ], bg);
    const grown = got.filter((e) => e.layer === 3);
    assert.deepEqual(grown.map((e) => [e.s, e.e]), [['0:00:01.20', '0:00:01.60'], ['0:00:01.60', '0:00:02.50'], ['0:00:02.50', '0:00:03.00']]);
    grown.forEach((e, k) => {
      // where the painter draws the grown word: centred at its place in the line
      const painter = recorder();
      drawSubs(painter, 1920, 1080, CUE.t, st, k);
      const [, word, x, y] = painter.log.filter(([c]) => c === 'fillText').at(-1);
      assert.equal(word, CUE.t.split(' ')[k]);
      const m = /^\{\\an5\\pos\(([\d.]+),([\d.]+)\)\\fscx120\\fscy120(.*)\}(\w+)$/.exec(e.text);
      assert.ok(m, e.text);
      assert.ok(Math.abs(Number(m[1]) - x) < 0.01 && Math.abs(Number(m[2]) - y) < 0.01, `${bg} ${word}: ${m[1]},${m[2]} vs ${x},${y}`);
      assert.deepEqual([m[3], m[4]], [tags, word], bg);
    });
  }
});

test('"Kasten": the box as a drawing where the painter lays it, under the text; the word on it in a colour that reads', () => {
  const st = style({ hl: 'box', hlColor: '#FFD60A', color: '#FFFFFF' });
  const got = events(st).map(parts);
  const boxes = got.filter((e) => e.layer === 1);
  assert.equal(boxes.length, 3, 'one box per spoken word');
  boxes.forEach((e, k) => {
    const m = /^\{\\an7\\pos\(0,0\)\\p1\\bord0\\shad0\\1c&H0AD6FF&\\1a&H00&\}(m [^{]*)\{\\p0\}$/.exec(e.text);
    assert.ok(m, e.text);
    assert.equal(e.s, ['0:00:01.20', '0:00:01.60', '0:00:02.50'][k]);
    const drawn = drawingBounds(m[1]);
    const painter = recorder();
    drawSubs(painter, 1920, 1080, CUE.t, st, k);
    // the painter's rounded rectangle: moveTo(x + r, y), arcTo(x + w, y, x + w, y + h, r), …
    const start = painter.log.findIndex(([c]) => c === 'moveTo');
    const [, mx, y0] = painter.log[start];
    const [, x1, , , y1, r] = painter.log[start + 1];
    const want = { x0: mx - r, y0, x1, y1 };
    for (const edge of ['x0', 'y0', 'x1', 'y1']) {
      assert.ok(Math.abs(drawn[edge] - want[edge]) < 0.01, `box ${k}: ${edge} ${drawn[edge]}, the painter's ${want[edge]}`);
    }
  });
  const lit = got.filter((e) => e.layer === 3).map((e) => e.text);
  assert.deepEqual(lit, [
    '{\\bord0\\shad0\\1a&HFF&}{\\1a&H00&\\1c&H000000&}eins{\\1a&HFF&} zwei drei',
    '{\\bord0\\shad0\\1a&HFF&}eins {\\1a&H00&\\1c&H000000&}zwei{\\1a&HFF&} drei',
    '{\\bord0\\shad0\\1a&HFF&}eins zwei {\\1a&H00&\\1c&H000000&}drei{\\1a&HFF&}',
  ], 'black on yellow: white would not read');
  assert.equal(got.filter((e) => e.layer === 2).length, 4, 'the text for the stretch before the first word and for each word');
});

test('boxes behind the lines in a word mode: drawings in the box colour; "Wort für Wort" shows a line\'s box from its first word', () => {
  const text = 'eins zwei drei vier fünf sechs sieben acht neun zehn elf zwölf dreizehn';
  const words = text.split(' ').map((w, i) => ({ w, s: 1 + i * 0.1, e: 1.05 + i * 0.1 }));
  const cue = { s: 0.5, e: 3, t: text };
  const st = style({ hl: 'word', bg: 'box', bxColor: '#102030', bxa: 60 });
  const place = titleLayout(st, 1920, 1080, ctx, '').place(text);
  assert.equal(place.lines.length, 2);
  const secondLine = place.lines[0].split(' ').length;
  const boxes = events(st, [cue], words).map(parts).filter((e) => e.layer === 0);
  assert.deepEqual(boxes.map((e) => [e.s, e.e]), [['0:00:01.00', '0:00:03.00'], [`0:00:0${(1 + secondLine * 0.1).toFixed(2)}`, '0:00:03.00']]);
  assert.ok(boxes.every((e) => e.text.startsWith('{\\an7\\pos(0,0)\\p1\\bord0\\shad0\\1c&H302010&\\1a&H66&}m ')), boxes[0].text);
  const texts = events(st, [cue], words).map(parts).filter((e) => e.layer === 2);
  assert.ok(texts.every((e) => e.text.startsWith('{\\ybord0.2\\bord0}')), 'the style\'s own box is off in the text events');
  const block = events(style({ hl: 'grow', bg: 'box', bxMode: 'block' }), [cue], words).map(parts).filter((e) => e.layer === 0);
  assert.deepEqual(block.map((e) => [e.s, e.e, (e.text.match(/ m /g) ?? []).length]), [['0:00:00.50', '0:00:03.00', 0]], 'one block for the whole subtitle');
});

test('a file in any word mode reads back as its subtitles', () => {
  const cues = [CUE, { s: 4, e: 5, t: 'Hallo Welt' }];
  for (const hl of ['box', 'grow', 'word']) {
    for (const bg of ['box', 'outline']) {
      const st = style({ hl, bg });
      const file = assFile({ cues, words: WORDS, style: st, ...titleLayout(st, 1920, 1080, ctx, '') });
      const first = hl === 'word' ? 1.2 : 1;
      // "Hallo Welt" has no timed words of its own: its time is spread over its two words
      assert.deepEqual(parseAss(file), [{ s: first, e: 3, t: 'eins zwei drei' }, { s: 4, e: 5, t: 'Hallo Welt' }], `${hl}/${bg}`);
    }
  }
});
