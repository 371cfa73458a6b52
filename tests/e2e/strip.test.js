// The timeline strip in Chromium: blocks for the cues a recognition made, the waveform as
// the peaks arrive, edges and blocks dragged with the mouse (snapping, the gap, Escape,
// undo), picking, the keyboard on a block, zoom and scroll, and split and merge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeVideo, spokenVideo } from '../fixtures/media.js';
import { inPage } from './harness.js';
import { sharedBrowser, loadVideo, withWork, seedWork, drawn, status } from './lookKit.js';
import { startWorld, pressGo, confirmAndWait } from './fakes/world.js';
import { waveHeights, loudAndQuiet } from '../fixtures/stripWave.js';

const env = sharedBrowser();
let video;
before(() => {
  video = makeVideo({ w: 320, h: 180, dur: 10, fps: 25, tone: true });
});

const WORDS = [
  { w: 'eins', s: 1.0, e: 1.4 }, { w: 'zwei', s: 1.6, e: 2.03 },
  { w: 'drei', s: 4.2, e: 4.7 }, { w: 'vier', s: 5.07, e: 5.5 },
];
const CUES = [{ s: 1, e: 2.1, t: 'eins zwei' }, { s: 4.2, e: 5.6, t: 'drei vier' }, { s: 7, e: 8, t: 'fünf' }];

const cueTimes = (page) => withWork(page, (W) => W.cues.map((c) => [c.s, c.e]));
const listTime = (page, n) => page.textContent(`#cues .cue:nth-child(${n}) .ct`);
/** The number (from 1) of the list row marked as picked, or 0. */
const picked = (page) => page.$$eval('#cues .cue', (rows) => rows.findIndex((r) => r.classList.contains('sel')) + 1);
const blockNames = (page) => page.$$eval('#stripBlocks .sblock', (bs) => bs.map((b) => b.getAttribute('aria-label')));

/** The strip's view and the lane's box on the page. */
async function geometry(page) {
  const view = await inPage(page, '/vexlo-subtitle/timeline/strip.js', (m) => m.stripView());
  const box = await page.locator('#lane').boundingBox();
  return { view, box, x: (t) => box.x + ((t - view.start) * view.width) / view.span };
}

/**
 * Polls fn in the page (it may be async, which waitForFunction does not wait for) until it
 * gives a true value, for at most `ms`.
 */
