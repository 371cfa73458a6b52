import { test } from 'node:test';
import assert from 'node:assert/strict';
import { wrap, layoutSubs, boxRects, lineY, fitsAt, baseSize, fontString, rgba, outlineWidth, shadowLook } from '../../web/vexlo-subtitle/look/layout.js';
import { defaultStyle, FONTS } from '../../web/vexlo-subtitle/look/style.js';

/** Deterministic measurer: every character is half the font size wide. */
const measure = (text, font) => text.length * parseFloat(/ ([\d.e+-]+)px /.exec(font)[1]) * 0.5;
/** Width in "characters" for wrap tables. */
const chars = (t) => t.length;
const style = (over = {}) => ({ ...defaultStyle(), ...over });
const close = (actual, expected, msg) => assert.ok(Math.abs(actual - expected) < 1e-9, `${msg}: ${actual} ≠ ${expected}`);

test('wrap: greedy fill, over-long words, paragraphs and balancing', () => {
  /** @type {Array<[string, string, number, string[]]>} */
  const cases = [
    ['fits on one line', 'aa bb cc', 10, ['aa bb cc']],
    ['runs of white space collapse', '  aa \t bb  ', 10, ['aa bb']],
    ['greedy three lines stay greedy', 'aaaa bbbb cccc dddd eeee', 9, ['aaaa bbbb', 'cccc dddd', 'eeee']],
    ['width exactly at the limit is taken', 'aaaa bbbb', 9, ['aaaa bbbb']],
    ['over-long word alone on its line, never broken', 'a bbbbbbbbbbbb c', 5, ['a', 'bbbbbbbbbbbb', 'c']],
    ['two lines are rebalanced', 'aaa bbb ccc d', 11, ['aaa bbb', 'ccc d']],
    ['four words greedily 3+1 rebalance to 2+2', 'aaaa bbbb cc dd', 12, ['aaaa bbbb', 'cc dd']],
    ['even split found past the greedy break', 'aa bb cc dd', 8, ['aa bb', 'cc dd']],
    ['tie between two splits: the earlier wins over the greedy one', 'aaa b ccc', 5, ['aaa', 'b ccc']],
    ['no split fits both halves: greedy lines stay', 'aaaaaaaa bbbbbbbbbbbb', 8, ['aaaaaaaa', 'bbbbbbbbbbbb']],
    ['two paragraphs are rebalanced like any two lines', 'a\nbb cc dd', 20, ['a bb', 'cc dd']],
    ['empty paragraphs add no line', 'aa\n\n\nbb\n', 20, ['aa', 'bb']],
    ['three paragraphs stay three lines', 'a\nb\nc', 20, ['a', 'b', 'c']],
    ['only blanks: no lines', '  \n ', 20, []],
    ['empty text: no lines', '', 20, []],
  ];
  for (const [name, text, maxW, expected] of cases) assert.deepEqual(wrap(chars, text, maxW), expected, name);
});

test('wrap balances with the earliest of equal differences', () => {
  // widths: "aa"=2, "aa b"=4 … split after 1 word: |2-9|; after 2: |4-7|=3; after 3: |6-5|… use a measurer with set widths
  const W = { a: 2, 'a b': 5, 'a b c': 8, b: 2, 'b c': 5, 'b c d': 8, c: 2, 'c d': 5, d: 2 };
  const width = (t) => W[t] ?? 99;
  // greedy at 8: "a b c" | "d"; splits: 1 → |2-8|=6, 2 → |5-5|=0, 3 → |8-2|=6
  assert.deepEqual(wrap(width, 'a b c d', 8), ['a b', 'c d']);
  const tie = { x: 3, 'x y': 6, y: 3, 'y z': 6, z: 3 };
  // greedy at 6: "x y" | "z"; splits: 1 → |3-6|=3, 2 → |6-3|=3 → the first
  assert.deepEqual(wrap((t) => tie[t], 'x y z', 6), ['x', 'y z']);
});

