// The style controls, the stored style record and the re-cut switches in a real Chromium.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { sharedBrowser, inPage, ROOT } from './harness.js';
import { withWork, status } from './lookKit.js';

const KEY = 'vexlo-subtitle-style';

const env = sharedBrowser();

const open = env.open;

const stored = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), KEY);

/** What the controls show: marked switch buttons, list, sliders with labels, check box, hints, panels. */
function controls(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const on = (id) => $(id).querySelector('button.on')?.dataset.v ?? null;
    return {
      font: $('font').value,
      weight: on('weight'), bg: on('bg'), bxMode: on('bxMode'), align: on('align'), place: on('place'), lines: on('lines'), hl: on('hl'),
      size: [$('size').value, $('vsize').textContent], shadow: [$('shadow').value, $('vshadow').textContent],
      olw: [$('olw').value, $('volw').textContent], bxa: [$('bxa').value, $('vbxa').textContent],
      upper: $('upper').checked, nHint: $('nHint').textContent,
      panels: ['optShadow', 'optOutline', 'optBox', 'optHl'].filter((id) => !$(id).hidden && getComputedStyle($(id)).display !== 'none'),
    };
  });
}

const DEFAULT_UI = {
  font: 'sf', weight: '700', bg: 'shadow', bxMode: 'line', align: 'center', place: 'bottom', lines: '2', hl: 'off',
  size: ['100', '100 %'], shadow: ['100', '100 %'], olw: ['100', '100 %'], bxa: ['70', '70 %'],
  upper: false, nHint: 'Höchstens zwei Zeilen pro Untertitel.', panels: ['optShadow'],
};

test('without a stored record the controls show the defaults and the sample subtitle is painted', async (t) => {
  const page = await open(t);
  assert.deepEqual(await controls(page), DEFAULT_UI);
  const inked = await page.evaluate(() => {
    const ov = document.getElementById('ov');
    const px = ov.getContext('2d').getImageData(0, 0, ov.width, ov.height).data;
    let n = 0;
    for (let i = 3; i < px.length; i += 4) if (px[i]) n++;
    return n;
  });
  assert.ok(inked > 500, `sample subtitle painted (${inked} pixels)`);
});

test('the preview paints the cue at the playhead at full opacity, the sample at 55 %, nothing between cues', async (t) => {
  const page = await open(t);
  const ink = (cues) => inPage(page, '/vexlo-subtitle/work.js', async (m, list) => {
    m.reset({ cues: list });
    const { paint } = await import('/vexlo-subtitle/look/paint.js');
    paint();
    const ov = document.getElementById('ov');
    const px = ov.getContext('2d').getImageData(0, 0, ov.width, ov.height).data;
    let n = 0;
    let top = 0;
    for (let i = 3; i < px.length; i += 4) if (px[i]) { n++; top = Math.max(top, px[i]); }
    return { n, top };
  }, cues);
  await page.click('#bg button[data-v="none"]'); // plain fill: the opacity reads straight off the pixels
  const sample = await ink([]);
  assert.ok(sample.n > 500 && sample.top <= Math.ceil(0.55 * 255), JSON.stringify(sample));
  const shown = await ink([{ s: 0, e: 5, t: 'Hallo Welt' }]);
  assert.ok(shown.n > 300 && shown.top === 255, JSON.stringify(shown));
  assert.deepEqual(await ink([{ s: 3, e: 5, t: 'später' }]), { n: 0, top: 0 });
});

