// The ways the spoken word shows ("Aktives Wort"), chosen with their buttons, in the preview
// and in the page's own export, in Chromium: at a time inside a word, in the pause after it
// and on the frames either side of a word's start, the preview's overlay and the exported
// frame show what the painter draws for the word spoken then, and not what it draws for the
// word before or after.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { sharedBrowser } from './harness.js';
import { loadVideo, seedWork, seek, status } from './lookKit.js';
import { makeVideo } from '../fixtures/media.js';

const env = sharedBrowser();
const OUT = mkdtempSync(path.join(os.tmpdir(), 'vexlo-wordmodes-'));
const W = 1280;
const H = 720;
const FPS = 30;
// "Zwei" starts at 1.69 s: frame 50 (1.667 s) still shows "Eins", frame 51 (1.7 s) is its first.
const WORDS = [{ w: 'Eins', s: 1.0, e: 1.5 }, { w: 'Zwei', s: 1.69, e: 2.2 }, { w: 'Drei', s: 2.5, e: 2.9 }];
const CUE = { s: 0.5, e: 3.5, t: 'Eins Zwei Drei' };
/** [frame, the word spoken then]: before the first word, in the pause after it, the first frame of the second, inside it, in the pause after it. */
const FRAMES = [[20, -1], [50, 0], [51, 1], [60, 1], [72, 1]];

/** The part of a frame the subtitle area covers, a little wider: the pixels compared. */
const REGION = { x: 0.04, y: 0.68, w: 0.92, h: 0.3 };

/** A region of a w × h RGB picture as its own RGB bytes. */
function crop(rgb, w, h) {
  const x0 = Math.round(REGION.x * w), y0 = Math.round(REGION.y * h);
  const cw = Math.round(REGION.w * w), ch = Math.round(REGION.h * h);
  const out = new Uint8Array(cw * ch * 3);
  for (let y = 0; y < ch; y++) out.set(rgb.subarray(((y0 + y) * w + x0) * 3, ((y0 + y) * w + x0 + cw) * 3), y * cw * 3);
  return out;
}

/** Mean absolute difference per channel value of two pictures of one size. */
function meanDiff(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += Math.abs(a[i] - b[i]);
  return sum / a.length;
}

/**
 * The painter's picture of the cue over black at w × h for each word spoken (-1 to 2), as RGB
 * of the region, drawn in the page with the page's style.
 */
async function references(page, w, h) {
  const pics = await page.evaluate(async ([cw, ch, text]) => {
    const { drawSubs } = await import('/vexlo-subtitle/look/draw.js');
    const { ST } = await import('/vexlo-subtitle/look/style.js');
    const c = document.createElement('canvas');
    c.width = cw;
    c.height = ch;
    const ctx = c.getContext('2d', { willReadFrequently: true });
    return [-1, 0, 1, 2].map((k) => {
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, cw, ch);
      drawSubs(ctx, cw, ch, text, ST, k);
      const px = ctx.getImageData(0, 0, cw, ch).data;
      let bin = '';
      for (let i = 0; i < px.length; i += 4) bin += String.fromCharCode(px[i], px[i + 1], px[i + 2]);
      return btoa(bin);
    });
  }, [w, h, CUE.t]);
  return new Map(pics.map((b64, i) => [i - 1, crop(Buffer.from(b64, 'base64'), w, h)]));
}

/** The preview's overlay over black, as RGB of the region, and its size. */
async function overlay(page) {
  const got = await page.evaluate(() => {
    const ov = /** @type {HTMLCanvasElement} */ (document.getElementById('ov'));
    const px = ov.getContext('2d').getImageData(0, 0, ov.width, ov.height).data;
    let bin = '';
    for (let i = 0; i < px.length; i += 4) {
      const a = px[i + 3] / 255; // the overlay's pixels are not premultiplied: over black, each channel times its alpha
      bin += String.fromCharCode(Math.round(px[i] * a), Math.round(px[i + 1] * a), Math.round(px[i + 2] * a));
    }
    return { w: ov.width, h: ov.height, rgb: btoa(bin) };
  });
  return { w: got.w, h: got.h, rgb: crop(Buffer.from(got.rgb, 'base64'), got.w, got.h) };
}

/** Frame n of a file as RGB. */
function frameRGB(file, n) {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `select=eq(n\\,${n})`, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { maxBuffer: 64 << 20, timeout: 120_000 });
}

/**
 * Which of the painter's pictures a picture is: the expected word's must be the nearest by far
 * among those that differ from it (in "Aus" they are all one picture).
 */
function assertShows(got, refs, spoken, within, what) {
  const want = refs.get(spoken);
  const d = meanDiff(got, want);
  assert.ok(d <= within, `${what}: ${d.toFixed(2)} from the painter's picture for word ${spoken}`);
  for (const [k, other] of refs) {
    if (k === spoken || meanDiff(other, want) < 0.05) continue;
    const o = meanDiff(got, other);
    assert.ok(d * 3 < o, `${what}: ${d.toFixed(2)} from word ${spoken}'s picture, but ${o.toFixed(2)} from word ${k}'s`);
  }
}

/** Exports with the page's own export and saves the file. */
async function exported(page, name) {
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 600_000 }), page.click('#exp')]);
  const file = path.join(OUT, `${name}.mp4`);
  await dl.saveAs(file);
  await page.waitForFunction(() => !document.getElementById('exp').disabled, null, { timeout: 600_000 });
  assert.deepEqual(await status(page), { text: 'Fertig. Das Video mit Untertiteln ist gespeichert.', err: false, ok: true });
  return file;
}

test('each way of showing the spoken word: the preview and the exported frames show the painter\'s picture for the word spoken then', { timeout: 900_000 }, async (t) => {
  const page = await env.open(t);
  page.setDefaultTimeout(90_000);
  await loadVideo(page, makeVideo({ w: W, h: H, dur: 4, fps: FPS, color: '#000000' }));
  await seedWork(page, { heard: WORDS, words: WORDS, cues: [CUE] });
  await page.waitForFunction(() => !document.getElementById('exp').disabled);
  await page.click('#bg button[data-v="outline"]');
  for (const mode of ['off', 'color', 'box', 'grow', 'word']) {
    await page.click(`#hl button[data-v="${mode}"]`);
    const { w, h } = await overlay(page);
    const previewRefs = await references(page, w, h);
    for (const [n, spoken] of FRAMES) {
      // The preview between the frame's start and the next one's, as the player stands there.
      await seek(page, (n + 0.5) / FPS);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
      assertShows((await overlay(page)).rgb, previewRefs, mode === 'off' ? -1 : spoken, 0.5, `${mode}, preview at frame ${n}`);
    }
    const file = await exported(page, mode);
    const frameRefs = await references(page, W, H);
    for (const [n, spoken] of FRAMES) {
      // H.264 at 40 Mbit/s keeps the letters' edges close, not exact.
      assertShows(crop(frameRGB(file, n), W, H), frameRefs, mode === 'off' ? -1 : spoken, 1, `${mode}, exported frame ${n}`);
    }
  }
});