test('1920 × 1080 figures at 100 %: base, margin, limit, line height and the fitting decision', () => {
  const st = style();
  const base = baseSize(1920, 1080, st);
  close(base, 62.64, 'base');
  close(0.32 * base, 20.0448, 'pad');
  close(st.box.w * 1920 - 2 * 0.32 * base, 1572.7104, 'line limit');
  close(1.18 * base, 73.9152, 'line height');
  // at 31.32 px per character the limit holds 50 characters
  const two = layoutSubs('x'.repeat(50) + ' ' + 'y'.repeat(50), 1920, 1080, st, measure);
  assert.equal(two.fs, base, 'two lines fit at the base size');
  close(two.lines.length * two.lh + two.pad, 167.8752, 'two lines need');
  close(two.bh, 194.4, 'area height');
  const three = layoutSubs(['x', 'y', 'z'].map((c) => c.repeat(50)).join(' '), 1920, 1080, st, measure);
  assert.ok(three.fs < base && three.lines.length === 2, 'three lines shrink until two fit');
  // area of 162 px: two lines at the base size need 167.88 px, at 94 % 159.0 px (the margin counts once)
  const low = layoutSubs('aa bb\ncc', 1920, 1080, style({ box: { x: 0.08, y: 0.7, w: 0.84, h: 0.15 } }), measure);
  assert.equal(low.fs, base * 0.94);
  assert.equal(low.pad, 0.32 * base, 'the margin does not shrink with the font');
  assert.equal(low.font, fontString(st, base * 0.94));
});

test('the fitting loop: first size under 8 px, 40 tries at most, folding into the allowed lines', () => {
  const never = 'a\nb\nc'; // three paragraphs never fit two lines
  const cases = [
    // W, H, size, lines, expected fs
    [1920, 1080, 100, 2, 62.64 * 0.94 ** 34], // the 35th try, 7.64… px
    [3840, 2160, 100, 2, 125.28 * 0.94 ** 39], // 40 tries run out above 8 px
  ];
  for (const [W, H, size, lines, fs] of cases) {
    const lay = layoutSubs(never, W, H, style({ size, lines }), measure);
    assert.ok(Math.abs(lay.fs - fs) < 1e-9 * fs, `${W}×${H}: ${lay.fs}`);
    assert.deepEqual(lay.lines, ['a', 'b c'], 'folded into two lines');
  }
  const at35 = layoutSubs(never, 1920, 1080, style(), measure).fs;
  assert.ok(at35 < 8 && at35 / 0.94 >= 8 && Math.abs(at35 - 7.6418546) < 1e-6);
  // a base of about 89.35 px is where 40 tries stop reaching 8 px
  const edge = (base) => base * 0.94 ** 39;
  assert.ok(edge(89.3) < 8 && edge(89.4) > 8);
  const single = layoutSubs('aa bb\ncc  dd', 1920, 1080, style({ lines: 1 }), measure);
  assert.deepEqual(single.lines, ['aa bb cc  dd'], 'one line: the whole text, breaks as blanks');
  const upper = layoutSubs('ab\nßc\nd', 1920, 1080, style({ lines: 1, upper: true }), measure);
  assert.deepEqual(upper.lines, ['AB SSC D']);
});

test('layoutSubs: nothing to draw, vertical centring and the anchor per alignment', () => {
  for (const text of ['', '   ', '\n\n']) assert.equal(layoutSubs(text, 1920, 1080, style(), measure), null, JSON.stringify(text));
  const cases = [
    ['left', 0.08 * 1920 + 20.0448],
    ['center', 0.08 * 1920 + 0.84 * 1920 / 2],
    ['right', 0.92 * 1920 - 20.0448],
  ];
  for (const [align, anchor] of cases) {
    const lay = layoutSubs('hallo welt', 1920, 1080, style({ align }), measure);
    close(lay.anchor, anchor, align);
    close(lay.y0, 0.74 * 1080 + (194.4 - 73.9152) / 2, 'one line centred');
    close(lineY(lay, 0), lay.y0 + 73.9152 / 2 + 0.04 * 62.64, 'middle baseline 4 % low');
  }
  const high = layoutSubs('a\nb', 1920, 1080, style({ box: { x: 0, y: 0.5, w: 1, h: 0.01 } }), measure);
  assert.ok(high.y0 < high.by, 'a block taller than the area extends above it');
});

