// Looks ("Stile") and the safe zones of vertical video in Chromium: a look saved in the page's
// dialog survives a reload and applies with one click as one change of the style, which
// "Rückgängig" takes back; a look travels in a file to another browser profile, and a file
// that is no look is refused; "Sichere Zone" is drawn over a 9:16 preview only, never into
// its export.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { sharedBrowser } from './harness.js';
import { loadVideo, seedCues, style, status } from './lookKit.js';
import { makeVideo } from '../fixtures/media.js';

const env = sharedBrowser();
const DIR = mkdtempSync(path.join(os.tmpdir(), 'vexlo-looks-'));
const LOOKS_KEY = 'vexlo-subtitle-looks';

/** A page with the patience a shared machine needs. */
async function open(t) {
  const page = await env.open(t);
  page.setDefaultTimeout(90_000);
  return page;
}

/** The names in the looks list, and which one is marked as the style on show. */
const listed = (page) => page.evaluate(() => [...document.querySelectorAll('#looks .lk')]
  .map((b) => (b.getAttribute('aria-pressed') === 'true' ? `*${b.textContent}` : b.textContent)));

/** Saves the current style as a look through the dialog. */
async function saveLook(page, name) {
  await page.click('#lookSave');
  const dialog = page.getByRole('dialog', { name: 'Als Stil speichern' });
  await dialog.getByRole('textbox', { name: 'Name des Stils' }).fill(name);
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'detached' });
}

/**
 * From now on, counts the writes of the style record and the repaints of the preview's
 * overlay (each repaint clears it first).
 */
function countChanges(page) {
  return page.evaluate(() => {
    const seen = { writes: 0, repaints: 0 };
    /** @type {any} */ (window).__seen = seen;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      if (k === 'vexlo-subtitle-style') seen.writes++;
      return setItem.call(this, k, v);
    };
    const clear = CanvasRenderingContext2D.prototype.clearRect;
    CanvasRenderingContext2D.prototype.clearRect = function (...a) {
      if (this.canvas.id === 'ov') seen.repaints++;
      return clear.apply(this, a);
    };
  });
}

