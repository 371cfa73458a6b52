// The burned-in export in Chromium: the downloaded file is read back with ffprobe and
// its frames are compared with the source's, pixel by pixel, through ffmpeg.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer, launchBrowser, openTool } from './harness.js';
import { makeVideo } from '../fixtures/media.js';
import { loadVideo, withS, withWork, seedCues, status } from './lookKit.js';

const PLAY = '\u25B6\uFE0E Abspielen';
const DONE = 'Fertig. Das Video mit Untertiteln ist gespeichert.';
const OUT = mkdtempSync(path.join(os.tmpdir(), 'vexlo-export-'));

let srv;
let browser;
before(async () => {
  srv = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  srv?.stop();
  rmSync(OUT, { recursive: true, force: true });
});

/** ffprobe's view of a file: streams (with counted frames) and format. */
function probe(file) {
  const json = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_streams', '-show_format', '-of', 'json', file]);
  const info = JSON.parse(String(json));
  const v = info.streams.find((s) => s.codec_type === 'video');
  const a = info.streams.find((s) => s.codec_type === 'audio');
  return { v, a, format: info.format };
}

const rate = (r) => { const [n, d] = r.split('/').map(Number); return n / d; };

/** Frame number n of a file as raw RGB bytes. */
function frameRGB(file, n) {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `select=eq(n\\,${n})`, '-frames:v', '1',
    '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 64 << 20 });
}

/**
 * Compares two RGB frames of w × h inside and outside a rectangle (fractions of the
 * frame): the share of pixels whose largest channel difference exceeds 48.
 */
function diffShares(a, b, w, h, box) {
  let inN = 0, inD = 0, outN = 0, outD = 0;
  const x0 = box.x * w, x1 = (box.x + box.w) * w, y0 = box.y * h, y1 = (box.y + box.h) * h;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 3;
      const d = Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]));
      const inside = x >= x0 && x < x1 && y >= y0 && y < y1;
      if (inside) { inN++; if (d > 48) inD++; } else { outN++; if (d > 48) outD++; }
    }
  }
  return { inside: inD / inN, outside: outD / outN };
}

/** Opens the tool with a loaded video and the cues; `shellInfo` is what the shell reports. */
async function ready(file, cues, shellInfo) {
  const page = await openTool(browser, srv.origin, { shellInfo });
  await loadVideo(page, file);
  await seedCues(page, cues);
  await page.waitForFunction(() => !document.getElementById('exp').disabled);
  return page;
}

/** Picks a quality, clicks export and saves the download; resolves with what the page shows. */
async function exportOnce(page, quality = '40', timeout = 600_000) {
  await page.click(`#qual button[data-v="${quality}"]`);
  const failed = page.waitForFunction(() => document.getElementById('msg').classList.contains('err'), null, { timeout })
    .then(async () => { throw new Error(`export failed: ${(await status(page)).text}`); });
  failed.catch(() => {}); // settles after the page is closed; only the race below reads it
  const [dl] = await Promise.all([Promise.race([page.waitForEvent('download', { timeout }), failed]), page.click('#exp')]);
  const file = path.join(OUT, `${Date.now()}-${dl.suggestedFilename()}`);
  await dl.saveAs(file);
  await page.waitForFunction(() => !document.getElementById('exp').disabled, null, { timeout });
  const ui = await page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const links = [...$('results').querySelectorAll('a')];
    return {
      links: links.map((a) => ({ text: a.textContent, name: a.download, cls: a.className, href: a.href })),
      pboxHidden: $('pbox').hidden, play: $('play').textContent, goOff: $('go').disabled,
    };
  });
  return { file, name: dl.suggestedFilename(), ui, status: await status(page) };
}

const AREA = (page) => page.evaluate(async () => (await import('/vexlo-subtitle/look/style.js')).ST.box);

/** Names of the files in the page's origin-private file system. */
const privateFiles = (page) => page.evaluate(async () => {
  const names = [];
  for await (const name of (await navigator.storage.getDirectory()).keys()) names.push(name);
  return names;
});

