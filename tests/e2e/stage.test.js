// The preview stage in Chromium: loading videos of every shape, the error cases, the area
// frame under real pointer drags, playback keys and the preview zoom.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { ROOT } from './harness.js';
import { makeVideo, makeAudioOnly, makeFile } from '../fixtures/media.js';
import { sharedBrowser, chooseVideo, loadVideo, withS, withWork, style, seedCues, seedWork, drawn, status, near, stageSettled, seek } from './lookKit.js';

const CANT_OPEN = 'Dieses Video kann der Browser nicht öffnen. Bitte als MP4 (H.264) exportieren.';
const PLAY = '\u25B6\uFE0E Abspielen';
const PAUSE = '\u275A\u275A Pause';

const env = sharedBrowser();

/** Geometry of the stage, the picture, the frame and the overlay, in page pixels. */
function layout(page) {
  return page.evaluate(() => {
    const box = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height };
    };
    const ov = document.getElementById('ov');
    return { stage: box('stage'), area: box('area'), ov: box('ov'), ovPx: { w: ov.width, h: ov.height }, vh: innerHeight };
  });
}

/** The button texts and states that loading a video changes. */
function controls(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      play: $('play').textContent, playOff: $('play').disabled, goOff: $('go').disabled, addOff: $('addCue').disabled,
      chip: $('fmtChip').hidden ? null : $('fmtChip').textContent, ph: !$('ph').hidden, vinfo: $('vinfo').textContent,
      time: $('time').textContent,
    };
  });
}

test('before any video: 16:9 stage, placeholder, sample frame, nothing to play', async () => {
  const page = await env.open();
  await page.waitForFunction(() => document.getElementById('ov').width > 0);
  const c = await controls(page);
  assert.deepEqual({ chip: c.chip, ph: c.ph, playOff: c.playOff, addOff: c.addOff, time: c.time },
    { chip: null, ph: true, playOff: true, addOff: true, time: '' });
  const g = await layout(page);
  near(assert, g.stage.w / g.stage.h, 16 / 9, 0.01, 'stage ratio');
  const st = await style(page);
  near(assert, g.area.x - g.stage.x, st.box.x * g.stage.w, 1, 'frame left at the stored area');
  near(assert, g.area.w, st.box.w * g.stage.w, 1, 'frame width');
  near(assert, g.area.y - g.stage.y, st.box.y * g.stage.h, 1, 'frame top');
  await page.locator('body').press('Space');
  assert.equal(await page.evaluate(() => document.getElementById('vid').paused), true, 'space does nothing');
  await page.context().close();
});

test('loading videos of each shape: chip, info line, stage size and overlay', async () => {
  const page = await env.open();
  const cases = [
    { w: 640, h: 360, chip: '16:9' },
    { w: 360, h: 640, chip: '9:16 · Reel', portrait: true },
    { w: 432, h: 540, chip: '4:5 · Feed', portrait: true },
    { w: 400, h: 400, chip: '1:1 · Quadrat' },
  ];
  for (const cs of cases) {
    const file = makeVideo({ w: cs.w, h: cs.h, dur: 3 });
    await loadVideo(page, file);
    await page.waitForFunction((r) => {
      const b = document.getElementById('stage').getBoundingClientRect();
      return Math.abs(b.width / b.height - r) < 0.01;
    }, cs.w / cs.h);
    await stageSettled(page);
    const c = await controls(page);
    assert.equal(c.chip, cs.chip, `chip ${cs.w}×${cs.h}`);
    assert.equal(c.vinfo, `${path.basename(file)} · ${cs.w}×${cs.h} · 0:03`);
    assert.deepEqual([c.ph, c.playOff, c.goOff, c.addOff, c.play], [false, false, false, false, PLAY]);
    const g = await layout(page);
    const col = await page.evaluate(() => document.getElementById('stage').parentElement.clientWidth);
    near(assert, g.stage.w, Math.min(col, Math.min(0.44 * g.vh, 620) * (cs.w / cs.h)), 1.5, `stage width ${cs.chip}`);
    // the overlay covers the picture exactly; its store is the CSS size at pixel ratio 1
    near(assert, g.ov.w, g.stage.w, 1, 'overlay width');
    near(assert, g.ov.h, g.stage.h, 1, 'overlay height');
    assert.deepEqual(g.ovPx, { w: Math.round(g.ov.w), h: Math.round(g.ov.h) });
    const st = await style(page);
    if (cs.portrait) assert.deepEqual(st.box, { x: 0.1, y: 0.62, w: 0.8, h: 0.16 }, `portrait area ${cs.chip}`);
    await page.waitForFunction(() => /^0:00 \/ 0:03$/.test(document.getElementById('time').textContent));
  }
  await page.context().close();
});