test('a saved look survives a reload and applies with one click as one change of the style, taken back with "Rückgängig"', async (t) => {
  const page = await open(t);
  assert.deepEqual(await listed(page), ['Fernsehen', 'Reel', 'Interview'], 'three looks come with the app');
  assert.equal(await page.locator('#looks .look').first().getByRole('button', { name: /löschen/ }).count(), 0, 'built-in looks cannot be deleted');

  await page.click('#bg button[data-v="box"]');
  await page.click('#hl button[data-v="grow"]');
  await page.check('#upper');
  const mine = await style(page);

  // The dialog: Escape leaves it without saving; a built-in look's name is not taken.
  await page.click('#lookSave');
  const dialog = page.getByRole('dialog', { name: 'Als Stil speichern' });
  const field = dialog.getByRole('textbox', { name: 'Name des Stils' });
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-describedby')), 'lookNote', 'the name field has the focus');
  await field.fill('reel');
  assert.equal(await dialog.locator('#lookNote').textContent(), 'Diesen Namen trägt schon ein mitgelieferter Stil.');
  assert.equal(await dialog.getByRole('button', { name: 'Speichern' }).isDisabled(), true);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  assert.deepEqual(await listed(page), ['Fernsehen', 'Reel', 'Interview']);

  await saveLook(page, '  Mein   Reel ');
  assert.deepEqual(await status(page), { text: 'Stil „Mein Reel“ gespeichert.', err: false, ok: true });
  assert.deepEqual(await listed(page), ['Fernsehen', 'Reel', 'Interview', '*Mein Reel']);
  const stored = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), LOOKS_KEY));
  assert.deepEqual(stored.map((l) => [l.name, l.style.bg, l.style.hl, l.style.upper, 'lines' in l.style]), [['Mein Reel', 'box', 'grow', true, false]]);

  await page.reload();
  assert.deepEqual(await listed(page), ['Fernsehen', 'Reel', 'Interview', '*Mein Reel'], 'after a reload, and marked: the style is still that look');
  await page.click('#bg button[data-v="none"]');
  await page.click('#lines button[data-v="1"]');
  const before = await style(page);
  assert.deepEqual(await listed(page), ['Fernsehen', 'Reel', 'Interview', 'Mein Reel']);

  await countChanges(page);
  await page.getByRole('button', { name: 'Mein Reel', exact: true }).click();
  await page.waitForFunction(() => !document.getElementById('lookUndo').hidden);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
  assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__seen), { writes: 1, repaints: 1 }, 'one write of the style, one repaint');
  assert.deepEqual(await style(page), { ...mine, lines: 1 }, 'the look, with the line count the subtitles are cut for');
  assert.deepEqual(await page.evaluate(() => [
    document.querySelector('#bg .on')?.getAttribute('data-v'), document.querySelector('#hl .on')?.getAttribute('data-v'),
    /** @type {HTMLInputElement} */ (document.getElementById('upper')).checked,
  ]), ['box', 'grow', true], 'the controls show it');
  assert.deepEqual(await status(page), { text: 'Stil „Mein Reel“ angewendet.', err: false, ok: true });

  await page.getByRole('button', { name: 'Stil „Mein Reel“ rückgängig machen' }).click();
  assert.deepEqual(await style(page), before, '"Rückgängig" brings the style before back');
  assert.equal(await page.locator('#lookUndo').isHidden(), true);
  assert.deepEqual(await page.evaluate(() => /** @type {any} */ (window).__seen), { writes: 2, repaints: 2 }, 'again one write and one repaint');
  const history = await page.evaluate(() => document.getElementById('undo').title);
  assert.equal(history, 'Nichts rückgängig zu machen', 'the work\'s own history holds no step of the style');

  // Another change of the style after a look ends the way back.
  await page.getByRole('button', { name: 'Reel', exact: true }).click();
  await page.waitForFunction(() => !document.getElementById('lookUndo').hidden);
  await page.click('#align button[data-v="left"]');
  assert.equal(await page.locator('#lookUndo').isHidden(), true);

  await page.getByRole('button', { name: 'Stil „Mein Reel“ löschen' }).click();
  assert.deepEqual(await listed(page), ['Fernsehen', 'Reel', 'Interview']);
  assert.deepEqual(JSON.parse(await page.evaluate((k) => localStorage.getItem(k), LOOKS_KEY)), []);
  await page.reload();
  assert.deepEqual(await listed(page), ['Fernsehen', 'Reel', 'Interview'], 'deleted for good');
});

test('a look travels in its file to another profile; a file that is no look gets a German message', async (t) => {
  const page = await open(t);
  await page.click('#font');
  await page.selectOption('#font', 'georgia');
  await page.click('#hl button[data-v="word"]');
  await saveLook(page, 'Ruhig/Gelb');
  const mine = await style(page);
  const [dl] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Stil „Ruhig/Gelb“ als Datei sichern' }).click()]);
  assert.equal(dl.suggestedFilename(), 'Ruhig-Gelb - Stil.json');
  const file = path.join(DIR, dl.suggestedFilename());
  writeFileSync(file, readFileSync(await dl.path()));

  const other = await open(t); // a fresh profile: no looks, the default style
  assert.deepEqual(await listed(other), ['Fernsehen', 'Reel', 'Interview']);
  await other.setInputFiles('#lookFile', file);
  await other.waitForFunction(() => document.getElementById('msg').textContent !== '');
  assert.deepEqual(await status(other), { text: 'Stil „Ruhig/Gelb“ angewendet.', err: false, ok: true });
  assert.deepEqual(await listed(other), ['Fernsehen', 'Reel', 'Interview', '*Ruhig/Gelb']);
  assert.deepEqual(await style(other), mine);
  await other.setInputFiles('#lookFile', file);
  assert.deepEqual(await listed(other), ['Fernsehen', 'Reel', 'Interview', '*Ruhig/Gelb'], 'the same look again is no second entry');

  const NOT_A_LOOK = 'Diese Datei ist kein Stil. Bitte eine Stil-Datei (.json) wählen, die Vexlo Subtitle gesichert hat.';
  const styleOnly = JSON.stringify(JSON.parse(readFileSync(file, 'utf8')).style);
  /** @type {Array<[string, Buffer]>} */
  const refused = [
    ['kaputt.json', Buffer.from('{"vexloLook":1,')], ['stil.json', Buffer.from(styleOnly)],
    ['bild.json', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2])],
  ];
  for (const [name, buffer] of refused) {
    await other.evaluate(() => { document.getElementById('msg').textContent = ''; });
    await other.setInputFiles('#lookFile', { name, mimeType: 'application/json', buffer });
    await other.waitForFunction(() => document.getElementById('msg').textContent !== '');
    assert.deepEqual(await status(other), { text: NOT_A_LOOK, err: true, ok: false }, name);
  }
  assert.deepEqual(await style(other), mine, 'a refused file changes nothing');
});