test('a 1280×720 clip with speech: frames, rate, sound and duration of the source, subtitles only at cue times', async () => {
  const src = makeVideo({ w: 1280, h: 720, dur: 4, fps: 30, speech: 'Hallo, das ist ein kurzer Test mit Sprache.' });
  const cues = [{ s: 0.5, e: 1.5, t: 'Erster Untertitel' }, { s: 2.5, e: 3.5, t: 'Zweiter Untertitel' }];
  const page = await ready(src, cues);
  const box = await AREA(page);
  const out = await exportOnce(page, '40');

  assert.equal(out.name, `${path.basename(src, '.mp4')} - Untertitel.mp4`);
  assert.deepEqual(out.status, { text: DONE, err: false, ok: true });
  const size = statSync(out.file).size;
  assert.deepEqual(out.ui.links.map(({ text, name, cls }) => ({ text, name, cls })),
    [{ text: `⬇︎ Video laden (${(size / 1048576).toFixed(1)} MB)`, name: out.name, cls: 'btn' }]);
  assert.deepEqual({ pbox: out.ui.pboxHidden, play: out.ui.play, goOff: out.ui.goOff }, { pbox: true, play: PLAY, goOff: false });

  const s = probe(src), o = probe(out.file);
  assert.deepEqual([o.v.width, o.v.height, o.v.codec_name], [1280, 720, 'h264']);
  assert.equal(o.v.nb_read_frames, s.v.nb_read_frames, 'every source frame is in the export');
  assert.ok(Math.abs(rate(o.v.avg_frame_rate) - rate(s.v.avg_frame_rate)) < 0.01, `frame rate ${o.v.avg_frame_rate}`);
  assert.equal(o.a.codec_name, s.a.codec_name, 'the sound keeps its codec');
  assert.ok(Math.abs(Number(o.a.duration) - Number(s.a.duration)) <= 0.05, `sound ${o.a.duration} s vs ${s.a.duration} s`);
  assert.ok(Math.abs(Number(o.format.duration) - Number(s.format.duration)) <= 0.05, `file ${o.format.duration} s vs ${s.format.duration} s`);

  // Frame 30 is at 1.0 s (first cue), frame 60 at 2.0 s (between cues), frame 90 at 3.0 s (second cue).
  const cases = [[30, true], [60, false], [90, true]];
  for (const [n, subtitled] of cases) {
    const d = diffShares(frameRGB(src, n), frameRGB(out.file, n), 1280, 720, box);
    assert.ok(d.outside < 0.002, `frame ${n}: ${(d.outside * 100).toFixed(3)} % changed outside the area`);
    if (subtitled) assert.ok(d.inside > 0.02, `frame ${n}: only ${(d.inside * 100).toFixed(3)} % changed inside the area`);
    else assert.ok(d.inside < 0.002, `frame ${n}: ${(d.inside * 100).toFixed(3)} % changed inside the area between cues`);
  }
  await page.context().close();
});

test('the export burns in the cues as they were when it started, whatever the list does meanwhile', async () => {
  const src = makeVideo({ w: 1280, h: 720, dur: 4, fps: 30, speech: 'Hallo, das ist ein kurzer Test mit Sprache.' });
  const page = await ready(src, [{ s: 0.5, e: 1.5, t: 'Erster Untertitel' }, { s: 2.5, e: 3.5, t: 'Zweiter Untertitel' }]);
  const box = await AREA(page);
  await page.click('#qual button[data-v="40"]');
  const [dl] = await Promise.all([
    page.waitForEvent('download', { timeout: 600_000 }),
    page.evaluate(async () => {
      const { change } = await import('/vexlo-subtitle/work.js');
      document.getElementById('exp').click();
      // While the export runs: the first text emptied, the second cue deleted.
      change('Text geändert', ({ cues }) => ({ cues: [{ ...cues[0], t: '' }, ...cues.slice(2)], edited: true }));
    }),
  ]);
  const file = path.join(OUT, `${Date.now()}-copy-${dl.suggestedFilename()}`);
  await dl.saveAs(file);
  for (const n of [30, 90]) {
    const d = diffShares(frameRGB(src, n), frameRGB(file, n), 1280, 720, box);
    assert.ok(d.inside > 0.02, `frame ${n}: only ${(d.inside * 100).toFixed(3)} % changed inside the area`);
  }
  assert.deepEqual(await withWork(page, (W) => W.cues), [{ s: 0.5, e: 1.5, t: '' }], 'the list keeps its own changes');
  await page.context().close();
});