test('a 16:9 video in a portrait-sized stage is letterboxed; the frame follows the picture', async () => {
  const page = await env.open({ viewport: { width: 1200, height: 900 } });
  await loadVideo(page, makeVideo({ w: 640, h: 360, dur: 3 }));
  // Force a stage whose box is taller than the picture, as happens while it resizes.
  await page.evaluate(() => { const s = document.getElementById('stage'); s.style.transition = 'none'; s.style.aspectRatio = '1 / 1'; });
  await page.waitForFunction(() => {
    const s = document.getElementById('stage').getBoundingClientRect();
    const o = document.getElementById('ov').getBoundingClientRect();
    return Math.abs(s.width - s.height) < 1 && Math.abs(o.height - s.width * 9 / 16) < 1;
  });
  // The stage takes its new box at once; the overlay follows once the resize has been
  // observed after a layout, so give it two frames.
  await drawn(page);
  await drawn(page);
  const g = await layout(page);
  near(assert, g.ov.y - g.stage.y, (g.stage.h - g.stage.w * 9 / 16) / 2, 1, 'picture centred vertically');
  const st = await style(page);
  near(assert, g.area.y - g.ov.y, st.box.y * g.ov.h, 1, 'frame placed over the picture, not the stage');
  await page.context().close();
});

test('device pixel ratio 3 gives an overlay store of twice its CSS size', async () => {
  const page = await env.open({ contextOptions: { deviceScaleFactor: 3 } });
  await page.waitForFunction(() => document.getElementById('ov').width > 0);
  const g = await layout(page);
  assert.deepEqual(g.ovPx, { w: Math.round(g.ov.w * 2), h: Math.round(g.ov.h * 2) });
  await page.context().close();
});

test('refused and unreadable files keep the previous video, its cues and its buttons', async () => {
  const page = await env.open();
  const good = makeVideo({ w: 640, h: 360, dur: 3 });
  await loadVideo(page, good);
  await seedWork(page, { cues: [{ s: 0.5, e: 1.5, t: 'Hallo' }], edited: true });
  const before = await controls(page);
  // How often the file was tried: a failure may be the engine's and is tried again,
  // a file without a picture answers the same every time.
  await page.evaluate(() => {
    const create = URL.createObjectURL;
    const seen = document.body.dataset;
    URL.createObjectURL = (blob) => { seen.tries = String(Number(seen.tries) + 1); return create.call(URL, blob); };
  });
  /** @type {{file: string, message: string, tries?: number}[]} */
  const cases = [
    { file: makeFile('notizen.txt', 'kein Video'), message: 'Bitte eine Videodatei wählen.', tries: 0 },
    { file: makeFile('kaputt.mp4', Buffer.from('no video in here '.repeat(64))), message: CANT_OPEN, tries: 3 },
    { file: makeAudioOnly('nur-ton.mp4'), message: CANT_OPEN, tries: 1 },
    { file: makeVideo({ w: 640, h: 360, dur: 2, vcodec: 'libx265', ext: 'mov' }), message: CANT_OPEN },
  ];
  for (const { file, message, tries } of cases) {
    await page.evaluate(() => {
      document.getElementById('msg').textContent = '';
      document.body.dataset.tries = '0';
    });
    await chooseVideo(page, file);
    await page.waitForFunction((m) => document.getElementById('msg').textContent === m, message);
    if (tries !== undefined) {
      assert.equal(Number(await page.evaluate(() => document.body.dataset.tries)), tries, `${path.basename(file)}: tries`);
    }
    assert.equal((await status(page)).err, true, `${path.basename(file)} is an error`);
    assert.deepEqual(await controls(page), before, `${path.basename(file)} leaves the page as it was`);
    const kept = { file: await withS(page, (S) => S.file?.name), ...await withWork(page, (W) => ({ cues: W.cues.length, edited: W.edited })) };
    assert.deepEqual(kept, { file: path.basename(good), cues: 1, edited: true });
  }
  // the previous video still plays
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('vid').currentTime > 0.3);
  await page.context().close();
});