/** The stage as the screen shows it, as RGB, with its size. */
async function stagePixels(page) {
  const file = path.join(DIR, `stage-${Date.now()}.png`);
  await page.locator('#stage').screenshot({ path: file });
  const [w, h] = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=width,height', '-of', 'csv=p=0', file], { encoding: 'utf8' })
    .trim().split(',').map(Number);
  return { w, h, rgb: execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20 }) };
}

/** Mean colour of a band of a w × h RGB picture, rows from y0 to y1 as fractions, columns 30 % to 70 %. */
function bandColour({ w, h, rgb }, y0, y1) {
  const sum = [0, 0, 0];
  let n = 0;
  for (let y = Math.floor(y0 * h); y < Math.floor(y1 * h); y++) {
    for (let x = Math.floor(0.3 * w); x < Math.floor(0.7 * w); x++) {
      for (let c = 0; c < 3; c++) sum[c] += rgb[(y * w + x) * 3 + c];
      n++;
    }
  }
  return sum.map((s) => s / n);
}

test('"Sichere Zone" is drawn over a 9:16 video only, with a hint for the subtitle area, and never in its export', { timeout: 900_000 }, async (t) => {
  const page = await open(t);
  const BLUE = [0x40, 0x60, 0x80];
  const near = (c, want, tol = 6) => c.every((v, i) => Math.abs(v - want[i]) <= tol);
  const video = makeVideo({ w: 540, h: 960, dur: 2, fps: 30, color: '#406080' });
  await loadVideo(page, video);
  await seedCues(page, [{ s: 0.2, e: 1.8, t: 'Ganz unten im Bild' }]);
  await page.click('#showArea'); // the frame's border would lie over the bands compared
  const plain = await stagePixels(page);
  assert.ok(near(bandColour(plain, 0.01, 0.05), BLUE), `without the switch the top is the video's: ${bandColour(plain, 0.01, 0.05)}`);
  await page.check('#showSafe');
  const zoned = await stagePixels(page);
  const top = bandColour(zoned, 0.01, 0.05);
  const middle = bandColour(zoned, 0.45, 0.55);
  assert.ok(top[0] > BLUE[0] + 15 && top[2] < BLUE[2], `the top bars are tinted: ${top}`);
  assert.ok(near(middle, BLUE), `the middle stays free: ${middle}`);
  assert.equal(await page.locator('#safeHint').textContent(),
    'Der Bereich der Untertitel reicht in Flächen, die TikTok, Instagram Reels und YouTube Shorts mit eigenen Knöpfen und Texten verdecken.');
  await page.getByRole('button', { name: 'Reel', exact: true }).click();
  await page.waitForFunction(() => document.getElementById('safeHint').textContent === '');

  // The export of the same video with the zones on: its picture is the video's, with the subtitle.
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 600_000 }), page.click('#exp')]);
  const out = path.join(DIR, 'safe.mp4');
  await dl.saveAs(out);
  const frame = { w: 540, h: 960, rgb: execFileSync('ffmpeg', ['-v', 'error', '-i', out, '-vf', 'select=eq(n\\,30)', '-frames:v', '1',
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20 }) };
  for (const [y0, y1] of [[0.01, 0.05], [0.9, 0.99]]) {
    assert.ok(near(bandColour(frame, y0, y1), BLUE), `the export carries no zone at ${y0}–${y1}: ${bandColour(frame, y0, y1)}`);
  }
  assert.equal(await page.locator('#safe').isVisible(), true, 'the zones are still on in the preview');

  await loadVideo(page, makeVideo({ w: 640, h: 360, dur: 1, fps: 30, color: '#406080' }));
  assert.equal(await page.locator('#safe').isVisible(), false, 'no zones over a 16:9 video');
  assert.equal(await page.locator('#safeHint').textContent(), 'Die sichere Zone zeigt sich bei Videos im Format 9:16.');
  await page.uncheck('#showSafe');
  assert.equal(await page.locator('#safeHint').textContent(), '');
});
