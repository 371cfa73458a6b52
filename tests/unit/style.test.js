import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ST, STYLE_KEY, FONTS, defaultStyle, parseStyle, loadStyle, saveST, presetArea, portraitArea, PORTRAIT_AREA,
  family, allowedLines, fontName,
} from '../../web/vexlo-subtitle/look/style.js';

const stored = (over) => JSON.stringify({ box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 }, ...over });
const near = (a, b) => Math.abs(a - b) < 1e-12;

test('defaults: the record, the font table and the default area as the bottom preset', () => {
  const d = defaultStyle();
  assert.deepEqual(d, {
    font: 'sf', weight: '700', size: 100, color: '#FFFFFF', bg: 'shadow', align: 'center', upper: false,
    box: { x: 0.08, y: 0.74, w: 0.84, h: 0.18 }, place: 'bottom', shadow: 100, olColor: '#000000', olw: 100,
    bxColor: '#000000', bxa: 70, bxMode: 'line', shColor: '#000000', lines: 2, hl: 'off', hlColor: '#FFD60A',
    spColors: false, spNames: false,
  });
  assert.notEqual(defaultStyle().box, defaultStyle().box, 'each record has its own area');
  assert.deepEqual(Object.keys(FONTS), ['sf', 'helv', 'avenir', 'futura', 'benzin', 'impact', 'georgia', 'mono', 'custom']);
  assert.equal(family('nope'), FONTS.sf.family);
  assert.equal(family('toString'), FONTS.sf.family);
  assert.equal(family('custom'), '"VexloCustom",sans-serif');
  const bottom = presetArea(d.box, 'bottom');
  assert.ok(near(bottom.y, d.box.y) && bottom.x === d.box.x && bottom.w === d.box.w && bottom.h === d.box.h);
  for (const [lines, n] of [[1, 1], [2, 2], [0, 2], [undefined, 2]]) assert.equal(allowedLines({ lines }), n);
});

test('loading: shallow merge over the defaults when the stored record has an area', () => {
  /** @type {Array<[string, string|null, object]>} */
  const cases = [
    ['absent key', null, {}],
    ['not JSON', '{oops', {}],
    ['JSON null', 'null', {}],
    ['an array', '[1,2]', {}],
    ['a record without an area is ignored whole', JSON.stringify({ size: 150, bg: 'box' }), {}],
    ['an area of null is ignored whole', JSON.stringify({ size: 150, box: null }), {}],
    ['fields copied, the area replaced whole', stored({ size: 150, bg: 'box', align: 'left', lines: 1 }),
      { size: 150, bg: 'box', align: 'left', lines: 1, box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } }],
    ['missing fields keep defaults (shadow colour, lines)', stored({ shColor: undefined }), { box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } }],
    ['a saved custom font starts as sf', stored({ font: 'custom' }), { box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } }],
    ['every other font key is kept', stored({ font: 'benzin', weight: '400' }), { font: 'benzin', weight: '400', box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } }],
    ['colours read in upper case', stored({ color: '#ffd60a', shColor: '#abcdef', hlColor: '#30d158' }),
      { color: '#FFD60A', shColor: '#ABCDEF', hlColor: '#30D158', box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } }],
    ['a record from before the active word keeps working, the active word off', stored({ bg: 'outline' }),
      { bg: 'outline', hl: 'off', hlColor: '#FFD60A', box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } }],
    ['the active word on', stored({ hl: 'color' }), { hl: 'color', box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } }],
    ['a record from before the speakers has both speaker switches off', stored({ bg: 'box' }),
      { bg: 'box', spColors: false, spNames: false, box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } }],
    ['the speaker switches on', stored({ spColors: true, spNames: true }),
      { spColors: true, spNames: true, box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } }],
    ['an empty placement is kept', stored({ place: '' }), { place: '', box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } }],
  ];
  for (const [name, text, changes] of cases) {
    assert.deepEqual(parseStyle(text), { ...defaultStyle(), ...changes }, name);
  }
});

