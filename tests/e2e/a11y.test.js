// The page without a mouse, in Chromium: a whole job done with the keyboard alone, the
// standard accessibility checker (axe-core) over the page in its main states, and the
// colour picker, the area frame and the cost dialog moved and answered by keys.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { spokenVideo } from '../fixtures/media.js';
import { hsv2hex } from '../../web/vexlo-subtitle/look/hsv.js';
import { loadVideo, seedCues, seedWork, style, drawn } from './lookKit.js';
import { localShell } from './fakes/localShell.js';
import { startWorld, pressGo } from './fakes/world.js';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const SENTENCE = ['Hallo', 'und', 'willkommen', 'bei', 'Vexlo.'];
/** The violet of the page's focus borders and rings. */
const VIOLET = 'rgb(180, 138, 247)';

let world;
let speech;
before(async () => {
  world = await startWorld();
  speech = spokenVideo(SENTENCE);
});
after(() => world?.stop());

/** What the keyboard focus is on: its id, or a short description of it. */
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return 'body';
  return el.id || `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
});

/** Whether the focused element matches a selector. */
const focusIs = (page, selector) => page.evaluate((sel) => !!document.activeElement?.matches(sel), selector);

/**
 * Presses Tab (or Shift+Tab) until the focus is on an element matching the selector.
 * @returns {Promise<number>} the number of presses
 */
async function tabTo(page, selector, { back = false, most = 120 } = {}) {
  for (let n = 1; n <= most; n++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    if (await focusIs(page, selector)) return n;
  }
  throw new Error(`${most} presses of Tab did not reach ${selector}; the focus is on ${await focused(page)}`);
}

/** axe-core's violations on the page as it is now, as "impact rule: targets" lines, by impact. */
async function axe(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: AXE });
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] })).violations
    .map((v) => ({ impact: v.impact, line: `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}` })));
  const grave = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => v.line);
  return { grave, other: violations.filter((v) => !grave.includes(v.line)).map((v) => v.line) };
}

test('a whole job with the keyboard alone: choose the video, recognise, correct a cue, save the SRT', async () => {
  world.scribe.words = speech.words;
  world.scribe.plan = [];
  world.scribe.uploads.length = 0;
  const page = await world.open();
  // Playwright takes the chooser over only once its listener is in place, a round trip later.
  const chooser = page.waitForEvent('filechooser');
  // No mouse from here on.

  // The video's drop zone: a button named by its own text, with the page's focus look.
  await tabTo(page, '#drop');
  assert.equal(await page.getAttribute('#drop', 'role'), 'button');
  // The border eases into the focus colour.
  await page.waitForFunction((violet) => getComputedStyle(document.getElementById('drop')).borderTopColor === violet, VIOLET);
  assert.match(await page.$eval('#drop', (el) => getComputedStyle(el).boxShadow), /rgba\(180, 138, 247, 0\.2\) 0px 0px 0px 3px/);
  assert.equal(await page.getByRole('button', { name: /^Video hierher ziehen oder klicken zum Auswählen/ }).count(), 1);
  await page.keyboard.press('Enter');
  await (await chooser).setFiles(speech.file);
  await page.waitForFunction(() => document.getElementById('vinfo').textContent.includes(' · '));

  // "Untertitel erstellen": the cost dialog takes the keyboard, Escape is a no and gives it back.
  await tabTo(page, '#go');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.cmodal');
  assert.equal(await focused(page), 'button.btn.cyes', 'the dialog opens with the focus on "Ja, erkennen"');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.cmodal', { state: 'detached' });
  assert.equal(await focused(page), 'go', 'no gives the focus back to the button that asked');
  assert.equal(world.scribe.uploads.length, 0);

  await page.keyboard.press('Enter');
  await page.waitForSelector('.cmodal');
  const inside = [];
  for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    inside.push(await page.evaluate(() => !!document.activeElement?.closest('.cmodal')));
  }
  assert.deepEqual(inside, inside.map(() => true), 'Tab and Shift+Tab stay inside the dialog');
  await tabTo(page, '.cmodal .cyes', { most: 3 });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !document.querySelector('.cmodal') && document.getElementById('tbox').hidden
    && document.querySelectorAll('#cues .tx').length > 0);
  assert.equal(world.scribe.uploads.length, 1);
  assert.equal(await focused(page), 'go', 'after the run the focus is back on the button that started it');

  // The first cue, corrected by typing.
  await tabTo(page, '#cues .cue:first-child .tx');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Hallo und herzlich willkommen');

  // The SRT, saved by keys.
  await tabTo(page, '#srt');
  const download = page.waitForEvent('download');
  await page.keyboard.press('Enter');
  const srt = readFileSync(await (await download).path(), 'utf8');
  const [num, timing, ...lines] = srt.replace(/^\uFEFF/, '').split(/\r?\n\r?\n/)[0].split(/\r?\n/);
  assert.deepEqual([num, lines.join(' ').trim()], ['1', 'Hallo und herzlich willkommen']);
  assert.match(timing, /^\d\d:\d\d:\d\d,\d{3} --> \d\d:\d\d:\d\d,\d{3}$/);
  await page.context().close();
});

test('axe-core finds nothing serious or critical: empty, video loaded, cues listed, speakers named, cost dialog open, look dialog open', async (t) => {
  const page = await world.open();
  const found = {};
  found.empty = await axe(page);
  await loadVideo(page, speech.file);
  found.video = await axe(page);
  await seedCues(page, [
    { s: 0.6, e: 1.8, t: 'Hallo und willkommen' },
    { s: 1.9, e: 2.1, t: 'Ein viel zu langer Text für so wenig Zeit auf dem Bildschirm' },
  ]);
  found.cues = await axe(page);
  await seedWork(page, {
    cues: [{ s: 0.6, e: 1.8, t: 'Hallo und willkommen', sp: ['a'] }, { s: 1.9, e: 2.8, t: '- Danke. - Gern.', sp: ['b', 'a'] }],
    speakers: [{ id: 'a', name: 'Anna', color: '#FFD60A' }, { id: 'b', name: '', color: '#5AC8FA' }],
  });
  await page.check('#diarize');
  found.speakers = await axe(page);
  await pressGo(page);
  found.dialog = await axe(page);
  await page.keyboard.press('Escape');
  // the word modes' switch, the safe zones' hint, and the dialog that names a look
  await page.click('#hl button[data-v="box"]');
  await page.check('#showSafe');
  await page.click('#lookSave');
  await page.keyboard.type('Mein Stil');
  found.looks = await axe(page);
  await page.keyboard.press('Escape');
  for (const [state, { other }] of Object.entries(found)) if (other.length) t.diagnostic(`${state}: ${other.join('; ')}`);
  assert.deepEqual(Object.fromEntries(Object.entries(found).map(([state, { grave }]) => [state, grave])),
    { empty: [], video: [], cues: [], speakers: [], dialog: [], looks: [] });
  await page.context().close();
});

test('axe-core finds nothing serious or critical with the engine on this computer and its model choice', async (t) => {
  const fake = localShell();
  const page = await world.open({ key: false, shellInfo: { localEngine: true }, bridge: (cmd, args) => fake.answer(cmd, args) });
  await page.waitForFunction(() => document.querySelectorAll('#model option').length === 3);
  await loadVideo(page, speech.file);
  const { grave, other } = await axe(page);
  if (other.length) t.diagnostic(other.join('; '));
  assert.deepEqual(grave, []);
  await page.context().close();
});

test('the colour picker by keys: arrows move field and strip (Shift further), the colour is stored and announced', async () => {
  const page = await world.open();
  const host = '.cp[data-key="color"]';
  await page.focus(`${host} .sw0`);
  await page.keyboard.press('Enter');
  await tabTo(page, `${host} .sv`, { most: 4 });
  const sv = () => page.$eval(`${host} .sv`, (e) => [e.getAttribute('role'), e.getAttribute('aria-valuetext')]);
  assert.deepEqual(await sv(), ['slider', 'Sättigung 0 %, Helligkeit 100 %'], 'white at start');

  // White: saturation 0, brightness 1. Right raises the saturation, down lowers the brightness.
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.press('ArrowDown');
  assert.equal((await style(page)).color, hsv2hex(0, 0.11, 0.99));
  assert.deepEqual(await sv(), ['slider', 'Sättigung 11 %, Helligkeit 99 %']);

  await tabTo(page, `${host} .hue`, { most: 2 });
  await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.press('Shift+ArrowUp');
  await page.keyboard.press('ArrowLeft');
  assert.equal((await style(page)).color, hsv2hex(19, 0.11, 0.99));
  assert.equal(await page.$eval(`${host} .hue`, (e) => e.getAttribute('aria-valuetext')), 'Farbton 19°');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vexlo-subtitle-style')).color);
  assert.equal(stored, hsv2hex(19, 0.11, 0.99));

  // Leaving the strip remembers the colour and the focus goes on to the quick colours;
  // a chip chosen by Enter keeps the focus; Escape closes the pane and returns to the swatch.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('vexlo-subtitle-recent'))[0]), stored);
  assert.equal(await focusIs(page, `${host} .quick button:first-child`), true);
  await tabTo(page, `${host} .recent button[title="${stored}"]`, { most: 9 });
  await page.keyboard.press('Enter');
  assert.equal(await focusIs(page, `${host} .recent button[title="${stored}"]`), true, 'a rebuilt row keeps the focus');
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval(`${host} .pane`, (e) => e.hidden), true);
  assert.equal(await focusIs(page, `${host} .sw0`), true);
  await page.context().close();
});

test('the subtitle area by keys: arrows move the frame, from the knob they size it; space plays nothing there', async () => {
  const page = await world.open();
  await loadVideo(page, speech.file);
  await page.focus('#area');
  const start = (await style(page)).box;
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Shift+ArrowUp');
  await drawn(page);
  const moved = await style(page);
  const near = (a, b) => Math.abs(a - b) < 1e-9;
  assert.ok(near(moved.box.x, start.x + 0.01) && near(moved.box.y, start.y - 0.1) && moved.box.w === start.w, JSON.stringify(moved.box));
  assert.equal(moved.place, '', 'no placement button stays on');
  await page.keyboard.press('Tab');
  assert.equal(await focused(page), 'knob');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Space');
  const sized = (await style(page)).box;
  assert.ok(near(sized.w, moved.box.w - 0.01) && sized.x === moved.box.x, JSON.stringify(sized));
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('vexlo-subtitle-style')).box), sized);
  assert.equal(await page.$eval('#vid', (v) => v.paused), true, 'space on the knob does not start the video');
  await page.context().close();
});
