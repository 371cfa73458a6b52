// Page helpers shared by the preview, picker and cue list browser tests.
import path from 'node:path';
import { sharedBrowser as fileBrowser, inPage } from './harness.js';

/**
 * The harness's per-file server and browser; pages stay open until the browser closes.
 * @returns {{open: (opts?: object) => Promise<import('playwright-core').Page>}}
 */
export function sharedBrowser() {
  const env = fileBrowser();
  return { open: (opts) => env.open(null, opts) };
}

/** Hands a file to the video drop zone's chooser. */
export function chooseVideo(page, file) {
  return page.setInputFiles('#drop input[type=file]', file);
}

/** Chooses a video and waits until the stage shows it and its first seek has landed. */
export async function loadVideo(page, file) {
  await chooseVideo(page, file);
  await page.waitForFunction((name) => document.getElementById('vinfo').textContent.startsWith(name + ' · '), path.basename(file));
  await page.waitForFunction(() => {
    const v = document.getElementById('vid');
    return v.readyState >= 2 && !v.seeking;
  });
}

/** Reads (or changes, when fn writes) the page state `S` inside the page. */
export function withS(page, fn, arg) {
  return page.evaluate(async ([src, a]) => {
    const { S } = await import('/vexlo-subtitle/state.js');
    // eslint-disable-next-line no-new-func
    return new Function('S', 'arg', `return (${src})(S, arg)`)(S, a);
  }, [fn.toString(), arg]);
}

/** The style record `ST` as the page holds it. */
export function style(page) {
  return inPage(page, '/vexlo-subtitle/look/style.js', (mod) => JSON.parse(JSON.stringify(mod.ST)));
}

/** Reads the work (heard, words, cues, edited) as the page holds it now, through fn. */
export function withWork(page, fn, arg) {
  return page.evaluate(async ([src, a]) => {
    const { getState } = await import('/vexlo-subtitle/work.js');
    // eslint-disable-next-line no-new-func
    return new Function('W', 'arg', `return (${src})(W, arg)`)(getState(), a);
  }, [fn.toString(), arg]);
}

/** Waits until the page has drawn its next frame: the list and the preview follow the work per frame. */
export function drawn(page) {
  return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
}

/**
 * Starts the work afresh with the given fields, as a loaded video with that work would
 * (no undo step), and waits until the list and the preview show it.
 * @param {{heard?: object[]|null, words?: object[]|null, cues?: object[], speakers?: object[], edited?: boolean}} work
 */
export async function seedWork(page, work) {
  await page.evaluate(async (w) => (await import('/vexlo-subtitle/work.js')).reset(w), work);
  await drawn(page);
}

/** Puts cues into the work and waits until the list and the preview show them. */
export function seedCues(page, cues) {
  return seedWork(page, { cues });
}

/** The status line's text and kind. */
export function status(page) {
  return page.evaluate(() => {
    const m = document.getElementById('msg');
    return { text: m.textContent, err: m.classList.contains('err'), ok: m.classList.contains('ok') };
  });
}

/** Seeks the preview video and waits until the seek has landed. */
export function seek(page, t) {
  return page.evaluate((to) => new Promise((resolve) => {
    const v = document.getElementById('vid');
    v.addEventListener('seeked', () => resolve(), { once: true });
    v.currentTime = to;
  }), t);
}

/** Near-equality for measured pixels and fractions. */
export function near(assert, got, want, tol, msg) {
  assert.ok(Math.abs(got - want) <= tol, `${msg}: ${got} is not within ${tol} of ${want}`);
}

/** Waits until the stage has stopped easing its size (unchanged over several frames). */
export function stageSettled(page) {
  return page.evaluate(() => new Promise((resolve) => {
    let last = '';
    let same = 0;
    const tick = () => {
      const r = document.getElementById('stage').getBoundingClientRect();
      const now = `${r.width}x${r.height}`;
      same = now === last ? same + 1 : 0;
      last = now;
      if (same >= 6) resolve(); else requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }));
}

/**
 * A WebVTT text loaded by Chromium as a track of a video of the page's own: each cue's times,
 * text and the name of its first voice span (null without one).
 * @returns {Promise<{s:number, e:number, text:string, voice:string|null}[]>}
 */
export function vttTrack(page, text) {
  return page.evaluate(async (vtt) => {
    const v = document.createElement('video');
    v.src = /** @type {HTMLVideoElement} */ (document.getElementById('vid')).src;
    const el = document.createElement('track');
    el.kind = 'subtitles';
    el.src = URL.createObjectURL(new Blob([vtt], { type: 'text/vtt' }));
    v.append(el);
    document.body.append(v);
    el.track.mode = 'hidden';
    await new Promise((resolve, reject) => {
      el.addEventListener('load', resolve);
      el.addEventListener('error', () => reject(new Error('the track did not load')));
    });
    const cues = [...el.track.cues].map((c) => {
      const cue = /** @type {VTTCue} */ (c);
      return { s: cue.startTime, e: cue.endTime, text: cue.text, voice: cue.getCueAsHTML().querySelector('span[title]')?.getAttribute('title') ?? null };
    });
    v.remove();
    return cues;
  }, text);
}
