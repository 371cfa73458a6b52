// The colour pickers in Chromium: field, hue strip, hex entry, quick and recent colours,
// opening and closing, and both eyedroppers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeVideo } from '../fixtures/media.js';
import { sharedBrowser, loadVideo, style, status, stageSettled } from './lookKit.js';

const env = sharedBrowser();

const host = (key) => `.cp[data-key="${key}"]`;
const stored = (page) => page.evaluate(() => ({
  style: JSON.parse(localStorage.getItem('vexlo-subtitle-style') || 'null'),
  recent: JSON.parse(localStorage.getItem('vexlo-subtitle-recent') || 'null'),
}));
const recentRow = (page, key) => page.evaluate((sel) => {
  const row = /** @type {HTMLElement} */ (document.querySelector(sel + ' .recent'));
  return row.hidden ? [] : [...row.querySelectorAll('button')].map((b) => b.title);
}, host(key));

/** Opens a picker's pane by its swatch. */
async function openPane(page, key) {
  await page.click(`${host(key)} .sw0`);
  await page.waitForSelector(`${host(key)} .pane:not([hidden])`);
}

/** Presses at a fraction of an element's box and drags to further fractions (may lie outside 0..1). */
async function dragOn(page, selector, points) {
  await page.locator(selector).evaluate((e) => e.scrollIntoView({ block: 'center' }));
  const b = await page.locator(selector).boundingBox();
  const at = ([fx, fy]) => [b.x + fx * b.width, b.y + fy * b.height];
  await page.mouse.move(...at(points[0]));
  await page.mouse.down();
  for (const p of points.slice(1)) await page.mouse.move(...at(p), { steps: 2 });
  await page.mouse.up();
}

test('opening and closing: one pane at a time, clicks inside pickers keep it open', async () => {
  // A recent colour already listed, so leaving a hex field does not grow the panes mid-click.
  const page = await env.open({ storage: { 'vexlo-subtitle-recent': '["#FFFFFF"]' } });
  const openKeys = () => page.evaluate(() => [.../** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll('.cp'))]
    .filter((h) => !/** @type {HTMLElement} */ (h.querySelector('.pane')).hidden)
    .map((h) => [h.dataset.key, h.classList.contains('open'), h.querySelector('.sw0').getAttribute('aria-expanded')]));
  assert.deepEqual(await openKeys(), [], 'all closed at start');
  await openPane(page, 'color');
  assert.deepEqual(await openKeys(), [['color', true, 'true']]);
  await page.click(`${host('shColor')} .hex`);
  assert.deepEqual(await openKeys(), [['color', true, 'true']], 'a click into another picker keeps it open');
  await page.click(`${host('shColor')} .sw0`);
  assert.deepEqual(await openKeys(), [['shColor', true, 'true']], 'another swatch switches panes');
  await page.click(`${host('shColor')} .sw0`);
  assert.deepEqual(await openKeys(), [], 'its own swatch closes it');
  await openPane(page, 'color');
  await page.mouse.click(5, 5);
  assert.deepEqual(await openKeys(), [], 'a press outside closes it');
  assert.equal(await page.getAttribute(`${host('color')} .sw0`, 'aria-expanded'), 'false');
  const labels = await page.evaluate((sel) => {
    const h = document.querySelector(sel);
    return [h.querySelector('.sw0').getAttribute('aria-label'), h.querySelector('.hex').getAttribute('aria-label'),
      h.querySelector('.pip').getAttribute('aria-label'), /** @type {HTMLElement} */ (h.querySelector('.pip')).title];
  }, host('bxColor'));
  assert.deepEqual(labels, ['Kastenfarbe wählen', 'Kastenfarbe als HEX', 'Kastenfarbe aus dem Video picken', 'Farbe aus dem Video picken']);
  await page.context().close();
});

