// Undo and redo in Chromium: the buttons beside "+ An dieser Stelle", the keys, one step per
// edited field, and the text field's own undo while it has the focus.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { makeVideo } from '../fixtures/media.js';
import { sharedBrowser, loadVideo, withWork, seedCues, drawn, seek } from './lookKit.js';

const env = sharedBrowser();
let video;
before(() => {
  video = makeVideo({ w: 320, h: 180, dur: 8 });
});

const START = [{ s: 0.5, e: 1.5, t: 'eins' }, { s: 2, e: 3, t: 'zwei' }, { s: 3.5, e: 4.5, t: 'drei' }];

/** The rows as drawn (time and text) and the two buttons' states. */
async function shown(page) {
  await drawn(page);
  return page.evaluate(() => ({
    rows: [...document.querySelectorAll('#cues .cue')].map((r) => `${r.querySelector('.ct').textContent} ${/** @type {HTMLInputElement} */ (r.querySelector('.tx')).value}`),
    undo: !document.getElementById('undo').disabled,
    redo: !document.getElementById('redo').disabled,
  }));
}

async function ready() {
  const page = await env.open();
  await loadVideo(page, video);
  await seedCues(page, START);
  return page;
}

test('edit, delete and add; undo three times and the list is as before, redo twice as after the first two', { timeout: 180000 }, async () => {
  const page = await ready();
  const start = await shown(page);
  assert.deepEqual(start, { rows: ['0:00.5 – 0:01.5 eins', '0:02.0 – 0:03.0 zwei', '0:03.5 – 0:04.5 drei'], undo: false, redo: false });
  assert.deepEqual(await page.evaluate(() => ['undo', 'redo'].map((id) => document.getElementById(id).textContent)),
    ['↶ Rückgängig', '↷ Wiederholen']);

  // One step for the whole typing in a field, however many keys.
  await page.locator('#cues .tx').nth(1).click();
  await page.keyboard.press('End');
  await page.keyboard.type(' und mehr');
  const edited = await shown(page);
  assert.deepEqual([edited.rows[1], edited.undo], ['0:02.0 – 0:03.0 zwei und mehr', true]);
  assert.match(await page.getAttribute('#undo', 'title'), /^Rückgängig: Text geändert/);

  await page.click('#cues .cue:nth-child(3) .cx');
  const deleted = await shown(page);
  assert.deepEqual(deleted.rows, ['0:00.5 – 0:01.5 eins', '0:02.0 – 0:03.0 zwei und mehr']);

  await seek(page, 5);
  await page.click('#addCue');
  const added = await shown(page);
  assert.deepEqual(added.rows.at(-1), '0:05.0 – 0:07.5 Neuer Text');

  for (let k = 0; k < 3; k++) await page.click('#undo');
  assert.deepEqual(await shown(page), { ...start, redo: true }, 'three undos bring back the list as it was');
  assert.equal(await withWork(page, (W) => W.edited), false, 'and without the mark for hand corrections');

  await page.click('#redo');
  await page.click('#redo');
  assert.deepEqual(await shown(page), { ...deleted, undo: true, redo: true }, 'two redos: as after the edit and the deletion');
  await page.click('#redo');
  assert.deepEqual(await shown(page), { ...added, undo: true, redo: false }, 'nothing left to redo');
});

test('keys: Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo; inside a text field the field keeps its own undo', { timeout: 180000 }, async () => {
  const page = await ready();
  const start = await shown(page);
  await page.click('#cues .cue:nth-child(1) .cx');
  const deleted = await shown(page);

  await page.evaluate(() => /** @type {HTMLElement|null} */ (document.activeElement)?.blur());
  await page.keyboard.press('Control+z');
  assert.deepEqual(await shown(page), { ...start, redo: true });
  await page.keyboard.press('Control+Shift+z');
  assert.deepEqual(await shown(page), deleted);
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+y');
  assert.deepEqual(await shown(page), deleted);

  // Typing, then Ctrl+Z in the field: the field's own undo, and the work follows the field.
  const field = page.locator('#cues .tx').first();
  await field.click();
  await page.keyboard.press('End');
  await page.keyboard.type('xyz');
  await page.keyboard.press('Control+z');
  await drawn(page);
  const inField = await field.inputValue();
  assert.notEqual(inField, 'zweixyz', 'the field undid its own typing');
  assert.equal((await withWork(page, (W) => W.cues[0].t)), inField, 'the cue follows the field');
  assert.equal((await shown(page)).rows.length, 2, 'the deletion before stays done');

  // Outside the field again, one Ctrl+Z takes back what is left of the typing as one step.
  await page.evaluate(() => /** @type {HTMLElement|null} */ (document.activeElement)?.blur());
  await page.keyboard.press('Control+z');
  assert.deepEqual((await shown(page)).rows, deleted.rows);
});