test('a 1080×1920 clip keeps its portrait size, frames and sound', async () => {
  const src = makeVideo({ w: 1080, h: 1920, dur: 2, fps: 25, tone: true });
  const page = await ready(src, [{ s: 0, e: 2, t: 'Hochkant' }]);
  const out = await exportOnce(page, '20');
  const s = probe(src), o = probe(out.file);
  assert.deepEqual([o.v.width, o.v.height], [1080, 1920]);
  assert.equal(o.v.nb_read_frames, s.v.nb_read_frames);
  assert.ok(Math.abs(rate(o.v.avg_frame_rate) - 25) < 0.01, `frame rate ${o.v.avg_frame_rate}`);
  assert.equal(o.a.codec_name, 'aac');
  assert.ok(Math.abs(Number(o.a.duration) - Number(s.a.duration)) <= 0.05);
  await page.context().close();
});

test('a phone video stored sideways with a rotation tag is exported upright, labelled as the same clip unrotated', async () => {
  const stored = makeVideo({ w: 640, h: 360, dur: 1, fps: 30, tone: true });
  const src = path.join(OUT, 'hochkant-gedreht.mp4');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', stored, '-c', 'copy', '-metadata:s:v:0', 'rotate=90', src]);
  const page = await ready(src, [{ s: 0.5, e: 1, t: 'Gedreht' }]);
  const box = await AREA(page);
  const out = await exportOnce(page, '40');
  const o = probe(out.file);
  assert.deepEqual([o.v.width, o.v.height], [360, 640]);
  // ffmpeg applies the source's rotation when it decodes, so both frames are upright here.
  const d = diffShares(frameRGB(src, 5), frameRGB(out.file, 5), 360, 640, box);
  assert.ok(d.outside < 0.002 && d.inside < 0.002, `upright picture differs: ${JSON.stringify(d)}`);
  await page.context().close();

  const unrotated = await ready(stored, [{ s: 0.5, e: 1, t: 'Gedreht' }]);
  const u = probe((await exportOnce(unrotated, '40')).file);
  await unrotated.context().close();
  const labels = (v) => [v.color_primaries, v.color_transfer, v.color_space, v.color_range];
  assert.deepEqual(labels(o.v), labels(u.v), 'the colour labels and range of the unrotated export');
  assert.notEqual(o.v.color_range, 'pc', 'limited range, as the source');
});

test('PCM sound from a MOV is re-encoded: AAC where the engine has an AAC encoder, else Opus in the MP4', async () => {
  const src = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, tone: true, acodec: 'pcm_s16le', ext: 'mov' });
  const page = await ready(src, [{ s: 0.2, e: 1.2, t: 'Ton' }]);
  const aac = await page.evaluate(async () => (await AudioEncoder.isConfigSupported({ codec: 'mp4a.40.2', sampleRate: 48000, numberOfChannels: 1, bitrate: 192000 })).supported);
  const out = await exportOnce(page, '20');
  const s = probe(src), o = probe(out.file);
  assert.equal(out.name, src.split('/').pop().replace(/\.mov$/, '') + ' - Untertitel.mp4');
  assert.equal(o.a?.codec_name, aac ? 'aac' : 'opus');
  assert.ok(Math.abs(Number(o.a.duration) - Number(s.a.duration)) <= 0.1, `sound ${o.a.duration} s for ${s.a.duration} s`);
  assert.equal(execFileSync('ffmpeg', ['-v', 'error', '-i', out.file, '-map', '0:a', '-f', 'null', '-'], { encoding: 'utf8' }), '', 'the sound decodes');
  await page.context().close();
});

test('an engine without H.264 gets WebM: VP9 picture, the sound re-encoded as Opus', async () => {
  const src = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, tone: true });
  const page = await ready(src, [{ s: 0, e: 1, t: 'WebM' }]);
  await page.evaluate(() => {
    const asked = VideoEncoder.isConfigSupported.bind(VideoEncoder);
    VideoEncoder.isConfigSupported = async (cfg) => (cfg.codec.startsWith('avc1') ? { supported: false, config: cfg } : asked(cfg));
  });
  const out = await exportOnce(page, '20');
  assert.equal(out.name, `${path.basename(src, '.mp4')} - Untertitel.webm`);
  const s = probe(src), o = probe(out.file);
  assert.match(o.format.format_name, /webm/);
  assert.deepEqual([o.v.codec_name, o.v.width, o.v.height], ['vp9', 640, 360]);
  assert.equal(o.v.nb_read_frames, s.v.nb_read_frames);
  assert.equal(o.a?.codec_name, 'opus');
  assert.ok(Math.abs(Number(o.format.duration) - Number(s.format.duration)) <= 0.05, `file ${o.format.duration} s vs ${s.format.duration} s`);
  await page.context().close();
});