test('hex entry: short form sets the colour at once, leaving the field shows it and remembers it', async () => {
  const page = await env.open();
  const hex = `${host('color')} .hex`;
  await page.fill(hex, '');
  await page.type(hex, 'fd0');
  assert.equal((await style(page)).color, '#FFDD00');
  assert.equal(await page.inputValue(hex), 'fd0', 'the field keeps what was typed');
  assert.equal((await stored(page)).style.color, '#FFDD00', 'saved');
  const swatch = await page.evaluate((s) => getComputedStyle(document.querySelector(s)).backgroundColor, `${host('color')} .sw0`);
  assert.equal(swatch, 'rgb(255, 221, 0)');
  await page.type(hex, '00');
  assert.equal((await style(page)).color, '#FFDD00', 'five digits change nothing');
  await page.press(hex, 'Enter');
  assert.equal(await page.inputValue(hex), '#FFDD00');
  assert.deepEqual((await stored(page)).recent, ['#FFDD00']);
  assert.deepEqual(await recentRow(page, 'shColor'), ['#FFDD00'], 'every picker shows the recent colour');
  await page.context().close();
});

test('saturation/value field and hue strip', async () => {
  const page = await env.open();
  await openPane(page, 'color');
  const sv = `${host('color')} .sv`;
  const hue = `${host('color')} .hue`;
  const color = async () => (await style(page)).color;

  // White has hue 0: the top-right corner is pure red; the drag keeps going outside the box.
  await dragOn(page, sv, [[0.5, 0.5], [1.5, -0.5]]);
  assert.equal(await color(), '#FF0000');
  await dragOn(page, sv, [[0.5, 0.5], [-1, 2]]);
  assert.equal(await color(), '#000000', 'held at the bottom-left edge');
  assert.equal((await stored(page)).recent[0], '#000000', 'release remembers the colour');

  // On black the strip lifts saturation and value, so the hue shows.
  await dragOn(page, hue, [[0.2, 0.5], [0.5, 0.5]]);
  assert.equal(await color(), '#00FFFF');
  await dragOn(page, hue, [[0.9, 0.5], [3, 0.5]]);
  assert.equal(await color(), '#FF0000', 'the strip end is hue 359.9');
  const thumbs = await page.evaluate((sel) => [.../** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll(sel + ' .thumb'))]
    .map((t) => t.style.left), host('color'));
  assert.equal(thumbs[0], '100%');
  assert.equal(parseFloat(thumbs[1]).toFixed(2), (359.9 / 360 * 100).toFixed(2));

  // The hue chosen on the strip survives a trip through black.
  await dragOn(page, hue, [[0.5, 0.5]]);
  await dragOn(page, sv, [[0.5, 0.9], [0.5, 2]]);
  assert.equal(await color(), '#000000');
  await dragOn(page, sv, [[0.9, 0.1], [2, -1]]);
  assert.equal(await color(), '#00FFFF', 'the field keeps the strip hue on black');
  await page.context().close();
});

test('quick and recent colours: newest first, no duplicates, at most eight, kept across reloads', async () => {
  const page = await env.open();
  await openPane(page, 'color');
  const quick = await page.evaluate((s) => [...document.querySelectorAll(s + ' .quick button')]
    .map((b) => /** @type {HTMLButtonElement} */ (b).title), host('color'));
  assert.deepEqual(quick, ['#FFFFFF', '#000000', '#FFD60A', '#D4B5FE', '#8F5BEA', '#FF453A', '#30D158', '#0A84FF']);
  assert.deepEqual(await recentRow(page, 'color'), [], 'recent row hidden while empty');
  for (const c of quick) await page.click(`${host('color')} .quick button[title="${c}"]`);
  assert.equal((await style(page)).color, '#0A84FF');
  assert.deepEqual(await recentRow(page, 'color'), [...quick].reverse());
  await page.fill(`${host('color')} .hex`, '#123456');
  await page.press(`${host('color')} .hex`, 'Enter');
  const nine = ['#123456', ...[...quick].reverse().slice(0, 7)];
  assert.deepEqual(await recentRow(page, 'color'), nine, 'a ninth colour drops the oldest');
  await page.click(`${host('color')} .recent button[title="#FF453A"]`);
  const moved = ['#FF453A', ...nine.filter((c) => c !== '#FF453A')];
  assert.deepEqual(await recentRow(page, 'color'), moved, 'a chosen recent colour moves to the front');
  assert.deepEqual((await stored(page)).recent, moved);
  await page.reload();
  assert.deepEqual(await recentRow(page, 'bxColor'), moved, 'kept across a reload');
  await page.context().close();

  const broken = await env.open({ storage: { 'vexlo-subtitle-recent': '{kaputt' } });
  assert.deepEqual(await recentRow(broken, 'color'), [], 'an unreadable list starts empty');
  await broken.context().close();
});