test('a video whose metadata does not come, or comes as a failure, is tried again and loads', async () => {
  const page = await env.open();
  // As WebKitGTK sometimes does with a large file: the first try hears nothing at all,
  // the second hears only a failure.
  await page.evaluate(() => {
    const add = EventTarget.prototype.addEventListener;
    let waits = 0;
    EventTarget.prototype.addEventListener = function (type, fn, o) {
      if (this instanceof HTMLVideoElement && type === 'loadedmetadata' && ++waits <= 2) {
        if (waits === 2) setTimeout(() => /** @type {EventListener} */ (fn).call(this, new Event('error')), 0);
        return;
      }
      return add.call(this, type, fn, o);
    };
  });
  const file = makeVideo({ w: 640, h: 360, dur: 3 });
  await chooseVideo(page, file);
  await page.waitForFunction((name) => document.getElementById('vinfo').textContent.startsWith(name + ' · '), path.basename(file), { timeout: 30000 });
  assert.equal((await status(page)).text, '');
  assert.equal(await withS(page, (S) => S.file.name), path.basename(file));
  await page.context().close();
});

test('no new video while an export or a recognition run is under way', async () => {
  const page = await env.open();
  const first = makeVideo({ w: 640, h: 360, dur: 3 });
  await loadVideo(page, first);
  for (const flag of ['busy', 'running']) {
    await withS(page, (S, f) => { S[f] = true; }, flag);
    await chooseVideo(page, makeVideo({ w: 400, h: 400, dur: 3 }));
    await page.waitForFunction(() => document.getElementById('msg').textContent === 'Bitte warten, bis die Erkennung fertig ist.');
    assert.equal((await status(page)).err, true);
    assert.equal(await withS(page, (S) => S.file.name), path.basename(first), `refused while ${flag}`);
    await withS(page, (S, f) => { S[f] = false; }, flag);
    await page.evaluate(() => { document.getElementById('msg').textContent = ''; });
  }
  await page.context().close();
});

test('loading a second video while the first plays: paused, play text, old cues gone', async () => {
  const page = await env.open();
  await loadVideo(page, makeVideo({ w: 640, h: 360, dur: 3 }));
  await seedWork(page, { cues: [{ s: 0.5, e: 1.5, t: 'Alt' }], edited: true, heard: [], words: [] });
  await page.click('#play');
  assert.equal((await controls(page)).play, PAUSE);
  const second = makeVideo({ w: 360, h: 640, dur: 3 });
  await loadVideo(page, second);
  const c = await controls(page);
  assert.equal(c.play, PLAY);
  assert.equal(await page.evaluate(() => document.getElementById('vid').paused), true);
  assert.deepEqual(await withWork(page, (W) => ({ cues: W.cues.length, heard: W.heard, words: W.words, edited: W.edited })),
    { cues: 0, heard: null, words: null, edited: false });
  assert.equal(await withS(page, (S) => S.file.name), path.basename(second));
  await drawn(page);
  assert.equal(await page.locator('#cues .cue').count(), 0);
  await page.context().close();
});

test('a clip shorter than 0.2 s is first shown at half its duration', async () => {
  const page = await env.open();
  const file = makeVideo({ w: 320, h: 180, dur: 0.1, fps: 30, name: 'kurz.mp4' });
  await loadVideo(page, file);
  const { t, d } = await page.evaluate(() => ({ t: document.getElementById('vid').currentTime, d: document.getElementById('vid').duration }));
  near(assert, t, d / 2, 0.001, 'first seek');
  await page.context().close();
});

