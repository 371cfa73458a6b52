// The subtitle files beside SRT in a real Chromium, checked by the programs that read them:
// ffmpeg reads the WebVTT and the ASS file back, Chromium plays the WebVTT file as a track,
// libass (ffmpeg's ass filter) burns the ASS file into the video where the painter draws,
// xmllint reads the Final Cut Pro titles, and the script box reads the ASS file back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, sharedBrowser } from './harness.js';
import { loadVideo, seedCues, seedWork, withS, status, vttTrack } from './lookKit.js';
import { makeVideo } from '../fixtures/media.js';

const env = sharedBrowser();
const DIR = mkdtempSync(path.join(os.tmpdir(), 'vexlo-subfiles-'));
const FONTS = path.join(ROOT, 'web/assets');

/** A page with the patience a shared machine needs, closed when the test ends. */
async function open(t) {
  const page = await env.open(t);
  page.setDefaultTimeout(90000);
  return page;
}

/** Clicks a subtitle file button: the suggested name and the saved bytes. */
async function save(page, id) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator(`#${id}`).click()]);
  const file = path.join(DIR, download.suggestedFilename());
  writeFileSync(file, readFileSync(await download.path()));
  return { name: download.suggestedFilename(), file, text: readFileSync(file, 'utf8') };
}

/** Changes the page's style record and repaints, as the style controls would. */
function setStyle(page, over) {
  return page.evaluate(async (o) => {
    const { ST, loadFonts } = await import('/vexlo-subtitle/look/style.js');
    Object.assign(ST, o);
    await loadFonts();
  }, over);
}

/** A subtitle file read by ffmpeg and written as SRT: [start, end, text] per block, its style tags removed. */
function ffmpegCues(file) {
  const srt = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'srt', '-'], { encoding: 'utf8', timeout: 60000 });
  return srt.replace(/\r/g, '').trim().split(/\n\n+/).map((block) => {
    const [, times, ...text] = block.split('\n');
    const [s, e] = times.split(' --> ');
    return [s, e, text.join('\n').replace(/<\/?(?:font|b|i|u|s)\b[^>]*>/g, '')];
  });
}

/** Frame at time t of `video` with `filter` applied, as RGB bytes. */
function frameAt(video, t, filter) {
  // -copyts: the filter sees the video's own times, not times counted from the seek
  return execFileSync('ffmpeg', ['-v', 'error', '-ss', String(t), '-copyts', '-i', video, '-vf', filter, '-frames:v', '1',
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20, timeout: 120000 });
}

/** An image file as RGB bytes. */
function rgbOfImage(file) {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20 });
}

/** [r, g, b] of "#RRGGBB". */
const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
/** The largest channel difference between pixel i of `px` and a colour. */
const dist = (px, i, c) => Math.max(Math.abs(px[i] - c[0]), Math.abs(px[i + 1] - c[1]), Math.abs(px[i + 2] - c[2]));

/**
 * What is painted on a picture of one background colour: the box around every pixel that
 * differs from it, the commonest colour among them (the fill: edges blend into many colours)
 * and how many pixels, and where, lie near a given colour.
 */
function inkOf(px, W, H, bg, near) {
  const box = { x0: W, y0: H, x1: -1, y1: -1 };
  const counts = new Map();
  let nearN = 0;
  let nearX = 0;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const i = (y * W + x) * 3;
      if (dist(px, i, bg) <= 40) continue;
      box.x0 = Math.min(box.x0, x); box.y0 = Math.min(box.y0, y);
      box.x1 = Math.max(box.x1, x); box.y1 = Math.max(box.y1, y);
      const key = (px[i] >> 3) << 10 | (px[i + 1] >> 3) << 5 | (px[i + 2] >> 3);
      counts.set(key, (counts.get(key) ?? 0) + 1);
      if (near && dist(px, i, near) <= 24) { nearN++; nearX += x; }
    }
  }
  const top = [...counts].sort((a, b) => b[1] - a[1])[0]?.[0] ?? 0;
  const fill = [(top >> 10) << 3 | 4, ((top >> 5) & 31) << 3 | 4, (top & 31) << 3 | 4];
  return { box, fill, near: nearN, nearX: nearN ? nearX / nearN : NaN };
}