test('platform eyedropper: its colour is taken; dismissing changes nothing', async () => {
  const page = await env.open();
  await page.evaluate(() => {
    window.__drops = ['#12ab34', null];
    window.EyeDropper = class {
      open() {
        const next = window.__drops.shift();
        return next ? Promise.resolve({ sRGBHex: next }) : Promise.reject(new DOMException('dismissed', 'AbortError'));
      }
    };
  });
  await page.click(`${host('shColor')} .pip`);
  await page.waitForFunction(() => JSON.parse(localStorage.getItem('vexlo-subtitle-style') || '{}').shColor === '#12AB34');
  assert.deepEqual((await stored(page)).recent, ['#12AB34']);
  await page.click(`${host('color')} .pip`);
  await page.waitForFunction(() => window.__drops.length === 0);
  assert.equal((await style(page)).color, '#FFFFFF', 'dismissed: unchanged');
  assert.equal((await status(page)).text, '', 'no message');
  await page.context().close();
});

test('eyedropper without the platform one: picks from the video picture', async () => {
  const page = await env.open();
  await page.addInitScript(() => { delete window.EyeDropper; });
  await page.reload();
  assert.equal(await page.evaluate(() => 'EyeDropper' in window), false);

  await page.click(`${host('color')} .pip`);
  assert.deepEqual(await status(page), { text: 'Erst ein Video laden, dann mit der Pipette ins Bild klicken.', err: true, ok: false });

  await loadVideo(page, makeVideo({ w: 640, h: 360, dur: 3, color: '#3366CC' }));
  await stageSettled(page);
  await page.click(`${host('color')} .pip`);
  assert.deepEqual(await status(page), { text: 'Jetzt ins Vorschaubild klicken, um die Schriftfarbe zu übernehmen.', err: false, ok: false });
  await page.mouse.click(5, 5); // outside the stage: still armed
  await page.locator('#stage').scrollIntoViewIfNeeded();
  // a click on the frame takes the colour too, without dragging it
  const area = await page.locator('#area').boundingBox();
  const boxBefore = (await style(page)).box;
  await page.mouse.click(area.x + 30, area.y + 10);
  const { text, ok } = await status(page);
  assert.equal(ok, true);
  const picked = (await style(page)).color;
  assert.match(text, /^Schriftfarbe aus dem Video übernommen: #[0-9A-F]{6}$/);
  assert.equal(text.endsWith(picked), true);
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(picked.slice(i, i + 2), 16));
  /** @type {Array<[number, number, string]>} */
  const channels = [[r, 0x33, 'red'], [g, 0x66, 'green'], [b, 0xcc, 'blue']];
  for (const [got, want, ch] of channels) {
    assert.ok(Math.abs(got - want) <= 6, `${ch} ${got} near ${want} (${picked})`);
  }
  assert.equal((await stored(page)).recent[0], picked);
  assert.deepEqual((await style(page)).box, boxBefore, 'the frame did not move');
  assert.equal(await page.evaluate(() => document.getElementById('vid').paused), true, 'the click did not play');
  assert.equal(await page.evaluate(() => document.getElementById('stage').classList.contains('picking')), false, 'disarmed');

  // A click on a black bar beside the picture clears the status line and changes nothing.
  await page.evaluate(() => { const s = document.getElementById('stage'); s.style.transition = 'none'; s.style.aspectRatio = '1 / 1'; });
  await stageSettled(page);
  await page.click(`${host('color')} .pip`);
  await page.locator('#stage').scrollIntoViewIfNeeded();
  const sq = await page.locator('#stage').boundingBox();
  await page.mouse.click(sq.x + sq.width / 2, sq.y + 4);
  assert.deepEqual(await status(page), { text: '', err: false, ok: false });
  assert.equal((await style(page)).color, picked);
  assert.equal(await page.evaluate(() => document.getElementById('vid').paused), true, 'the bar click did not play');
  await page.context().close();
});