test('every style control writes the stored record at once, and the record survives a reload', async (t) => {
  const page = await open(t);
  /** @type {Array<[() => Promise<unknown>, string, string|number|boolean|object]>} */
  const steps = [
    // action, field checked, expected stored value
    [() => page.selectOption('#font', 'georgia'), 'font', 'georgia'],
    [() => page.click('#weight button[data-v="400"]'), 'weight', '400'],
    [() => page.locator('#size').fill('180'), 'size', 180],
    [() => page.locator('#shadow').fill('145'), 'shadow', 145],
    [() => page.click('#bg button[data-v="outline"]'), 'bg', 'outline'],
    [() => page.locator('#olw').fill('230'), 'olw', 230],
    [() => page.click('#bg button[data-v="box"]'), 'bg', 'box'],
    [() => page.locator('#bxa').fill('35'), 'bxa', 35],
    [() => page.click('#bxMode button[data-v="block"]'), 'bxMode', 'block'],
    [() => page.click('#align button[data-v="right"]'), 'align', 'right'],
    [() => page.check('#upper'), 'upper', true],
    [() => page.click('#lines button[data-v="1"]'), 'lines', 1],
    [() => page.click('#place button[data-v="top"]'), 'box', { x: 0.08, y: 0.06, w: 0.84, h: 0.18 }],
    [() => page.click('#place button[data-v="mid"]'), 'box', { x: 0.08, y: 0.41, w: 0.84, h: 0.18 }],
    [() => page.click('#hl button[data-v="color"]'), 'hl', 'color'],
  ];
  for (const [act, field, value] of steps) {
    await act();
    const got = (await stored(page))[field];
    if (field === 'box') assert.ok(Object.keys(value).every((k) => Math.abs(got[k] - value[k]) < 1e-12), JSON.stringify(got));
    else assert.deepEqual(got, value, field);
  }
  assert.equal((await stored(page)).place, 'mid');
  assert.equal((await stored(page)).hlColor, '#FFD60A', 'the active word\'s colour starts yellow');
  const expected = {
    font: 'georgia', weight: '400', bg: 'box', bxMode: 'block', align: 'right', place: 'mid', lines: '1', hl: 'color',
    size: ['180', '180 %'], shadow: ['145', '145 %'], olw: ['230', '230 %'], bxa: ['35', '35 %'],
    upper: true, nHint: 'Immer nur eine Zeile – der Text wird passend aufgeteilt.', panels: ['optBox', 'optHl'],
  };
  assert.deepEqual(await controls(page), expected);
  await page.reload();
  await page.waitForLoadState('load');
  assert.deepEqual(await controls(page), expected, 'after a reload');

  // a double-click on the size slider resets it and re-syncs every control
  await page.dblclick('#size');
  assert.equal((await stored(page)).size, 100);
  assert.deepEqual(await controls(page), { ...expected, size: ['100', '100 %'] });
});

test('stored records: merged, ignored without an area, corrected field by field', async (t) => {
  const box = { x: 0.2, y: 0.1, w: 0.6, h: 0.3 };
  /** @type {Array<[string, object, object]>} name, stored record, controls that differ from the defaults */
  const cases = [
    ['size without an area is ignored', { size: 150 }, {}],
    ['custom font starts as sf; one stored line marks its switch and hint; no placement marked',
      { box, font: 'custom', place: '', lines: 1, bg: 'outline' },
      { place: null, lines: '1', bg: 'outline', panels: ['optOutline'], nHint: 'Immer nur eine Zeile – der Text wird passend aufgeteilt.' }],
    ['wrong types and ranges fall back one by one', { box, size: 'big', bxa: 300, bg: 'glow', weight: 700, font: 'benzin', hl: 'glow' }, { font: 'benzin' }],
    ['the active word with its own colour', { box, hl: 'color', hlColor: '#30d158' }, { hl: 'color', panels: ['optShadow', 'optHl'] }],
  ];
  const page = await open(t);
  for (const [name, record, changes] of cases) {
    await page.evaluate(([k, v]) => localStorage.setItem(k, v), [KEY, JSON.stringify(record)]);
    await page.reload();
    await page.waitForLoadState('load');
    assert.deepEqual(await controls(page), { ...DEFAULT_UI, ...changes }, name);
  }
  const st = await inPage(page, '/vexlo-subtitle/look/style.js', (m) => m.ST);
  assert.deepEqual([st.shColor, st.box, st.hlColor], ['#000000', box, '#30D158'],
    'a missing shadow colour is black; the stored area and active word colour are used');
});

