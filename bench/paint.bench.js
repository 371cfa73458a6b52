// Subtitle painting and cutting speed in Chromium, on the real tool page:
//  1. drawSubs on a 3840×2160 canvas with a text that never fits (all 40 fitting tries);
//  2. paint() on every animation frame while a 1920×1080 video plays, with an overlay of
//     1920×1080 pixels;
//  3. the cut of 10,000 words with the real fit test (cutWords);
//  4. the subtitle rules on those cues: the whole list checked afresh, checked again after one
//     text was typed (only that cue is measured again), and every fix the rules can make;
//  5. the subtitle files of those cues on a 1920×1080 video (SRT, WebVTT, ASS with the spoken
//     word lit, Final Cut Pro titles), beside ffmpeg turning the same SRT file into WebVTT and ASS;
//  6. a two-line cue painted in each way of showing the spoken word ("Aus", "Farbe", "Kasten",
//     "Größer", "Wort für Wort") at 1920×1080 and 3840×2160, the word moving on each frame: the
//     time per frame (clearing, painting and the canvas's own drawing, which a one-pixel read
//     makes happen at once), each against "Farbe", beside libass (ffmpeg's ass filter) burning
//     the ASS file of the same cue and mode into frames of that size.
// Prints medians and spreads. Needs the build (build/vexlo-pageserver).
//   node bench/paint.bench.js
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, openTool } from '../tests/e2e/harness.js';
import { makeVideo } from '../tests/fixtures/media.js';

const quantiles = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { n: s.length, median: q(0.5), p90: q(0.9), p95: q(0.95), max: s.at(-1) };
};
const ms = (x) => `${x.toFixed(3)} ms`;
const line = (name, r) => console.log(`${name.padEnd(52)} median ${ms(r.median)}  p90 ${ms(r.p90)}  max ${ms(r.max)}  (n=${r.n})`);