/**
 * How far two pictures paint the same pixels in the given colours (the glyphs' fill, a box):
 * the smaller of the two shares of one's such pixels that the other has too, within `reach`
 * pixels (the renderers place glyphs a few pixels apart; their shadows differ more,
 * libass drawing them without blur, so those are not compared).
 */
function sameInk(a, b, W, H, colours, within = { x0: 0, y0: 0, x1: W, y1: H }, reach = 4) {
  const mask = (px) => {
    const m = new Uint8Array(W * H);
    for (let y = Math.max(0, Math.floor(within.y0)); y < Math.min(H, within.y1); y++) {
      for (let x = Math.max(0, Math.floor(within.x0)); x < Math.min(W, within.x1); x++) {
        const i = y * W + x;
        m[i] = colours.some((c) => dist(px, i * 3, c) <= 60) ? 1 : 0;
      }
    }
    return m;
  };
  const [ma, mb] = [mask(a), mask(b)];
  const covered = (from, to) => {
    let n = 0;
    let hit = 0;
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        if (!from[y * W + x]) continue;
        n++;
        let found = false;
        for (let dy = -reach; dy <= reach && !found; dy++) {
          for (let dx = -reach; dx <= reach && !found; dx++) {
            const yy = y + dy, xx = x + dx;
            found = yy >= 0 && yy < H && xx >= 0 && xx < W && to[yy * W + xx] === 1;
          }
        }
        if (found) hit++;
      }
    }
    return n ? hit / n : 1;
  };
  return Math.min(covered(ma, mb), covered(mb, ma));
}

/** Where the painter puts the word spoken at time t, a font size around it; null before the first. */
function spokenPlace(page, W, H, text, t) {
  return page.evaluate(async ([w, h, s, at]) => {
    const { layoutSubs, wordPlaces } = await import('/vexlo-subtitle/look/layout.js');
    const { measurerOf } = await import('/vexlo-subtitle/look/draw.js');
    const { ST } = await import('/vexlo-subtitle/look/style.js');
    const { getState } = await import('/vexlo-subtitle/work.js');
    const { spokenWord } = await import('/vexlo-subtitle/engine/spoken.js');
    const { cues, words } = getState();
    const k = spokenWord(cues.find((q) => q.t === s), words, at);
    const measure = measurerOf(document.createElement('canvas').getContext('2d'));
    const lay = layoutSubs(s, w, h, ST, measure);
    const word = k >= 0 ? wordPlaces(lay, ST.align, measure)[k] : null;
    return word && { x0: word.x - lay.fs, y0: word.y - lay.fs, x1: word.x + word.w + lay.fs, y1: word.y + lay.fs };
  }, [W, H, text, t]);
}

/** The painter's picture of a cue at time t over the background colour, as an image file. */
async function painterImage(page, W, H, bg, text, t) {
  const png = await page.evaluate(async ([w, h, colour, s, at]) => {
    const { drawSubs } = await import('/vexlo-subtitle/look/draw.js');
    const { ST } = await import('/vexlo-subtitle/look/style.js');
    const { getState } = await import('/vexlo-subtitle/work.js');
    const { spokenWord } = await import('/vexlo-subtitle/engine/spoken.js');
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const ctx = c.getContext('2d');
    ctx.fillStyle = colour;
    ctx.fillRect(0, 0, w, h);
    const { cues, words } = getState();
    const cue = cues.find((q) => q.t === s);
    drawSubs(ctx, w, h, s, ST, spokenWord(cue, words, at));
    return c.toDataURL('image/png').split(',')[1];
  }, [W, H, bg, text, t]);
  const file = path.join(DIR, `painter-${Date.now()}.png`);
  writeFileSync(file, Buffer.from(png, 'base64'));
  return rgbOfImage(file);
}