test('dragging the frame with the pointer: move, snap, edges, resize; saved on release', async () => {
  const page = await env.open();
  await loadVideo(page, makeVideo({ w: 640, h: 360, dur: 3 }));
  await stageSettled(page);
  const drag = async (fromX, fromY, toX, toY) => {
    await page.mouse.move(fromX, fromY);
    await page.mouse.down();
    await page.mouse.move((fromX + toX) / 2, (fromY + toY) / 2);
    await page.mouse.move(toX, toY);
    await page.mouse.up();
  };
  const { ov } = await layout(page);
  const storedBox = () => page.evaluate(() => JSON.parse(localStorage.getItem('vexlo-subtitle-style')).box);

  // Make the area smaller first with the knob: resize keeps the top-left corner.
  let st = await style(page);
  const knob = await page.locator('#knob').boundingBox();
  const kx = knob.x + knob.width / 2;
  const ky = knob.y + knob.height / 2;
  await drag(kx, ky, kx - 0.44 * ov.w, ky);
  let now = await style(page);
  near(assert, now.box.w, st.box.w - 0.44, 0.003, 'resize width');
  near(assert, now.box.x, st.box.x, 1e-9, 'resize keeps x');
  assert.equal(now.place, '', 'a hand change clears the preset');
  assert.equal(await page.locator('#place button.on').count(), 0, 'no preset marked');
  near(assert, (await storedBox()).w, now.box.w, 1e-9, 'saved on release');

  // Move right, far past the edge: stops at x = 1 - w.
  const area = async () => page.locator('#area').boundingBox();
  let a = await area();
  await drag(a.x + 20, a.y + 10, a.x + 20 + ov.w, a.y + 10);
  now = await style(page);
  near(assert, now.box.x, 1 - now.box.w, 1e-9, 'right edge');
  // Move up past the top: stops at y = 0.
  a = await area();
  await drag(a.x + 20, a.y + 10, a.x + 20, a.y + 10 - ov.h);
  now = await style(page);
  assert.equal(now.box.y, 0, 'top edge');

  // Bring the centre within 0.012 of the middle: snaps exactly to it.
  st = now;
  a = await area();
  const toCentre = (0.5 - st.box.w / 2 - st.box.x + 0.008) * ov.w;
  await drag(a.x + 20, a.y + 10, a.x + 20 + toCentre, a.y + 10 + 0.2 * ov.h);
  now = await style(page);
  assert.equal(now.box.x + now.box.w / 2, 0.5, 'centre snap');
  near(assert, now.box.y, 0.2, 0.003, 'vertical move without snap');

  // Resize far beyond the minimum and far beyond the corner.
  const k = async () => { const b = await page.locator('#knob').boundingBox(); return [b.x + b.width / 2, b.y + b.height / 2]; };
  let [x, y] = await k();
  await drag(x, y, x - ov.w, y - ov.h);
  now = await style(page);
  assert.deepEqual([now.box.w, now.box.h], [0.12, 0.05], 'minimum size');
  [x, y] = await k();
  await drag(x, y, x + 2 * ov.w, y + 2 * ov.h);
  now = await style(page);
  near(assert, now.box.x + now.box.w, 1, 1e-9, 'right edge limits the width');
  near(assert, now.box.y + now.box.h, 1, 1e-9, 'bottom edge limits the height');

  // A press without movement saves too, and a click on the frame never reaches the video.
  await page.evaluate(() => localStorage.removeItem('vexlo-subtitle-style'));
  a = await area();
  await page.mouse.click(a.x + a.width / 2, a.y + a.height / 2);
  assert.deepEqual(await storedBox(), now.box);
  assert.equal(await page.evaluate(() => document.getElementById('vid').paused), true, 'frame click does not play');

  // A drag during an export does not start.
  await withS(page, (S) => { S.busy = true; });
  a = await area();
  await drag(a.x + 5, a.y + 5, a.x - 100, a.y + 40);
  assert.deepEqual((await style(page)).box, now.box, 'no drag while busy');
  await withS(page, (S) => { S.busy = false; });

  // Without the frame shown there is nothing to drag.
  await page.click('#showArea');
  assert.equal(await page.evaluate(() => document.getElementById('stage').classList.contains('noarea')), true);
  assert.equal(await page.locator('#area').isVisible(), false);
  await page.context().close();
});