test('without a private file system the file is made in memory and still offered', async () => {
  const src = makeVideo({ w: 640, h: 360, dur: 1, fps: 30, tone: true });
  const page = await ready(src, [{ s: 0, e: 1, t: 'Im Speicher' }]);
  await page.evaluate(() => { Object.defineProperty(navigator, 'storage', { value: undefined }); });
  const out = await exportOnce(page, '20');
  assert.equal(out.name, `${path.basename(src, '.mp4')} - Untertitel.mp4`);
  const s = probe(src), o = probe(out.file);
  assert.equal(o.v.nb_read_frames, s.v.nb_read_frames);
  assert.equal(o.a?.codec_name, 'aac');
  await page.context().close();
});

test('the shell\'s media report: only reported encoders are asked for; none at all is refused at the click', async () => {
  const src = makeVideo({ w: 640, h: 360, dur: 1, fps: 30, tone: true });
  const media = (h264, vp9, vp8) => ({
    h264Encoder: { element: h264, package: 'gstreamer1.0-plugins-bad' },
    vp9Encoder: { element: vp9, package: 'gstreamer1.0-plugins-good' },
    vp8Encoder: { element: vp8, package: 'gstreamer1.0-plugins-good' },
  });
  const recordAsked = () => {
    window.__asked = [];
    const ask = VideoEncoder.isConfigSupported.bind(VideoEncoder);
    VideoEncoder.isConfigSupported = (cfg) => { window.__asked.push(cfg.codec); return ask(cfg); };
  };

  const webm = await ready(src, [{ s: 0, e: 1, t: 'Ohne H.264' }], { platform: 'Linux', media: media(null, 'vp9enc', 'vp8enc') });
  await webm.evaluate(recordAsked);
  const out = await exportOnce(webm, '20');
  assert.equal(out.name, `${path.basename(src, '.mp4')} - Untertitel.webm`);
  assert.deepEqual(await webm.evaluate(() => window.__asked.filter((c) => c.startsWith('avc1'))), [], 'H.264 never asked for');
  const o = probe(out.file);
  assert.deepEqual([o.v.codec_name, o.a?.codec_name], ['vp9', 'opus']);
  await webm.context().close();

  const none = await ready(src, [{ s: 0, e: 1, t: 'Kein Encoder' }], { platform: 'Linux', media: media(null, null, null) });
  await none.evaluate(recordAsked);
  await none.click('#exp');
  assert.deepEqual(await status(none), {
    text: 'Export nicht möglich: Auf diesem Rechner fehlt ein H.264-Encoder (Paket gstreamer1.0-plugins-bad).', err: true, ok: false,
  });
  assert.deepEqual(await none.evaluate(() => [window.__asked, document.getElementById('pbox').hidden,
    document.getElementById('exp').disabled]), [[], true, false]);
  await none.context().close();
});

test('cancel mid-export leaves no file and no link; a second export empties the result area first', async () => {
  // Long enough that the export still runs when its progress shows, on a fast machine too.
  const src = makeVideo({ w: 1280, h: 720, dur: 120, fps: 30, tone: true });
  const page = await ready(src, [{ s: 0, e: 120, t: 'Lang' }]);
  const downloads = [];
  page.on('download', (d) => downloads.push(d.suggestedFilename()));

  // A finished export leaves a link.
  const short = makeVideo({ w: 640, h: 360, dur: 1, fps: 30, tone: true });
  await loadVideo(page, short);
  await seedCues(page, [{ s: 0, e: 1, t: 'Kurz' }]);
  await exportOnce(page, '20');
  assert.equal(await page.locator('#results a').count(), 1);

  await loadVideo(page, src);
  await seedCues(page, [{ s: 0, e: 120, t: 'Lang' }]);
  await page.click('#exp');
  const during = await page.evaluate(() => ({
    links: document.querySelectorAll('#results a').length,
    pbox: document.getElementById('pbox').hidden,
  }));
  assert.deepEqual(during, { links: 0, pbox: false }, 'the old link goes as the export starts');
  await page.waitForFunction(() => /^Exportiert · (0:0[1-9]|0:[1-5]\d|1:[0-4]\d) \/ 2:00$/.test(document.getElementById('ptxt').textContent), null, { timeout: 300_000 });
  const busy = await withS(page, (S) => S.busy);
  assert.equal(busy, true);
  await page.click('#pcancel');
  await page.waitForFunction(() => document.getElementById('pbox').hidden, null, { timeout: 120_000 });
  await page.waitForTimeout(1500); // a late download would show up here
  const after = await page.evaluate(() => ({
    links: document.querySelectorAll('#results a').length,
    play: document.getElementById('play').textContent,
    expOff: document.getElementById('exp').disabled,
  }));
  assert.deepEqual(after, { links: 0, play: PLAY, expOff: false });
  assert.deepEqual(await status(page), { text: 'Abgebrochen.', err: false, ok: false });
  assert.equal(downloads.length, 1, `only the first export downloaded: ${downloads}`);
  assert.deepEqual(await privateFiles(page), [], 'the cancelled export left no file behind; the first one is freed');
  assert.deepEqual(await withS(page, (S) => [S.busy, S.cancelReq]), [false, true]);
  await page.context().close();
});