test('an own font file loads as VexloCustom; a text file is refused', async (t) => {
  const page = await open(t);
  const woff = readFileSync(path.join(ROOT, 'web/assets/benzin-400.woff'));
  await page.click('#align button[data-v="left"]');
  const before = await stored(page);

  await page.setInputFiles('#fontFile', { name: 'My.Font.woff', mimeType: 'font/woff', buffer: woff });
  await page.waitForFunction(() => document.getElementById('msg').classList.contains('ok'));
  assert.deepEqual(await status(page), { text: 'Schrift „My.Font“ geladen.', err: false, ok: true });
  const state = await page.evaluate(() => ({
    font: document.getElementById('font').value,
    option: [document.getElementById('customOpt').hidden, document.getElementById('customOpt').textContent],
    loaded: document.fonts.check('20px VexloCustom'),
    input: document.getElementById('fontFile').value,
  }));
  assert.deepEqual(state, { font: 'custom', option: [false, 'My.Font'], loaded: true, input: '' });
  assert.deepEqual(await stored(page), before, 'loading a font file does not save');
  assert.equal(await inPage(page, '/vexlo-subtitle/look/style.js', (m) => m.ST.font), 'custom');

  await page.setInputFiles('#fontFile', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('kein Font') });
  await page.waitForFunction(() => document.getElementById('msg').classList.contains('err'));
  assert.deepEqual(await status(page), { text: 'Diese Schrift-Datei kann nicht geladen werden. Bitte .ttf oder .otf nehmen.', err: true, ok: false });
  assert.equal(await page.inputValue('#font'), 'custom', 'the chosen font stays');
  assert.equal(await page.inputValue('#fontFile'), '');

  // the choice is saved with the next change, and a restart falls back to sf
  await page.click('#align button[data-v="center"]');
  assert.equal((await stored(page)).font, 'custom');
  await page.reload();
  await page.waitForLoadState('load');
  assert.equal(await page.inputValue('#font'), 'sf');
  assert.equal(await page.evaluate(() => document.getElementById('customOpt').hidden), true);
});

test('choosing Benzin waits for its faces before saving', async (t) => {
  const page = await open(t);
  await page.selectOption('#font', 'benzin');
  await page.waitForFunction((k) => JSON.parse(localStorage.getItem(k) || '{}').font === 'benzin', KEY);
  assert.equal(await page.evaluate(() => document.fonts.check('700 20px Benzin') && document.fonts.check('400 20px Benzin')), true);
});

const WORDS = [
  { w: 'Hallo', s: 0.0, e: 0.4 }, { w: 'und', s: 0.5, e: 0.7 }, { w: 'willkommen', s: 0.8, e: 1.3 },
  { w: 'zu', s: 1.4, e: 1.5 }, { w: 'unserem', s: 1.6, e: 2.0 }, { w: 'kleinen', s: 2.1, e: 2.5 },
  { w: 'Video', s: 2.6, e: 3.0 }, { w: 'über', s: 3.1, e: 3.4 }, { w: 'Untertitel', s: 3.5, e: 4.1 },
];

/** Replaces words, cues or the edited mark in the work, keeping the other fields. */
const setState = (page, state) => inPage(page, '/vexlo-subtitle/work.js', (m, s) => m.reset({ ...m.getState(), ...s }), state);
const getState = (page) => withWork(page, (W) => ({ cues: W.cues, edited: W.edited }));

test('length, lines and line-cue switches: hints, questions and re-cuts', async (t) => {
  const page = await open(t);
  const dialogs = [];
  let answer = false;
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    return answer ? d.accept() : d.dismiss();
  });
  const text = (id) => page.textContent(`#${id}`);
  const HAND = [{ s: 0, e: 1, t: 'von Hand' }];

  // without words: hints only, never a question
  await page.click('#len button[data-v="short"]');
  assert.equal(await text('lHint'), 'Zwei bis drei Wörter auf einmal – der Reel-Look.');
  await page.click('#len button[data-v="long"]');
  assert.equal(await text('lHint'), 'Ganze Sätze, gut für Interviews und lange Videos.');
  await page.click('#lines button[data-v="1"]');
  assert.equal(await text('nHint'), 'Immer nur eine Zeile – der Text wird passend aufgeteilt.');
  assert.equal((await stored(page)).lines, 1);
  await page.click('#lines button[data-v="2"]');
  assert.equal(await text('nHint'), 'Höchstens zwei Zeilen pro Untertitel.');
  assert.deepEqual(dialogs, []);

  // words without hand corrections: re-cut without asking
  await setState(page, { words: WORDS, cues: HAND, edited: false });
  await page.click('#len button[data-v="short"]');
  let st = await getState(page);
  assert.deepEqual(dialogs, []);
  assert.ok(st.cues.length > 2 && st.cues.every((c) => c.t.length <= 16), JSON.stringify(st.cues));

  // with hand corrections: asked; declining keeps the list and the mark, but the switch moves
  await setState(page, { cues: HAND, edited: true });
  await page.click('#len button[data-v="long"]');
  assert.deepEqual(dialogs, ['Untertitel neu aufteilen? Deine Korrekturen gehen dabei verloren.']);
  assert.deepEqual(await getState(page), { cues: HAND, edited: true });
  assert.equal(await text('lHint'), 'Ganze Sätze, gut für Interviews und lange Videos.');

  await page.click('#lines button[data-v="1"]');
  assert.equal(dialogs.length, 2);
  assert.deepEqual(await getState(page), { cues: HAND, edited: true });
  assert.equal((await stored(page)).lines, 1, 'a declined line change is still saved');

  // accepting re-cuts with the selected preset and the new count
  answer = true;
  await page.click('#lines button[data-v="1"]');
  st = await getState(page);
  assert.equal(dialogs.length, 3);
  assert.equal(st.edited, false);
  assert.ok(st.cues.every((c) => c.t.length <= 50) && st.cues.length >= 2, JSON.stringify(st.cues));

  // the line-cue switch re-cuts without asking, even over hand corrections
  const script = WORDS.map((w, i) => (i === 3 ? { ...w, br: true } : w));
  await setState(page, { words: script, cues: HAND, edited: true });
  await page.check('#lineCues');
  st = await getState(page);
  assert.equal(dialogs.length, 3);
  assert.deepEqual(st.cues.map((c) => c.t), ['Hallo und willkommen zu', 'unserem kleinen Video über Untertitel']);
  assert.equal(st.edited, false);
});