test('play button, picture click and space bar', async () => {
  const page = await env.open();
  // long enough to keep playing however slowly the machine runs the steps
  await loadVideo(page, makeVideo({ w: 640, h: 360, dur: 30, fps: 10 }));
  const paused = () => page.evaluate(() => document.getElementById('vid').paused);
  const playText = () => page.evaluate(() => document.getElementById('play').textContent);

  await page.locator('body').press('Space');
  assert.deepEqual([await paused(), await playText()], [false, PAUSE], 'space on the page plays');
  await page.locator('body').press('Space');
  assert.deepEqual([await paused(), await playText()], [true, PLAY], 'space pauses');

  const ov = (await layout(page)).ov;
  await page.mouse.click(ov.x + ov.w / 2, ov.y + 20);
  assert.equal(await paused(), false, 'a click on the picture plays');
  await page.mouse.click(ov.x + ov.w / 2, ov.y + 20);
  assert.equal(await paused(), true, 'and pauses');

  // On a focused button the platform's own activation applies: one toggle, not two.
  await page.focus('#play');
  await page.keyboard.press('Space');
  assert.equal(await paused(), false, 'space on the focused play button toggles once');
  await page.keyboard.press('Space');
  assert.equal(await paused(), true);

  // Typing in a text field types a blank and leaves playback alone.
  await seedCues(page, [{ s: 1.5, e: 1.9, t: 'Hallo' }]);
  await page.click('#cues input');
  await page.keyboard.press('End');
  await page.keyboard.press('Space');
  assert.equal(await page.inputValue('#cues input'), 'Hallo ');
  assert.equal(await paused(), true, 'typing does not play');

  // Nothing while an export runs.
  await page.locator('#play').blur();
  await withS(page, (S) => { S.busy = true; });
  await page.locator('body').press('Space');
  assert.equal(await paused(), true, 'space does nothing while busy');
  await withS(page, (S) => { S.busy = false; });

  // The end of the video resets the button.
  await seek(page, await page.evaluate(() => document.getElementById('vid').duration - 0.3));
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('vid').ended, null, { timeout: 10000 });
  assert.equal(await playText(), PLAY);
  await page.context().close();
});

test('preview zoom: steps, limits, reset, storage', async () => {
  const widthAt = async (page) => {
    await stageSettled(page);
    return page.evaluate(() => document.getElementById('stage').getBoundingClientRect().width);
  };
  const page = await env.open({ viewport: { width: 1440, height: 900 } });
  const zoomText = () => page.evaluate(() => document.getElementById('zVal').textContent);
  const stored = () => page.evaluate(() => localStorage.getItem('vexlo-subtitle-zoom'));
  assert.equal(await zoomText(), '100 %');
  const base = await widthAt(page);
  near(assert, base, Math.min(0.44 * 900, 620) * 16 / 9, 1, 'width at 100 %');

  for (let i = 0; i < 5; i++) await page.click('#zOut');
  assert.deepEqual([await zoomText(), await stored()], ['50 %', '50']);
  near(assert, await widthAt(page), base / 2, 1, 'width at 50 %');
  await page.click('#zOut');
  assert.equal(await zoomText(), '50 %', '− at 50 % changes nothing');
  await page.click('#zVal');
  assert.deepEqual([await zoomText(), await stored()], ['100 %', '100']);
  for (let i = 0; i < 5; i++) await page.click('#zIn');
  assert.deepEqual([await zoomText(), await stored()], ['150 %', '150']);
  const col = await page.evaluate(() => document.getElementById('stage').parentElement.clientWidth);
  near(assert, await widthAt(page), Math.min(col, Math.min(0.66 * 900, 930) * 16 / 9), 1, 'width at 150 %');
  for (let i = 0; i < 6; i++) await page.click('#zIn');
  assert.equal(await zoomText(), '200 %', '+ stops at 200 %');

  await page.reload();
  assert.equal(await zoomText(), '200 %', 'kept across a reload');
  await page.context().close();

  const cases = [['0', '100 %'], ['abc', '100 %'], ['120', '120 %'], ['123.4', '123.4 %']];
  for (const [value, shown] of cases) {
    const p = await env.open({ storage: { 'vexlo-subtitle-zoom': value } });
    assert.equal(await p.evaluate(() => document.getElementById('zVal').textContent), shown, `stored ${value}`);
    if (value === '123.4') {
      await p.click('#zIn');
      assert.equal(await p.evaluate(() => document.getElementById('zVal').textContent), '130 %', 'first change rounds');
    }
    await p.context().close();
  }
});

test('screenshot of the page with a portrait video loaded', async () => {
  const page = await env.open();
  await loadVideo(page, makeVideo({ w: 360, h: 640, dur: 3 }));
  await stageSettled(page);
  const dir = path.join(ROOT, 'tests/artifacts');
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, 'stage-portrait.png') });
  await page.context().close();
});