/** Subtitles with what each format must carry; ffmpeg's own conversions keep them all. */
const CUES = [
  { s: 0, e: 1.5, t: 'Tom & Jerry <3 "Zitat" \'so\'' },
  { s: 1.5, e: 2, t: '  ' },
  { s: 2, e: 3.25, t: 'Grüße aus Köln 😀 – Straße' },
  { s: 3.25, e: 3.9, t: 'Das ist ein ziemlich langer Satz mit vielen Wörtern drin' },
  { s: 3725.5, e: 3727.25, t: 'Nach über einer Stunde' },
];
const SHOWN = CUES.filter((c) => c.t.trim());
const BG = '#203040';

test('the buttons are there and enabled exactly when the SRT button is', async (t) => {
  const page = await open(t);
  const enabled = () => page.evaluate(() => ['srt', 'vtt', 'ass', 'fcpxml']
    .map((id) => !(/** @type {HTMLButtonElement} */ (document.getElementById(id))).disabled));
  assert.deepEqual(await page.evaluate(() => ['vtt', 'ass', 'fcpxml'].map((id) => document.getElementById(id).textContent)),
    ['⬇︎ WebVTT', '⬇︎ ASS mit Stil', '⬇︎ Final Cut Pro Titel (FCPXML)']);
  assert.deepEqual(await enabled(), [false, false, false, false]);
  await seedCues(page, CUES);
  assert.deepEqual(await enabled(), [false, false, false, false], 'cues without a video');
  await withS(page, (S) => { S.file = new File([''], 'clip.mov'); });
  await seedCues(page, CUES.slice(0, 1));
  assert.deepEqual(await enabled(), [true, true, true, true]);
  await seedCues(page, []);
  assert.deepEqual(await enabled(), [false, false, false, false], 'no cues');
});

test('WebVTT: the exact file, read back by ffmpeg and played by Chromium as a track', async (t) => {
  const page = await open(t);
  await loadVideo(page, makeVideo({ w: 640, h: 360, dur: 2, fps: 30, color: BG }));
  await withS(page, (S) => { S.file = new File([S.file], 'interview.final.mov'); });
  await seedCues(page, CUES);
  const vtt = await save(page, 'vtt');
  assert.equal(vtt.name, 'interview.final - Untertitel.vtt');
  assert.equal(vtt.text, 'WEBVTT\n\n'
    + '00:00:00.000 --> 00:00:01.500\nTom &amp; Jerry &lt;3 "Zitat" \'so\'\n\n'
    + '00:00:02.000 --> 00:00:03.250\nGrüße aus Köln 😀 – Straße\n\n'
    + '00:00:03.250 --> 00:00:03.900\nDas ist ein ziemlich langer\nSatz mit vielen Wörtern drin\n\n'
    + '01:02:05.500 --> 01:02:07.250\nNach über einer Stunde\n');
  assert.equal(readFileSync(vtt.file)[0], 0x57, 'no byte order mark');
  assert.deepEqual(await status(page), { text: 'WebVTT gespeichert.', err: false, ok: true });

  assert.deepEqual(ffmpegCues(vtt.file), [
    ['00:00:00,000', '00:00:01,500', 'Tom & Jerry <3 "Zitat" \'so\''],
    ['00:00:02,000', '00:00:03,250', 'Grüße aus Köln 😀 – Straße'],
    ['00:00:03,250', '00:00:03,900', 'Das ist ein ziemlich langer\nSatz mit vielen Wörtern drin'],
    ['01:02:05,500', '01:02:07,250', 'Nach über einer Stunde'],
  ]);

  const track = (await vttTrack(page, vtt.text)).map((c) => [c.s, c.e, c.text]);
  assert.deepEqual(track, SHOWN.map((c, k) => [c.s, c.e, [
    'Tom &amp; Jerry &lt;3 "Zitat" \'so\'', c.t, 'Das ist ein ziemlich langer\nSatz mit vielen Wörtern drin', c.t][k]]));
});