test('box geometry per alignment and shape', () => {
  const pad = 20.0448, fs = 62.64, lh = 73.9152;
  const widths = [300, 500];
  const text = 'x'.repeat(10) + '\n' + 'y'.repeat(16);
  for (const align of ['left', 'center', 'right']) {
    const lay = layoutSubs(text, 1920, 1080, style({ align, bg: 'box', bxMode: 'line' }), measure);
    const left = (w) => (align === 'left' ? lay.anchor : align === 'right' ? lay.anchor - w : lay.anchor - w / 2) - 0.7 * pad;
    const lineBoxes = boxRects(lay, widths, { ...style({ align, bxMode: 'line' }) });
    lineBoxes.forEach((b, i) => {
      close(b.x, left(widths[i]), `${align} line ${i} x`);
      close(b.w, widths[i] + 1.4 * pad, 'w');
      close(b.y, lay.y0 + i * lh + 0.06 * lh, 'y');
      close(b.h, 0.98 * lh, 'h');
      close(b.r, 0.2 * fs, 'r');
    });
    close(lineBoxes[1].y - (lineBoxes[0].y + lineBoxes[0].h), 0.02 * lh, 'gap between line boxes');
    const [block, ...rest] = boxRects(lay, widths, style({ align, bxMode: 'block' }));
    assert.equal(rest.length, 0);
    close(block.x, left(500), `${align} block x`);
    close(block.w, 500 + 1.4 * pad, 'block w');
    close(block.y, lay.y0 - 0.3 * pad, 'block y');
    close(block.h, 2 * lh + 0.6 * pad, 'block h');
    close(block.r, 0.22 * fs, 'block r');
  }
  const lay = layoutSubs('a', 1920, 1080, style({ align: 'right' }), measure);
  const [box] = boxRects(lay, [100], style({ align: 'right' }));
  close(box.x + box.w, lay.anchor + 0.7 * pad, 'right: box ends 0.7·pad after the text');
});

test('outline, shadow and colour text', () => {
  const st = style();
  close(outlineWidth(62.64, st), 10.0224, 'outline at 100 %');
  assert.equal(outlineWidth(5, style({ olw: 30 })), 1.5, 'never under 1.5 px');
  const sh = shadowLook(62.64, st);
  assert.equal(sh.color, 'rgba(0,0,0,0.85)');
  close(sh.blur, 17.5392, 'blur');
  close(sh.offsetY, 3.132, 'offset');
  /** @type {Array<[number, boolean, number]>} */
  const cases = [[140, false, 0.97], [145, true, 0.985], [150, true, 1], [250, true, 1], [20, false, 0.61]];
  for (const [shadow, twice, alpha] of cases) {
    const look = shadowLook(62.64, style({ shadow, shColor: '#336699' }));
    assert.equal(look.twice, twice, `${shadow} %`);
    const a = +/,([\d.]+)\)$/.exec(look.color)[1];
    assert.ok(Math.abs(a - alpha) < 1e-9 && look.color.startsWith('rgba(51,102,153,'), look.color);
  }
  assert.ok(shadowLook(10, style({ shColor: undefined })).color.startsWith('rgba(0,0,0,'), 'missing shadow colour is black');
  /** @type {Array<[string, number, string]>} */
  const rgbaCases = [['#FFD60A', 0.7, 'rgba(255,214,10,0.7)'], ['#000000', 1, 'rgba(0,0,0,1)'], ['#0a0B0c', 0.25, 'rgba(10,11,12,0.25)']];
  for (const [hex, a, expected] of rgbaCases) assert.equal(rgba(hex, a), expected);
});

test('fitsAt: base size, upper case, allowed lines and the font string', () => {
  const seen = [];
  const spy = (t, f) => (seen.push(f), measure(t, f));
  // limit 1572.7104 px / 31.32 px per char → 50 chars per line
  /** @type {Array<[string, object, boolean]>} */
  const cases = [
    ['x'.repeat(50), {}, true],
    ['x'.repeat(51), { lines: 1 }, true], // a lone over-long word is one line
    ['x'.repeat(30) + ' ' + 'y'.repeat(30), { lines: 1 }, false],
    ['x'.repeat(30) + ' ' + 'y'.repeat(30), {}, true],
    ['x'.repeat(30) + ' ' + 'y'.repeat(30), { lines: 0 }, true],
    ['a\nb\nc', {}, false],
  ];
  for (const [text, over, fits] of cases) assert.equal(fitsAt(text, 1920, 1080, style(over), spy), fits, `${text.length} ${JSON.stringify(over)}`);
  assert.equal(seen[0], '700 62.64px ' + FONTS.sf.family);
  const upperSeen = [];
  fitsAt('ß ß', 1920, 1080, style({ upper: true, font: 'nope', weight: '400' }), (t, f) => (upperSeen.push([t, f]), 1));
  assert.deepEqual(upperSeen[0], ['SS SS', '400 62.64px ' + FONTS.sf.family]);
});