test('quality 80 gives a higher bit rate than 20, and the hint follows the switch', async () => {
  // Grain, so the picture needs more bits than either rate allows.
  const src = makeVideo({ w: 1280, h: 720, dur: 2, fps: 30, tone: true, noise: 30 });
  const page = await ready(src, [{ s: 0, e: 2, t: 'Bitrate' }]);
  const low = await exportOnce(page, '20');
  assert.equal(await page.textContent('#qHint'), '20 Mbit/s · kleine Dateien, gute Qualität; feines Korn wird etwas weicher');
  const high = await exportOnce(page, '80');
  assert.equal(await page.textContent('#qHint'), '80 Mbit/s · Reserve für 4K und Kameradateien, große Dateien, gut zum Weiterschneiden');
  const bps = (f) => Number(probe(f).v.bit_rate);
  assert.ok(bps(high.file) > bps(low.file) * 1.5, `80: ${bps(high.file)} bit/s, 20: ${bps(low.file)} bit/s`);
  await page.context().close();
});

test('refusals: during a recognition, without a video, and in an engine without a working video encoder', async () => {
  const NO_ENCODER = 'Dieser Browser kann keine Videos exportieren. Bitte Chrome oder Safari nutzen.';
  const src = makeVideo({ w: 640, h: 360, dur: 1, fps: 30, tone: true });
  const page = await ready(src, [{ s: 0, e: 1, t: 'Warten' }]);
  const exportNow = () => page.evaluate(async () => (await import('/vexlo-subtitle/edit/export.js')).exportVideo());
  const idle = () => page.evaluate(async () => {
    const { S } = await import('/vexlo-subtitle/state.js');
    return { busy: S.busy, pbox: document.getElementById('pbox').hidden, links: document.querySelectorAll('#results a').length };
  });
  /** @type {Array<[string, (S: typeof import('../../web/vexlo-subtitle/state.js').S) => void, object|null]>} */
  const cases = [
    ['recognition running', (S) => { S.running = true; }, { text: 'Bitte warten, bis die Erkennung fertig ist.', err: true, ok: false }],
    ['no video loaded', (S) => { S.running = false; S.file = null; }, null],
  ];
  for (const [label, set, want] of cases) {
    await page.evaluate(async () => (await import('/vexlo-subtitle/frame/status.js')).say('vorher'));
    await withS(page, set);
    await exportNow();
    assert.deepEqual(await status(page), want ?? { text: 'vorher', err: false, ok: false }, label);
    assert.deepEqual(await idle(), { busy: false, pbox: true, links: 0 }, label);
  }

  // No encoder at all, and one that claims support but no configuration passes.
  /** @type {Array<[string, () => void]>} */
  const engines = [
    ['no VideoEncoder', () => { window.VideoEncoder = undefined; }],
    ['nothing supported', () => { VideoEncoder.isConfigSupported = async () => ({ supported: false }); }],
  ];
  for (const [label, breakIt] of engines) {
    const p = await ready(src, [{ s: 0, e: 1, t: 'Kein Encoder' }]);
    await p.evaluate(breakIt);
    await p.click('#exp');
    await p.waitForFunction((t) => document.getElementById('msg').textContent === t, NO_ENCODER, { timeout: 300_000 });
    assert.deepEqual(await status(p), { text: NO_ENCODER, err: true, ok: false }, label);
    await p.waitForFunction(() => !document.getElementById('exp').disabled);
    assert.equal(await p.evaluate(() => document.getElementById('pbox').hidden), true, label);
    await p.context().close();
  }
  await page.context().close();
});