test('ASS: PlayRes and style from the page, read back by ffmpeg and by the script box', async (t) => {
  const page = await open(t);
  await loadVideo(page, makeVideo({ w: 1080, h: 1920, dur: 2, fps: 30, color: BG }));
  await seedCues(page, CUES);
  await setStyle(page, { font: 'benzin', upper: true, bg: 'outline' });
  const ass = await save(page, 'ass');
  assert.match(ass.name, / - Untertitel\.ass$/);
  assert.deepEqual(await status(page), { text: 'ASS-Datei mit Stil gespeichert.', err: false, ok: true });
  assert.ok(ass.text.startsWith('\uFEFF[Script Info]\n'));
  assert.match(ass.text, /\nPlayResX: 1080\nPlayResY: 1920\n/);
  assert.match(ass.text, /\nStyle: Vexlo,Benzin,[\d.]+,&H00FFFFFF,&H000AD6FF,&H00000000,/);

  // each text on the painter's lines for this portrait video
  const painted = await page.evaluate(async (/** @type {[string[], number, number]} */ [texts, w, h]) => {
    const { layoutSubs } = await import('/vexlo-subtitle/look/layout.js');
    const { measurerOf } = await import('/vexlo-subtitle/look/draw.js');
    const { ST } = await import('/vexlo-subtitle/look/style.js');
    const measure = measurerOf(document.createElement('canvas').getContext('2d'));
    return texts.map((text) => layoutSubs(text, w, h, ST, measure).lines.join('\n'));
  }, [SHOWN.map((c) => c.t), 1080, 1920]);
  assert.ok(painted.every((p, k) => p.replace(/\n/g, ' ') === SHOWN[k].t.toUpperCase()), 'in capitals');
  assert.deepEqual(ffmpegCues(ass.file), [
    ['00:00:00,000', '00:00:01,500', painted[0]],
    ['00:00:02,000', '00:00:03,250', painted[1]],
    ['00:00:03,250', '00:00:03,900', painted[2]],
    ['01:02:05,500', '01:02:07,250', painted[3]],
  ]);

  await page.locator('#sdrop input[type=file]').setInputFiles(ass.file);
  await page.waitForFunction((n) => document.getElementById('sname').textContent === n, ass.name);
  assert.equal(await page.locator('#script').inputValue(), painted.join('\n\n'));
});