test('loading: fields of the wrong type or out of range fall back to their default one by one', () => {
  const bad = {
    font: 'comic', weight: 700, size: 300, color: 'red', bg: 'glow', align: 'justify', upper: 'yes',
    place: 'side', shadow: 10, olColor: '#12345', olw: 260, bxColor: null, bxa: 0, bxMode: 'round',
    shColor: 5, lines: 3, hl: 'on', hlColor: 'gelb', spColors: 'ja', spNames: 1,
  };
  assert.deepEqual(parseStyle(stored(bad)), { ...defaultStyle(), box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } });
  const edges = { size: 40, shadow: 250, olw: 30, bxa: 100, upper: true, lines: 2 };
  assert.deepEqual(parseStyle(stored(edges)), { ...defaultStyle(), ...edges, box: { x: 0.1, y: 0.2, w: 0.5, h: 0.25 } });
  for (const v of ['100', NaN, null, Infinity]) assert.equal(parseStyle(stored({ size: v })).size, 100, String(v));
  const areas = [
    { x: 'a', y: 0, w: 0.5, h: 0.2 }, { x: 0, y: 0, w: 0, h: 0.2 }, { x: 0.8, y: 0, w: 0.5, h: 0.2 },
    { x: -0.1, y: 0, w: 0.5, h: 0.2 }, { x: 0, y: 0.9, w: 0.5, h: 0.2 }, { x: 0, y: 0 }, 'box', 7,
  ];
  for (const box of areas) {
    const st = parseStyle(JSON.stringify({ box, size: 150 }));
    assert.deepEqual(st.box, defaultStyle().box, JSON.stringify(box));
    assert.equal(st.size, 150, 'the rest of the record still counts');
  }
  const edge = parseStyle(JSON.stringify({ box: { x: 0.9, y: 0.95, w: 0.1, h: 0.05, extra: 1 } }));
  assert.deepEqual(edge.box, { x: 0.9, y: 0.95, w: 0.1, h: 0.05 }, 'areas at the edge stay; stray members go');
  const sneaky = parseStyle('{"box":{"x":0,"y":0,"w":1,"h":1},"__proto__":{"size":200},"junk":1}');
  assert.equal(Object.getPrototypeOf(sneaky), Object.prototype);
  assert.equal(sneaky.size, 100);
  assert.equal('junk' in sneaky, false);
});

test('loadStyle and saveST go through the given store and survive failing ones', () => {
  const memory = (init = {}) => {
    const data = { ...init };
    return { data, getItem: (k) => (k in data ? data[k] : null), setItem: (k, v) => { data[k] = String(v); } };
  };
  const throwing = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('full'); } };
  const keep = ST.box;
  loadStyle(memory({ [STYLE_KEY]: stored({ size: 180, bg: 'outline' }) }));
  assert.equal(ST.size, 180);
  assert.equal(ST.bg, 'outline');
  assert.notEqual(ST.box, keep);
  const out = memory();
  saveST(out);
  assert.deepEqual(JSON.parse(out.data[STYLE_KEY]), ST);
  loadStyle(throwing);
  assert.deepEqual(ST, defaultStyle(), 'a refusing store means defaults');
  assert.doesNotThrow(() => saveST(throwing));
  assert.doesNotThrow(() => saveST(null));
  loadStyle(null);
  assert.deepEqual(ST, defaultStyle());
});

test('placement presets keep the height up to 0.3', () => {
  /** @type {Array<[number, 'top'|'mid'|'bottom', number, number]>} */
  const cases = [
    [0.18, 'top', 0.06, 0.18], [0.18, 'mid', 0.41, 0.18], [0.18, 'bottom', 0.74, 0.18],
    [0.45, 'bottom', 0.62, 0.3], [0.45, 'mid', 0.35, 0.3], [0.45, 'top', 0.06, 0.3], [0.05, 'bottom', 0.87, 0.05],
  ];
  for (const [h, p, y, newH] of cases) {
    const a = presetArea({ x: 0.3, y: 0.1, w: 0.2, h }, p);
    assert.ok(near(a.y, y) && a.h === newH && a.x === 0.08 && a.w === 0.84, `${p} from h ${h}: ${JSON.stringify(a)}`);
  }
});

test('portrait default area only with the bottom preset, and a copy each time', () => {
  /** @type {Array<[string, boolean]>} */
  const places = [['bottom', true], ['top', false], ['', false]];
  for (const [place, portrait] of places) {
    Object.assign(ST, defaultStyle(), { place });
    portraitArea();
    assert.deepEqual(ST.box, portrait ? { x: 0.1, y: 0.62, w: 0.8, h: 0.16 } : defaultStyle().box, place);
    assert.equal(ST.place, place);
  }
  Object.assign(ST, defaultStyle());
  portraitArea();
  assert.notEqual(ST.box, PORTRAIT_AREA);
  Object.assign(ST, defaultStyle());
});

test('font file display names drop the last extension only', () => {
  const cases = [['My.Font.otf', 'My.Font'], ['Inter.ttf', 'Inter'], ['noext', 'noext'], ['a.b.c.woff2', 'a.b.c']];
  for (const [file, name] of cases) assert.equal(fontName(file), name);
});