/**
 * The boxes (in pixels of a W × H surface) where the painter draws each word of a text
 * with the page's style, measured in the page.
 */
function wordBoxes(page, text, W, H) {
  return page.evaluate(async ([t, w, h]) => {
    const { layoutSubs, wordSpot } = await import('/vexlo-subtitle/look/layout.js');
    const { measurerOf } = await import('/vexlo-subtitle/look/draw.js');
    const { ST } = await import('/vexlo-subtitle/look/style.js');
    const measure = measurerOf(new OffscreenCanvas(1, 1).getContext('2d'));
    const lay = layoutSubs(t, w, h, ST, measure);
    return t.split(' ').map((_, k) => {
      const spot = wordSpot(lay, k, ST.align, measure);
      return { x: spot.x, y: spot.y - lay.fs / 2, w: measure(spot.text, lay.font), h: lay.fs };
    });
  }, [text, W, H]);
}

/**
 * Counts the highlight-yellow and the white pixels inside a box of an RGB(A) image.
 * `at(x, y)` gives [r, g, b] of a pixel, or null where nothing is drawn.
 */
function inks(box, at) {
  let yellow = 0, white = 0;
  for (let y = Math.ceil(box.y); y < box.y + box.h; y++) {
    for (let x = Math.ceil(box.x); x < box.x + box.w; x++) {
      const px = at(x, y);
      if (!px) continue;
      const [r, g, b] = px;
      if (r > 150 && g > 110 && r - b > 100) yellow++;
      else if (r > 190 && g > 190 && b > 190) white++;
    }
  }
  return { yellow, white };
}

test('the spoken word in its colour: the preview and an exported frame at the same time light the same word', { timeout: 900_000 }, async () => {
  const src = makeVideo({ w: 1280, h: 720, dur: 4, fps: 30, color: '#000000' });
  const words = [{ w: 'Eins', s: 1, e: 1.6 }, { w: 'Zwei', s: 1.7, e: 2.3 }, { w: 'Drei', s: 2.4, e: 2.9 }];
  const text = 'Eins Zwei Drei';
  const page = await openTool(browser, srv.origin);
  await loadVideo(page, src);
  await page.evaluate(async (ws) => (await import('/vexlo-subtitle/work.js')).reset({ heard: ws, words: ws, cues: [{ s: 1, e: 3, t: 'Eins Zwei Drei' }] }), words);
  await page.click('#bg button[data-v="none"]');
  await page.click('#hl button[data-v="color"]');

  // The preview at 2.0 s, inside the second word.
  await page.evaluate(() => new Promise((done) => {
    const v = document.getElementById('vid');
    v.addEventListener('seeked', () => done(), { once: true });
    v.currentTime = 2;
  }));
  const ov = await page.evaluate(() => {
    const c = document.getElementById('ov');
    return { w: c.width, h: c.height, px: [...c.getContext('2d').getImageData(0, 0, c.width, c.height).data] };
  });
  const overlayAt = (x, y) => {
    const i = (y * ov.w + x) * 4;
    return ov.px[i + 3] > 200 ? ov.px.slice(i, i + 3) : null;
  };
  const [first, second] = (await wordBoxes(page, text, ov.w, ov.h)).map((b) => inks(b, overlayAt));
  assert.ok(second.yellow > 50 && second.white < second.yellow / 10, `preview, second word: ${JSON.stringify(second)}`);
  assert.ok(first.white > 50 && first.yellow === 0, `preview, first word: ${JSON.stringify(first)}`);

  // Frame 60 of the export is at 2.0 s.
  const out = await exportOnce(page);
  const rgb = frameRGB(out.file, 60);
  const frameAt = (x, y) => [...rgb.subarray((y * 1280 + x) * 3, (y * 1280 + x) * 3 + 3)];
  const [exFirst, exSecond] = (await wordBoxes(page, text, 1280, 720)).map((b) => inks(b, frameAt));
  assert.ok(exSecond.yellow > 50 && exSecond.white < exSecond.yellow / 10, `export, second word: ${JSON.stringify(exSecond)}`);
  assert.ok(exFirst.white > 50 && exFirst.yellow < exFirst.white / 20, `export, first word: ${JSON.stringify(exFirst)}`);
  await page.context().close();
});