test('ASS through libass: the text where the painter draws it, in its colour, and the spoken word lit, boxed, grown or alone', async (t) => {
  const page = await open(t);
  const W = 1920;
  const H = 1080;
  const video = makeVideo({ w: W, h: H, dur: 4, fps: 30, color: BG });
  await loadVideo(page, video);
  const words = [
    { w: 'Heute', s: 0.5, e: 0.9 }, { w: 'zeigen', s: 1.0, e: 1.4 }, { w: 'wir', s: 1.5, e: 1.7 },
    { w: 'euch', s: 1.8, e: 2.1 }, { w: 'die', s: 2.2, e: 2.4 }, { w: 'neue', s: 2.5, e: 2.8 }, { w: 'Brücke', s: 2.9, e: 3.4 },
  ];
  const text = 'Heute zeigen wir euch die neue Brücke';
  await seedWork(page, { heard: words, words, cues: [{ s: 0.2, e: 3.8, t: text }] });
  const FILL = '#FF7A1A';
  const LIT = '#33CCFF';
  /** @type {Array<[string, {bg: string} & Record<string, unknown>, number, number]>} what, style, time, word lit then */
  const cases = [
    ['no background, centred at the bottom', { bg: 'none', color: FILL }, 1.2, -1],
    ['outline, two lines in a narrow area', { bg: 'outline', color: FILL, box: { x: 0.3, y: 0.7, w: 0.4, h: 0.25 } }, 1.2, -1],
    ['box, left-aligned at the top', { bg: 'box', color: FILL, align: 'left', box: { x: 0.05, y: 0.06, w: 0.84, h: 0.18 } }, 1.2, -1],
    ['active word: the second word lit', { bg: 'outline', color: FILL, hl: 'color', hlColor: LIT }, 1.2, 1],
    ['active word: nothing lit before the first word', { bg: 'outline', color: FILL, hl: 'color', hlColor: LIT }, 0.3, -1],
    ['"Kasten": the second word on its box', { bg: 'outline', color: FILL, hl: 'box', hlColor: LIT }, 1.2, 1],
    ['"Kasten" over boxes behind the lines, left-aligned', { bg: 'box', color: FILL, hl: 'box', hlColor: LIT, align: 'left' }, 2.0, 3],
    ['"Größer": the second word grown', { bg: 'outline', color: FILL, hl: 'grow' }, 1.2, -1],
    ['"Größer" with a shadow, right-aligned in two lines', { bg: 'shadow', color: FILL, hl: 'grow', align: 'right', box: { x: 0.3, y: 0.7, w: 0.4, h: 0.25 } }, 2.6, -1],
    ['"Wort für Wort": two words shown', { bg: 'none', color: FILL, hl: 'word' }, 1.2, -1],
    ['"Wort für Wort" in two lines with boxes: the second line\'s box with its first word', { bg: 'box', color: FILL, hl: 'word', box: { x: 0.3, y: 0.7, w: 0.4, h: 0.25 } }, 2.3, -1],
  ];
  for (const [what, over, t, lit] of cases) {
    await setStyle(page, { font: 'benzin', hl: 'off', align: 'center', box: { x: 0.08, y: 0.74, w: 0.84, h: 0.18 }, ...over });
    const ass = await save(page, 'ass');
    const burntPx = frameAt(video, t, `ass=${ass.file}:fontsdir=${FONTS}`);
    const drawnPx = await painterImage(page, W, H, BG, text, t);
    const burnt = inkOf(burntPx, W, H, rgb(BG), rgb(LIT));
    const drawn = inkOf(drawnPx, W, H, rgb(BG), rgb(LIT));
    if (over.hl && over.hl !== 'off' && over.hl !== 'color') {
      // Words grown, boxed or left out change little of the whole text's outer edges: the
      // pixels themselves must be the painter's.
      const same = sameInk(burntPx, drawnPx, W, H, [rgb(FILL), rgb(LIT)]);
      assert.ok(same >= 0.9, `${what}: ${(same * 100).toFixed(1)} % of the painted pixels in common`);
      const around = await spokenPlace(page, W, H, text, t);
      const there = around && sameInk(burntPx, drawnPx, W, H, [rgb(FILL), rgb(LIT)], around);
      assert.ok(!around || there >= 0.9, `${what}: ${(there * 100).toFixed(1)} % in common around the spoken word`);
    }
    for (const [edge, size] of /** @type {Array<[string, number]>} */ ([['x0', W], ['x1', W], ['y0', H], ['y1', H]])) {
      assert.ok(Math.abs(burnt.box[edge] - drawn.box[edge]) <= 0.03 * size,
        `${what}: ${edge} ${burnt.box[edge]} (libass) vs ${drawn.box[edge]} (painter)`);
    }
    if (over.bg === 'none') {
      assert.ok(dist(burnt.fill, 0, rgb(FILL)) <= 12, `${what}: fill ${burnt.fill} vs ${FILL}`);
      assert.ok(dist(drawn.fill, 0, rgb(FILL)) <= 12, `${what}: the painter's fill ${drawn.fill}`);
    }
    if (lit < 0) {
      assert.ok(burnt.near < 50, `${what}: ${burnt.near} pixels in the word colour`);
    } else {
      assert.ok(burnt.near > 400 && drawn.near > 400, `${what}: ${burnt.near} (libass) and ${drawn.near} (painter) pixels lit`);
      assert.ok(Math.abs(burnt.nearX - drawn.nearX) <= 0.03 * W, `${what}: lit at x ${burnt.nearX} vs ${drawn.nearX}`);
    }
  }
});

/** A rational FCPXML time as [numerator, denominator]. */
function rational(t) {
  const m = /^(\d+)(?:\/(\d+))?s$/.exec(t);
  assert.ok(m, `time ${t}`);
  return [BigInt(m[1]), BigInt(m[2] ?? 1)];
}