async function until(page, fn, arg, ms, what) {
  for (const end = Date.now() + ms; !(await page.evaluate(fn, arg));) {
    assert.ok(Date.now() < end, `timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Block band's height on the lane. */
const BLOCK_Y = 69;

/** Presses at time `from` on the blocks' band, moves to time `to` in steps, and (unless told) releases. */
async function dragTime(page, from, to, { release = true, alt = false } = {}) {
  const g = await geometry(page);
  const y = g.box.y + BLOCK_Y;
  await page.mouse.move(g.x(from), y);
  await page.mouse.down();
  if (alt) await page.keyboard.down('Alt');
  await page.mouse.move(g.x(to), y, { steps: 6 });
  if (release) {
    await page.mouse.up();
    if (alt) await page.keyboard.up('Alt');
    await drawn(page);
  }
}

/** @param {{cues: object[], words?: object[]}} [work] */
async function ready(work = { cues: CUES, words: WORDS }) {
  const page = await env.open();
  await loadVideo(page, video);
  await until(page, async () => (await import('/vexlo-subtitle/facts.js')).videoFacts().fps === 25, null, 60000, 'the frame rate');
  await seedWork(page, work);
  await drawn(page);
  return page;
}

test('blocks are named buttons over the cues; a click picks, marks the row and seeks; a double click opens the text', async () => {
  const page = await ready();
  assert.equal(await page.getAttribute('#strip', 'aria-label'), 'Zeitleiste');
  assert.deepEqual(await blockNames(page), ['Untertitel 1, 0:01.0 – 0:02.1', 'Untertitel 2, 0:04.2 – 0:05.6', 'Untertitel 3, 0:07.0 – 0:08.0']);
  assert.match(await page.getAttribute('#stripBlocks .sblock', 'title'), /Umschalt\+← \/ →: nur der Anfang · Strg\+← \/ →: nur das Ende/);
  const g = await geometry(page);
  assert.deepEqual([g.view.start, g.view.span], [0, 10], 'the whole video across the strip');

  await page.mouse.click(g.x(4.9), g.box.y + BLOCK_Y);
  await drawn(page);
  assert.equal(await picked(page), 2);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Untertitel 2, 0:04.2 – 0:05.6');
  const t = await page.evaluate(() => document.getElementById('vid').currentTime);
  assert.ok(t > 4.8 && t < 5, `the preview went to the clicked place in the cue (${t})`);
  assert.equal(await page.textContent('#stripTimes'), '0:04.2 – 0:05.6');

  await page.mouse.click(g.x(3), g.box.y + BLOCK_Y);
  await page.waitForFunction(() => Math.abs(document.getElementById('vid').currentTime - 3) < 0.05);

  await page.mouse.dblclick(g.x(7.5), g.box.y + BLOCK_Y);
  await drawn(page);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Untertitel 3', 'its text field has the focus');
});

test('an edge dragged with the mouse snaps; onto a neighbour it stops at the gap; Escape cancels; undo restores', async () => {
  const page = await ready();
  await dragTime(page, 2.1, 2.0);
  assert.deepEqual((await cueTimes(page))[0], [1, 2.03], 'the end snapped to the word\'s end');
  assert.equal(await listTime(page, 1), '0:01.0 – 0:02.0');

  await dragTime(page, 4.2, 1.5);
  assert.deepEqual((await cueTimes(page))[1], [2.11, 5.6], 'the start stopped two frames (80 ms at 25 fps) after the neighbour');
  assert.equal(await listTime(page, 2), '0:02.1 – 0:05.6');

  await dragTime(page, 7.5, 9.8, { release: false });
  assert.equal(await page.textContent('#stripTimes'), '0:09.0 – 0:10.0', 'live times while dragging, stopped at the video\'s end');
  assert.deepEqual((await cueTimes(page))[2], [7, 8], 'nothing changes before the release');
  await page.keyboard.press('Escape');
  await page.mouse.up();
  await drawn(page);
  assert.deepEqual((await cueTimes(page))[2], [7, 8], 'Escape cancelled the drag');
  assert.equal(await page.textContent('#stripTimes'), '0:02.1 – 0:05.6', 'the picked cue\'s times again');

  await dragTime(page, 7.5, 7.8, { alt: true });
  const [s, e] = (await cueTimes(page))[2];
  assert.ok(Math.abs(s - 7.3) < 0.02 && Math.abs(e - s - 1) < 1e-9, `moved without snapping while Alt is held: ${s} – ${e}`);

  for (let k = 0; k < 3; k++) await page.click('#undo');
  await drawn(page);
  assert.deepEqual(await cueTimes(page), CUES.map((c) => [c.s, c.e]), 'three drags, three steps');
  assert.equal(await page.isDisabled('#undo'), true);
});

test('the keyboard on a block: a frame at a time, its start or its end alone, the next block', async () => {
  const page = await ready();
  const g = await geometry(page);
  await page.mouse.click(g.x(1.5), g.box.y + BLOCK_Y);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual((await cueTimes(page))[0], [1.08, 2.18], 'two frames of 40 ms');
  await page.keyboard.press('Shift+ArrowLeft');
  assert.deepEqual((await cueTimes(page))[0], [1.04, 2.18], 'the start alone');
  await page.keyboard.press('Control+ArrowLeft');
  assert.deepEqual((await cueTimes(page))[0], [1.04, 2.14], 'the end alone');
  await page.click('#undo');
  assert.deepEqual((await cueTimes(page))[0], [1, 2.1], 'the presses on one block are one step');
  await page.focus('#stripBlocks .sblock[data-i="0"]');
  await page.keyboard.press('ArrowDown');
  await drawn(page);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Untertitel 2, 0:04.2 – 0:05.6');
  assert.equal(await picked(page), 2);
});

test('zoom with the buttons and Ctrl+wheel, scroll with the wheel, down to 2 s and back to the whole video', async () => {
  const page = await ready();
  const view = async () => (await geometry(page)).view;
  for (let k = 0; k < 4; k++) await page.click('#stripIn');
  await drawn(page);
  assert.equal((await view()).span, 2, 'stops at 2 s');
  assert.ok((await blockNames(page)).length < 3, 'only the blocks in sight are buttons');
  const g = await geometry(page);
  await page.mouse.move(g.box.x + 100, g.box.y + BLOCK_Y);
  await page.mouse.wheel(0, 300);
  await drawn(page);
  assert.ok((await view()).start > g.view.start, 'the wheel scrolls later');
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, 2000);
  await page.keyboard.up('Control');
  await drawn(page);
  assert.deepEqual([(await view()).start, (await view()).span], [0, 10], 'zoomed out to the whole video');
});

test('during playback the view turns its pages with the playhead, and stops following once the user scrolls', async () => {
  const page = await ready();
  for (let k = 0; k < 3; k++) await page.click('#stripIn');
  assert.equal((await geometry(page)).view.span, 2);
  await page.click('#play');
  // Zoomed in around the middle, the view starts past 2 s before playback moves it to the
  // playhead: the first turn is when both are past 2 s.
  await until(page, async () => (await import('/vexlo-subtitle/timeline/strip.js')).stripView().start >= 2
    && document.getElementById('vid').currentTime >= 2, null, 60000, 'the first page turn');
  const turned = await page.evaluate(async () => ({
    view: (await import('/vexlo-subtitle/timeline/strip.js')).stripView(),
    t: document.getElementById('vid').currentTime,
  }));
  assert.ok(turned.t >= turned.view.start && turned.t < turned.view.start + 2, `the playhead is on the page shown: ${JSON.stringify(turned)}`);
  const g = await geometry(page);
  await page.mouse.move(g.box.x + 100, g.box.y + BLOCK_Y);
  await page.mouse.wheel(0, 40);
  const kept = (await geometry(page)).view.start;
  await page.waitForFunction((end) => document.getElementById('vid').currentTime > end + 0.3, kept + 2, { timeout: 60000 });
  assert.equal((await geometry(page)).view.start, kept, 'the playhead left the view and the view stayed');
  await page.click('#play');
});

test('split at the caret, then merge again with the keys; each one step', async () => {
  const page = await ready();
  const field = page.locator('#cues .cue:nth-child(2) .tx');
  await field.click();
  await field.evaluate((/** @type {HTMLInputElement} */ f) => f.setSelectionRange(5, 5));
  await page.click('#split');
  await drawn(page);
  assert.deepEqual(await withWork(page, (W) => W.cues.map((c) => [c.s, c.e, c.t])),
    [[1, 2.1, 'eins zwei'], [4.2, 5.07, 'drei'], [5.07, 5.6, 'vier'], [7, 8, 'fünf']], 'cut at the start of the second word');
  assert.deepEqual(await status(page), { text: 'Geteilt', err: false, ok: true });
  assert.equal((await blockNames(page)).length, 4);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Untertitel 2', 'the first part\'s text keeps the focus');
  await page.keyboard.press('Alt+z');
  await drawn(page);
  assert.deepEqual(await withWork(page, (W) => W.cues.map((c) => [c.s, c.e, c.t])), CUES.map((c) => [c.s, c.e, c.t]));
  assert.deepEqual(await status(page), { text: 'Zusammengeführt', err: false, ok: true });
  assert.match(await page.getAttribute('#split', 'title'), /Alt\+T/);
  assert.match(await page.getAttribute('#merge', 'title'), /Alt\+Z/);
  await page.click('#undo');
  assert.equal((await cueTimes(page)).length, 4, 'undo takes back the merge');
  await page.click('#undo');
  assert.equal((await cueTimes(page)).length, 3, 'and the split');
});

test('split on the strip at the playhead; refusals say what to do', async () => {
  const page = await ready();
  assert.equal(await page.isDisabled('#split'), true, 'nothing picked');
  await page.keyboard.press('Alt+t');
  assert.match((await status(page)).text, /^Bitte zuerst einen Untertitel wählen/);
  const g = await geometry(page);
  await page.mouse.click(g.x(5.0), g.box.y + BLOCK_Y);
  await page.keyboard.press('Alt+t');
  await drawn(page);
  assert.deepEqual(await withWork(page, (W) => W.cues.map((c) => c.t)), ['eins zwei', 'drei', 'vier', 'fünf'], 'cut at the word nearest the playhead');
  await page.mouse.click(g.x(7.5), g.box.y + BLOCK_Y);
  await page.keyboard.press('Alt+t');
  assert.match((await status(page)).text, /^Hier lässt sich nicht teilen/, 'one word');
  await page.keyboard.press('Alt+z');
  assert.equal((await status(page)).text, 'Nach diesem Untertitel kommt keiner mehr, mit dem er sich zusammenführen lässt.');
});

/** The strip's lit height per CSS pixel column. */
const waveHeightsOf = (page) => page.evaluate(waveHeights);

/** Waits until the loaded video's peaks are complete and the strip has drawn them. */
async function peaksDrawn(page) {
  await until(page, async () => (await import('/vexlo-subtitle/facts.js')).videoFacts().peaks?.done === true, null, 120000, 'the peaks');
  await drawn(page);
  await drawn(page);
}

test('peaks drawn as they arrive; a video without sound shows a flat line and "Kein Ton"', async () => {
  const page = await ready({ cues: [] });
  await peaksDrawn(page);
  const setPeaks = (filled) => page.evaluate(async (n) => {
    const facts = await import('/vexlo-subtitle/facts.js');
    const min = new Float32Array(1000);
    const max = new Float32Array(1000);
    for (let i = 200; i < 400; i++) { min[i] = -0.9; max[i] = 0.9; }
    facts.setVideoFacts({ peaks: { perSecond: 100, min, max, filled: n, done: n === 1000, noSound: false } });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  }, filled);
  const g = await geometry(page);
  const at = (t) => Math.round(((t - g.view.start) * g.view.width) / g.view.span);
  await setPeaks(300);
  let lit = await waveHeightsOf(page);
  assert.ok(lit[at(2.5)] > 10, `loud where sound has arrived (${lit[at(2.5)]})`);
  assert.ok(lit[at(3.5)] <= 2, 'flat where it has not yet');
  assert.ok(lit[at(1)] <= 2, 'flat in silence');
  await setPeaks(1000);
  lit = await waveHeightsOf(page);
  assert.ok(lit[at(3.5)] > 10, 'the rest drawn once it arrived');
  assert.equal(await page.isHidden('#stripNote'), true);

  const mute = await env.open();
  await loadVideo(mute, makeVideo({ w: 320, h: 180, dur: 4, fps: 25 }));
  await peaksDrawn(mute);
  assert.equal(await mute.isVisible('#stripNote'), true);
  assert.equal(await mute.textContent('#stripNote'), 'Kein Ton');
  assert.ok((await waveHeightsOf(mute)).every((n) => n <= 2), 'a flat line only');
});

test('nothing is drawn while nothing changes', async () => {
  const page = await ready();
  await peaksDrawn(page);
  const frames = await page.evaluate(() => new Promise((resolve) => {
    const cv = document.getElementById('stripCv');
    const ctx = /** @type {HTMLCanvasElement} */ (cv).getContext('2d');
    let draws = 0;
    const clear = ctx.clearRect.bind(ctx);
    ctx.clearRect = (...a) => { draws++; clear(...a); };
    setTimeout(() => resolve(draws), 1500);
  }));
  assert.equal(frames, 0);
});

describeRun();

/** A video with speech in the world of faked services: the waveform, a run's blocks, a reload. */
function describeRun() {
  let world;
  let speech;
  before(async () => {
    world = await startWorld();
    speech = spokenVideo(['Hallo', 'und', 'willkommen', 'bei', 'Vexlo.'], { gap: 0.5 });
  });
  after(() => world?.stop());

  /** The strip's highest lit column in each word and in each silence. */
  const wave = async (page) => loudAndQuiet(await waveHeightsOf(page), (await geometry(page)).view, speech.words, speech.dur);

  test('a video with speech: the waveform varies in the words and is flat in silence; after a run the blocks are the cues; a reload brings both back without decoding', { timeout: 300000 }, async () => {
    world.scribe.words = speech.words;
    world.scribe.plan = [];
    const page = await world.open();
    await loadVideo(page, speech.file);
    await peaksDrawn(page);
    const shown = await wave(page);
    assert.ok(shown.loud.every((n) => n > 8), `loud in every word: ${shown.loud}`);
    assert.ok(shown.quiet.every((n) => n === 0), `flat in every silence: ${shown.quiet}`);

    await pressGo(page);
    await confirmAndWait(page);
    await drawn(page);
    const want = () => page.evaluate(async () => {
      const { fmtC } = await import('/vexlo-subtitle/frame/time.js');
      const { getState } = await import('/vexlo-subtitle/work.js');
      return getState().cues.map((c, i) => `Untertitel ${i + 1}, ${fmtC(c.s)} – ${fmtC(c.e)}`);
    });
    const names = await want();
    assert.ok(names.length >= 1);
    assert.deepEqual(await blockNames(page), names);

    await page.waitForTimeout(1000); // the session is saved shortly after a change
    await page.reload();
    await loadVideo(page, speech.file);
    await page.waitForFunction((n) => document.querySelectorAll('#cues .cue').length === n, names.length);
    await peaksDrawn(page);
    const passes = await page.evaluate(async () => (await import('/vexlo-subtitle/speech/soundJob.js')).soundPasses());
    assert.equal(passes, 0, 'no decoding after the reload');
    assert.deepEqual(await blockNames(page), names, 'the blocks are back');
    assert.deepEqual(await wave(page), shown, 'the same waveform');
  });
}