test('the painter\'s ink rectangle holds every pixel it paints, in every background at its widest', async (t) => {
  const page = await open(t);
  const results = await inPage(page, '/vexlo-subtitle/look/draw.js', async (mod, cases) => {
    const { defaultStyle } = await import('/vexlo-subtitle/look/style.js');
    const W = 1920, H = 1080;
    const canvas = document.createElement('canvas');
    canvas.width = W;
    canvas.height = H;
    const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d', { willReadFrequently: true }));
    const out = [];
    for (const { text, spoken, ...over } of cases) {
      const st = { ...defaultStyle(), ...over };
      ctx.clearRect(0, 0, W, H);
      const ink = mod.drawSubs(ctx, W, H, text, st, spoken ?? -1);
      const px = ctx.getImageData(0, 0, W, H).data;
      let outside = 0, painted = 0;
      const seen = { x0: W, y0: H, x1: 0, y1: 0 };
      for (let y = 0; y < H; y++) {
        for (let x = 0; x < W; x++) {
          if (!px[(y * W + x) * 4 + 3]) continue;
          painted++;
          seen.x0 = Math.min(seen.x0, x); seen.y0 = Math.min(seen.y0, y); seen.x1 = Math.max(seen.x1, x + 1); seen.y1 = Math.max(seen.y1, y + 1);
          if (!ink || x < ink.x0 || x >= ink.x1 || y < ink.y0 || y >= ink.y1) outside++;
        }
      }
      out.push({ case: JSON.stringify(over), painted, outside, ink, seen });
    }
    return out;
  }, [
    { text: 'Ein Untertitel mit Schatten\nund zweiter Zeile', bg: 'shadow', shadow: 250, size: 260 },
    { text: 'Ein Untertitel mit Schatten', bg: 'shadow', shadow: 250, size: 40, align: 'left' },
    { text: 'Kontur, dick', bg: 'outline', olw: 250, size: 260, align: 'right' },
    { text: 'Im Kasten\nzwei Zeilen', bg: 'box', bxMode: 'block', size: 200 },
    { text: 'Im Kasten pro Zeile\nzwei', bg: 'box', bxMode: 'line', size: 120, align: 'left' },
    { text: 'Ohne Hintergrund, Gjqy ÄÖÜ', bg: 'none', size: 260, font: 'georgia', weight: '400' },
    { text: 'das aktive Wort leuchtet', bg: 'shadow', hl: 'color', spoken: 2, size: 160 },
    { text: 'ganz oben', bg: 'shadow', shadow: 250, size: 260, place: 'top', box: { x: 0, y: 0, w: 1, h: 0.16 } },
  ]);
  for (const r of results) {
    assert.ok(r.painted > 0, `${r.case}: something was painted`);
    assert.equal(r.outside, 0, `${r.case}: paint in ${JSON.stringify(r.seen)} reaches outside the ink rectangle ${JSON.stringify(r.ink)}`);
  }
});
