// What the page does per frame, in Chromium: the preview repaints every frame while the
// video plays and not at all while it stands still; playing, seeking and the work wake it;
// a sparkle canvas out of sight draws nothing and goes on when it is back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { makeVideo } from '../fixtures/media.js';
import { sharedBrowser, loadVideo, seedCues, seek } from './lookKit.js';

const env = sharedBrowser();

/** Counts the page's preview repaints and the sparkle canvases' drawn sparks, from before its scripts run. */
const COUNT = `window.__count = { paints: 0, sparks: new Map() };
addEventListener('DOMContentLoaded', () => {
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  CanvasRenderingContext2D.prototype.clearRect = function (...a) {
    if (this.canvas.id === 'ov') window.__count.paints++;
    return clear.apply(this, a);
  };
  const draw = CanvasRenderingContext2D.prototype.fill;
  CanvasRenderingContext2D.prototype.fill = function (...a) {
    const id = this.canvas.parentElement?.querySelector('.mbtn')?.id;
    if (id) window.__count.sparks.set(id, (window.__count.sparks.get(id) || 0) + 1);
    return draw.apply(this, a);
  };
});`;

/** Paints and sparks counted over the next n animation frames. */
const overFrames = (page, n) => page.evaluate((k) => new Promise((resolve) => {
  const c = window.__count;
  const start = { paints: c.paints, go: c.sparks.get('go') || 0 };
  const f = () => {
    if (--k > 0) { requestAnimationFrame(f); return; }
    resolve({ paints: c.paints - start.paints, go: (c.sparks.get('go') || 0) - start.go });
  };
  requestAnimationFrame(f);
}), n);

test('the preview paints while the video plays and sleeps while it stands still; seeks and edits wake it', async () => {
  const page = await env.open();
  await page.addInitScript(COUNT);
  await page.reload();
  await loadVideo(page, makeVideo({ w: 320, h: 180, dur: 30, fps: 10 }));
  await seedCues(page, [{ s: 0, e: 29, t: 'Hallo' }]);
  // What the load asks for is done: the frame rate, once measured, has the rules checked
  // again and the list repainted, and a new look does so once it has settled.
  for (const end = Date.now() + 60000; !(await page.evaluate(async () => (await import('/vexlo-subtitle/facts.js')).videoFacts().fps));) {
    assert.ok(Date.now() < end, 'the frame rate measured');
    await new Promise((r) => setTimeout(r, 100));
  }
  for (let tries = 0; tries < 10 && (await overFrames(page, 5)).paints > 0; tries++);

  assert.equal((await overFrames(page, 20)).paints, 0, 'paused: no repaint');

  await page.evaluate(() => document.getElementById('play').click());
  const playing = await overFrames(page, 20);
  assert.ok(playing.paints >= 15, `playing: a repaint per frame (${playing.paints} in 20 frames)`);
  await page.waitForFunction(() => /^0:0[1-9] \/ 0:30$/.test(document.getElementById('time').textContent), null, { timeout: 20000 });

  await page.evaluate(() => document.getElementById('play').click());
  // The pause's own events (a last timeupdate, the pause) may come a few frames late on a
  // busy machine; each may paint once. A loop still running never goes quiet.
  for (let tries = 0; tries < 10 && (await overFrames(page, 5)).paints > 0; tries++);
  assert.equal((await overFrames(page, 20)).paints, 0, 'paused again: no repaint');

  await seek(page, 12.4);
  await page.waitForFunction(() => document.getElementById('time').textContent === '0:12 / 0:30');
  const paints = () => page.evaluate(() => window.__count.paints);
  const before = await paints();
  await page.fill('#cues .tx', 'Hallo Welt');
  await overFrames(page, 3);
  assert.ok(await paints() > before, 'an edit repaints the paused preview');
  await page.context().close();
});

test('a sparkle canvas out of sight draws nothing, and sparkles again when it is back', async () => {
  const page = await env.open({ viewport: { width: 1440, height: 600 } });
  await page.addInitScript(COUNT);
  await page.reload();
  const showGo = (at) => page.evaluate((block) => document.getElementById('go').scrollIntoView({ block }), at);
  await showGo('center');
  await page.waitForFunction(() => (window.__count.sparks.get('go') || 0) > 0, null, { timeout: 20000 });

  // The create button lies below the first 600 pixels of the page.
  await page.evaluate(() => scrollTo(0, 0));
  assert.ok(await page.evaluate(() => document.getElementById('go').getBoundingClientRect().top > innerHeight + 40));
  await overFrames(page, 3); // the observer reports a frame later
  assert.equal((await overFrames(page, 30)).go, 0, 'out of sight: no sparks drawn');

  await showGo('center');
  await page.waitForFunction(() => (window.__count.sparks.get('go') || 0) > 0 && document.getElementById('go').getBoundingClientRect().top > 0);
  const back = await overFrames(page, 30);
  assert.ok(back.go > 0, 'back in sight: the sparks are drawn again');
  await page.context().close();
});