const server = await startServer();
const browser = await launchBrowser();
try {
  // A window wide enough that the stage is about 960 × 540 CSS pixels; at pixel ratio 2 the
  // overlay then holds 1920 × 1080 pixels, like a full-HD export frame.
  const page = await openTool(browser, server.origin, {
    viewport: { width: 1400, height: 1300 },
    contextOptions: { deviceScaleFactor: 2 },
  });
  await page.addStyleTag({ content: '.win{width:1354px!important;max-width:none!important}' });

  const never = await page.evaluate(async () => {
    const { drawSubs } = await import('/vexlo-subtitle/look/draw.js');
    const { defaultStyle } = await import('/vexlo-subtitle/look/style.js');
    const canvas = document.createElement('canvas');
    canvas.width = 3840;
    canvas.height = 2160;
    const ctx = canvas.getContext('2d');
    // Three paragraphs never fit two lines, so every call runs all 40 tries at this size.
    const text = 'Das hier ist die erste Zeile eines langen Untertitels\nund das die zweite Zeile mit noch mehr Worten\nund eine dritte, die nie passt';
    const st = defaultStyle();
    const times = [];
    for (let i = 0; i < 220; i++) {
      ctx.clearRect(0, 0, 3840, 2160);
      const t0 = performance.now();
      drawSubs(ctx, 3840, 2160, text, st);
      times.push(performance.now() - t0);
    }
    return times.slice(20);
  });
  line('drawSubs 3840×2160, never fits (40 tries)', quantiles(never));

  await page.setInputFiles('#drop input[type=file]', makeVideo({ w: 1920, h: 1080, dur: 8, fps: 30 }));
  await page.waitForFunction(() => document.getElementById('vid').videoWidth === 1920, null, { timeout: 60000 });
  await page.waitForTimeout(500);
  const playing = await page.evaluate(async () => {
    const { reset } = await import('/vexlo-subtitle/work.js');
    const { paint } = await import('/vexlo-subtitle/look/paint.js');
    reset({ cues: [{ s: 0, e: 60, t: 'Eine bis zwei Zeilen, wie im Fernsehen, mit einem Satz, der umbricht' }] });
    const vid = document.getElementById('vid');
    vid.muted = true;
    await vid.play();
    const times = [];
    await new Promise((done) => {
      const frame = () => {
        const t0 = performance.now();
        paint();
        times.push(performance.now() - t0);
        if (times.length < 300 && !vid.ended) requestAnimationFrame(frame);
        else done();
      };
      requestAnimationFrame(frame);
    });
    vid.pause();
    const ov = document.getElementById('ov');
    return { times, size: `${ov.width}×${ov.height}` };
  });
  line(`paint per animation frame while playing (${playing.size})`, quantiles(playing.times));

  const cut = await page.evaluate(async () => {
    const { cutWords } = await import('/vexlo-subtitle/edit/recut.js');
    const vocab = ['und', 'dann', 'haben', 'wir', 'das', 'Video', 'geschnitten', 'Untertitel', 'schön.', 'wirklich?',
      'ein', 'bisschen', 'länger', 'als', 'gedacht', 'Fernsehen', 'Interview', 'heute', 'morgen', 'zusammen'];
    let seed = 11;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
    let t = 0;
    const words = Array.from({ length: 10000 }, () => {
      const s = t + (rnd() < 0.05 ? 0.9 : 0.08);
      const e = s + 0.15 + rnd() * 0.3;
      t = e;
      return { w: vocab[Math.floor(rnd() * vocab.length)], s, e };
    });
    const times = [];
    let cues = 0;
    for (let i = 0; i < 7; i++) {
      const t0 = performance.now();
      cues = cutWords(words).length;
      times.push(performance.now() - t0);
    }
    /** @type {any} */ (window).benchWords = words;
    return { times: times.slice(2), cues };
  });
  line(`cutWords on 10,000 words, real fit test (${cut.cues} cues)`, quantiles(cut.times));

  const rules = await page.evaluate(async () => {
    const { cutWords } = await import('/vexlo-subtitle/edit/recut.js');
    const { faultsOf, currentRules } = await import('/vexlo-subtitle/edit/ruleFlags.js');
    const { fixCues } = await import('/vexlo-subtitle/engine/ruleFix.js');
    const words = /** @type {any} */ (window).benchWords;
    const cues = cutWords(words);
    const timed = (/** @type {() => unknown} */ fn) => {
      const t0 = performance.now();
      fn();
      return performance.now() - t0;
    };
    const fresh = [];
    const typed = [];
    const fixed = [];
    let flagged = 0;
    let left = 0;
    for (let i = 0; i < 7; i++) {
      // New cue objects: nothing is known of them yet, as after a recognition.
      const list = cues.map((c) => ({ ...c }));
      fresh.push(timed(() => { flagged = faultsOf(list).filter((f) => f.length).length; }));
      const edited = list.map((c, k) => (k === 500 ? { ...c, t: c.t + ' x' } : c));
      typed.push(timed(() => faultsOf(edited)));
      fixed.push(timed(() => { left = fixCues(list, currentRules(), { words, end: NaN }).left; }));
    }
    return { fresh: fresh.slice(2), typed: typed.slice(2), fixed: fixed.slice(2), cues: cues.length, flagged, left };
  });
  line(`rules: check of ${rules.cues} cues afresh (${rules.flagged} flagged)`, quantiles(rules.fresh));
  line('rules: check again after one text typed', quantiles(rules.typed));
  line(`rules: every fix ("Alle Hinweise beheben", ${rules.left} left)`, quantiles(rules.fixed));

  const files = await page.evaluate(async () => {
    const { cutWords } = await import('/vexlo-subtitle/edit/recut.js');
    const { ST } = await import('/vexlo-subtitle/look/style.js');
    const { titleLayout } = await import('/vexlo-subtitle/look/titleLayout.js');
    const { srtFile } = await import('/vexlo-subtitle/engine/srt.js');
    const { vttFile } = await import('/vexlo-subtitle/engine/vtt.js');
    const { assFile } = await import('/vexlo-subtitle/engine/ass.js');
    const { fcpxmlFile } = await import('/vexlo-subtitle/engine/fcpxml.js');
    const words = /** @type {any} */ (window).benchWords;
    const cues = cutWords(words);
    const ctx = /** @type {CanvasRenderingContext2D} */ (document.createElement('canvas').getContext('2d'));
    const style = { ...ST, hl: 'color' };
    const writers = {
      srt: () => srtFile(cues, 2),
      vtt: () => vttFile(cues, 2),
      ass: () => assFile({ cues, words, style, ...titleLayout(style, 1920, 1080, ctx, '') }),
      fcpxml: () => fcpxmlFile({ cues, name: 'Bench', duration: cues.at(-1).e, frameDur: { num: 1001, den: 30000 }, style,
        ...titleLayout(style, 1920, 1080, ctx, '') }),
    };
    /** @type {Record<string, {times: number[], text: string}>} */
    const out = {};
    for (const [name, write] of Object.entries(writers)) {
      const times = [];
      let text = '';
      for (let i = 0; i < 7; i++) {
        const t0 = performance.now();
        text = /** @type {string} */ (write());
        times.push(performance.now() - t0);
      }
      out[name] = { times: times.slice(2), text: name === 'srt' ? text : String(text.length) };
    }
    return { out, cues: cues.length };
  });
  for (const name of ['vtt', 'ass', 'fcpxml']) {
    line(`${name} of ${files.cues} cues (${(Number(files.out[name].text) / 1024).toFixed(0)} KiB)`, quantiles(files.out[name].times));
  }
  const dir = mkdtempSync(path.join(os.tmpdir(), 'vexlo-bench-subs-'));
  try {
    const srt = path.join(dir, 'bench.srt');
    writeFileSync(srt, files.out.srt.text);
    for (const ext of ['vtt', 'ass']) {
      const out = path.join(dir, `ffmpeg.${ext}`);
      const times = [];
      for (let i = 0; i < 5; i++) {
        const t0 = performance.now();
        execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', srt, out]);
        times.push(performance.now() - t0);
      }
      line(`ffmpeg: the same SRT to ${ext} (${(statSync(out).size / 1024).toFixed(0)} KiB, whole process)`, quantiles(times));
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  await wordModes(page);
} finally {
  await browser.close();
  server.stop();
}

/**
 * Paints a two-line cue in each way of showing the spoken word, at 1080p and 4K, and prints the
 * time per frame beside "Farbe" and beside libass burning the same cue and mode.
 * @param {import('playwright-core').Page} page
 */
async function wordModes(page) {
  const MODES = { off: 'Aus', color: 'Farbe', box: 'Kasten', grow: 'Größer', word: 'Wort für Wort' };
  const TEXT = 'Eine bis zwei Zeilen, wie im Fernsehen, mit einem Satz, der umbricht';
  const SECONDS = 10;
  const FRAMES = 300;
  const painted = await page.evaluate(async ({ modes, text }) => {
    const { drawSubs } = await import('/vexlo-subtitle/look/draw.js');
    const { defaultStyle } = await import('/vexlo-subtitle/look/style.js');
    const words = text.split(' ').length;
    /** @type {Record<string, number[]>} */
    const out = {};
    for (const [W, H] of [[1920, 1080], [3840, 2160]]) {
      const canvas = document.createElement('canvas');
      canvas.width = W;
      canvas.height = H;
      const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));
      for (const hl of modes) {
        const st = { ...defaultStyle(), hl };
        const times = [];
        for (let i = 0; i < 360; i++) {
          const t0 = performance.now();
          ctx.clearRect(0, 0, W, H);
          drawSubs(ctx, W, H, text, st, i % words);
          ctx.getImageData(0, 0, 1, 1);
          times.push(performance.now() - t0);
        }
        out[`${W}×${H} ${hl}`] = times.slice(60);
      }
    }
    return out;
  }, { modes: Object.keys(MODES), text: TEXT });
  const dir = mkdtempSync(path.join(os.tmpdir(), 'vexlo-bench-modes-'));
  try {
    for (const [W, H] of [[1920, 1080], [3840, 2160]]) {
      // libass's own time per frame: the filter's run less the same frames without it.
      const burn = (vf) => {
        const t0 = performance.now();
        execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `color=c=0x203040:s=${W}x${H}:r=30:d=${SECONDS}`,
          '-vf', vf, '-frames:v', String(FRAMES), '-f', 'null', '-']);
        return performance.now() - t0;
      };
      const bare = Math.min(burn('null'), burn('null'));
      const colour = painted[`${W}×${H} color`];
      const farbe = colour.reduce((a, b) => a + b, 0) / colour.length;
      for (const [hl, name] of Object.entries(MODES)) {
        const ass = await page.evaluate(async ({ mode, text, w, h, secs }) => {
          const { titleLayout } = await import('/vexlo-subtitle/look/titleLayout.js');
          const { assFile } = await import('/vexlo-subtitle/engine/ass.js');
          const { defaultStyle } = await import('/vexlo-subtitle/look/style.js');
          const pieces = text.split(' ');
          const words = pieces.map((w, i) => ({ w, s: (i * secs) / pieces.length, e: ((i + 0.8) * secs) / pieces.length }));
          const style = { ...defaultStyle(), hl: mode };
          const ctx = /** @type {CanvasRenderingContext2D} */ (document.createElement('canvas').getContext('2d'));
          return assFile({ cues: [{ s: 0, e: secs, t: text }], words, style, ...titleLayout(style, w, h, ctx, '') });
        }, { mode: hl, text: TEXT, w: W, h: H, secs: SECONDS });
        const file = path.join(dir, `${hl}-${W}.ass`);
        writeFileSync(file, ass);
        const libass = (Math.min(burn(`ass=${file}`), burn(`ass=${file}`)) - bare) / FRAMES;
        const times = painted[`${W}×${H} ${hl}`];
        const q = quantiles(times);
        // The page's clock counts in steps of 0.1 ms; the mean of many frames is finer.
        const mean = times.reduce((a, b) => a + b, 0) / times.length;
        console.log(`${`paint a cue, ${W}×${H}, "${name}"`.padEnd(40)} median ${ms(q.median)}  p95 ${ms(q.p95)}  mean ${ms(mean)}  `
          + `(${(mean / farbe).toFixed(2)} × "Farbe")   libass: ${ms(Math.max(0, libass))} per frame`);
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