test('FCPXML: well-formed for xmllint, one title per subtitle, every time on the video\'s frame grid', async (t) => {
  const page = await open(t);
  await loadVideo(page, makeVideo({ w: 1280, h: 720, dur: 3, fps: 29.97, color: BG }));
  await page.evaluate(async () => {
    const { videoFacts, onVideoFacts } = await import('/vexlo-subtitle/facts.js');
    if (videoFacts().fps === null) await new Promise((resolve) => onVideoFacts((f) => f.fps !== null && resolve(null)));
  });
  await seedCues(page, CUES);
  const fcp = await save(page, 'fcpxml');
  assert.match(fcp.name, / - Untertitel\.fcpxml$/);
  assert.deepEqual(await status(page),
    { text: 'Final-Cut-Pro-Titel gespeichert. In Final Cut Pro: Ablage › Importieren › XML.', err: false, ok: true });
  execFileSync('xmllint', ['--noout', fcp.file], { timeout: 60000 });

  const frame = /<format id="r1" frameDuration="([^"]+)" width="1280" height="720"\/>/.exec(fcp.text);
  assert.ok(frame, 'the video\'s size in the format');
  assert.equal(frame[1], '1001/30000s', 'NTSC rate, exactly');
  const [fn, fd] = rational(frame[1]);
  const onGrid = (t) => {
    const [n, d] = rational(t);
    assert.equal((n * fd) % (d * fn), 0n, `${t} is not a whole number of frames`);
    return Number((n * fd) / (d * fn));
  };
  const titles = [...fcp.text.matchAll(/<title ref="r2" lane="\d+" offset="([^"]+)" duration="([^"]+)"/g)];
  assert.equal(titles.length, SHOWN.length, 'one title per subtitle');
  const frames = titles.map(([, offset, duration]) => [onGrid(offset), onGrid(duration)]);
  assert.deepEqual(frames.map(([o]) => o), SHOWN.map((c) => Math.round(c.s * 30000 / 1001)));
  const gap = /<gap name="Gap" offset="0s" start="0s" duration="([^"]+)">/.exec(fcp.text);
  assert.ok(onGrid(gap[1]) >= frames.at(-1)[0] + frames.at(-1)[1], 'the gap holds every title');
  assert.match(fcp.text, /<text-style font="SF Pro Display" fontSize="[\d.]+" fontFace="Bold" fontColor="1 1 1 1" shadowColor="0 0 0 0.85" /);

  // a video whose frame rate is not known: 30 frames a second, and the message says so
  const other = await open(t);
  await withS(other, (S) => { S.file = new File([''], 'ohne.mov'); });
  await seedCues(other, CUES);
  const guessed = await save(other, 'fcpxml');
  execFileSync('xmllint', ['--noout', guessed.file], { timeout: 60000 });
  assert.match(guessed.text, /<format id="r1" frameDuration="1\/30s" width="1920" height="1080"\/>/);
  assert.equal((await status(other)).text, 'Final-Cut-Pro-Titel gespeichert, mit 30 Bildern pro Sekunde (die Bildrate '
    + 'des Videos ist unbekannt). In Final Cut Pro: Ablage › Importieren › XML.');
});

test('nothing with a text: no file, the SRT button\'s message', async (t) => {
  const page = await open(t);
  await withS(page, (S) => { S.file = new File([''], 'clip.mov'); });
  await seedCues(page, [{ s: 0, e: 1, t: ' ' }]);
  let saved = false;
  page.on('download', () => { saved = true; });
  for (const id of ['vtt', 'ass', 'fcpxml']) {
    await page.evaluate(() => { document.getElementById('msg').textContent = ''; });
    await page.locator(`#${id}`).click();
    await page.waitForFunction(() => document.getElementById('msg').textContent !== '');
    assert.deepEqual(await status(page), { text: 'Keine Untertitel zum Speichern.', err: true, ok: false }, id);
  }
  await page.waitForTimeout(300);
  assert.equal(saved, false);
});
