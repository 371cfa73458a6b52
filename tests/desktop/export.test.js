// The burned-in export inside the real shell: the shell makes the file itself (FFmpeg's
// libraries, x264) from the file the user handed over, and writes it into the user's
// Downloads folder. The videos are named on the app's command line, so the shell knows
// them as it knows a file chosen in its chooser.
import { describe, it, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { freshUser, openSession, toolPageLoaded, waitFor } from './shell.js';
import { DONE, chooseVideo, exportEnded, exportVideo, playErrors, probe, seedCues } from './tool.js';
import { makeVideo, recoloured } from '../fixtures/media.js';

/** ffprobe's format tag a file muxed by FFmpeg's libraries carries (the page's own export writes none). */
const muxer = (file) => JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format_tags=encoder', '-of', 'json', file],
  { encoding: 'utf8', timeout: 60_000 })).format.tags?.encoder ?? '';

/**
 * Frame `n` of a file as RGB, after the ffmpeg filters `vf`; ffmpeg turns it upright and
 * converts it by the range and matrix each file is labelled with.
 */
function rgb(file, n, vf = 'null') {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', `${vf},select=eq(n\\,${n})`, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { maxBuffer: 64 << 20, timeout: 120_000 });
}

/**
 * ffmpeg's HLG → BT.709 conversion: to display light (100 cd/m² as 1), BT.709 primaries, the
 * Möbius tone curve on the brightest channel, then zscale's BT.709 signal for an SDR display
 * (the inverse of BT.1886's gamma 2.4, as the app's operator) and matrix, limited range.
 */
const REFERENCE = 'zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=mobius:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p';

/** Mean absolute difference of two pictures of the same size, per channel value. */
function meanDiff(a, b) {
  assert.equal(a.length, b.length, 'the same picture size');
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += Math.abs(a[i] - b[i]);
  return sum / a.length;
}

describe('burned-in export in the real shell', () => {
  let user;
  let session;
  /** A window of its own, started with the videos it will be handed. */
  async function open(...files) {
    user = freshUser();
    session = await openSession(user.env, undefined, files);
    await toolPageLoaded(session);
  }
  afterEach(() => session?.close());

  const results = () => session.run(`return document.getElementById('results').textContent`);

  /**
   * The stage's HDR preview of frame `n` as RGB, at the size it is drawn on screen: the
   * video stands at the middle of that frame, and the view has drawn it.
   */
  async function previewFrame(n, fps) {
    const got = await session.runAsync(`const [t, done] = arguments;
      const v = document.getElementById('vid');
      const c = document.getElementById('hdr');
      v.pause();
      v.addEventListener('seeked', () => requestAnimationFrame(() => requestAnimationFrame(() => {
        const copy = document.createElement('canvas');
        copy.width = c.width;
        copy.height = c.height;
        const x = copy.getContext('2d');
        x.drawImage(c, 0, 0);
        const px = x.getImageData(0, 0, c.width, c.height).data;
        let bin = '';
        for (let i = 0; i < px.length; i += 4) bin += String.fromCharCode(px[i], px[i + 1], px[i + 2]);
        done({ hidden: c.hidden, w: c.width, h: c.height, rgb: btoa(bin) });
      })), { once: true });
      v.currentTime = t;`, (n + 0.5) / fps);
    assert.equal(got.hidden, false, 'the HDR preview is on');
    return { w: got.w, h: got.h, rgb: Buffer.from(got.rgb, 'base64') };
  }

  it('writes a playable MP4 with every frame and the sound into the Downloads folder, under a free name', async () => {
    const src = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, tone: true });
    await open(src);
    await chooseVideo(session, src);
    await seedCues(session, [{ s: 0.2, e: 1.2, t: 'Untertitel im Fenster' }]);
    const base = src.split('/').pop().replace(/\.mp4$/, '');
    const names = [`${base} - Untertitel.mp4`, `${base} - Untertitel (1).mp4`];
    for (const name of names) {
      assert.deepEqual(await exportVideo(session), { text: DONE, cls: 'msg ok' });
      const file = join(user.downloads, name);
      assert.ok(existsSync(file), `${name} in ${readdirSync(user.downloads)}`);
      assert.equal(await results(), `Gespeichert im Downloads-Ordner: ${name} (${(statSync(file).size / 1048576).toFixed(1)} MB)`);
      assert.match(muxer(file), /^Lavf/, 'made by the shell');

      const s = probe(src);
      const o = probe(file);
      assert.deepEqual([o.v.codec_name, o.v.width, o.v.height], ['h264', 640, 360]);
      assert.equal(o.v.nb_read_frames, s.v.nb_read_frames, 'every source frame');
      assert.equal(o.v.start_time, s.v.start_time, 'the source timing');
      assert.equal(o.a?.codec_name, 'aac', 'the sound is kept');
      assert.ok(Math.abs(Number(o.format.duration) - Number(s.format.duration)) <= 0.05, `duration ${o.format.duration}`);
      assert.equal(playErrors(file), '', 'the whole file decodes without an error');
    }
    assert.deepEqual(readdirSync(user.downloads).sort(), names.slice().sort());
  });

  it('cancel leaves no file', async () => {
    // Long enough that the export still runs when its progress shows, on a fast machine too.
    const src = makeVideo({ w: 1280, h: 720, dur: 60, fps: 30, tone: true });
    await open(src);
    await chooseVideo(session, src);
    await seedCues(session, [{ s: 0.2, e: 1.2, t: 'Untertitel im Fenster' }]);
    await session.run(`document.getElementById('msg').textContent = ''; document.getElementById('exp').click()`);
    await waitFor(() => session.run(`return /^Exportiert · 0:(0[1-9]|[1-4]\\d) \\/ 1:00$/.test(document.getElementById('ptxt').textContent)`),
      120000, 'the export under way');
    assert.equal(readdirSync(user.downloads).length, 1, 'the unfinished file grows in the Downloads folder');
    await session.run(`document.getElementById('pcancel').click()`);
    assert.deepEqual(await exportEnded(session), { text: 'Abgebrochen.', cls: 'msg' });
    await waitFor(() => readdirSync(user.downloads).length === 0, 10000, 'the partial file to go');
    assert.equal(await results(), '');
  });

  /**
   * Loads an HLG clip (a 640×360 picture turned upright by `rotate`), waits for the load line
   * to name it HDR, and exports it: the export is BT.709, near ffmpeg's own conversion, and
   * the preview shows what the export has.
   */
  async function hdrExportMatches(src, { rotate = 0, reference = true, tolerance = 4 } = {}) {
    await open(src);
    await chooseVideo(session, src);
    const size = rotate % 180 ? '360×640' : '640×360';
    await waitFor(() => session.run(`return document.getElementById('vinfo').textContent.endsWith(arguments[0])`, ` · ${size} · 0:01 · HDR → SDR`),
      30000, 'the load line to say that the HDR video is shown upright as SDR');
    const preview = await previewFrame(10, 30);
    await seedCues(session, [{ s: 0.8, e: 1, t: 'Ende' }]);
    assert.deepEqual(await exportVideo(session), { text: DONE, cls: 'msg ok' });
    const [name] = readdirSync(user.downloads);
    const file = join(user.downloads, name);
    const o = probe(file);
    assert.deepEqual([o.v.width, o.v.height, o.v.color_primaries, o.v.color_transfer, o.v.color_space, o.v.color_range],
      [rotate % 180 ? 360 : 640, rotate % 180 ? 640 : 360, 'bt709', 'bt709', 'bt709', 'tv'], 'upright, labelled BT.709 limited range');
    if (reference) {
      // The reference: ffmpeg's own HLG → BT.709 conversion of the same frame (it turns the
      // picture upright by itself). Tolerance: a mean difference of at most 12 per channel
      // value, and at most half that of the unconverted pixels.
      const ref = rgb(src, 10, REFERENCE);
      const ours = meanDiff(rgb(file, 10), ref);
      const unconverted = meanDiff(rgb(src, 10, 'format=yuv420p'), ref);
      // Measured: 9.8 against 36.6. The tone curves differ (BT.2390 here, Möbius there), most
      // in the brightest and most saturated colours.
      assert.ok(ours <= 12, `mean difference to ffmpeg's conversion ${ours.toFixed(2)} (unconverted ${unconverted.toFixed(2)})`);
      assert.ok(ours * 2 <= unconverted, `closer than the unconverted pixels: ${ours.toFixed(2)} against ${unconverted.toFixed(2)}`);
    }
    // The preview draws the same frame through the same operator, from the web view's
    // 8-bit picture and a sampled table: close to the export, far from the signal as it is.
    const exported = rgb(file, 10, `scale=${preview.w}:${preview.h}:flags=area`);
    const signal = rgb(src, 10, `scale=${preview.w}:${preview.h}:flags=area,format=yuv420p`);
    const previewDiff = meanDiff(preview.rgb, exported);
    // Measured: 2.1 against 38.6 for the signal shown as it is.
    assert.ok(previewDiff <= tolerance, `the preview within ${previewDiff.toFixed(2)} of the export`);
    assert.ok(previewDiff * 4 <= meanDiff(preview.rgb, signal), 'the preview is converted');
  }

  it('turns an HLG phone clip with a rotation tag upright and into BT.709, as ffmpeg converts it and as the preview shows it', async () => {
    await hdrExportMatches(makeVideo({ w: 640, h: 360, dur: 1, fps: 30, tone: true, vcodec: 'libx265', hlg: true, rotate: 90 }), { rotate: 90 });
  });

  // QuickTime's colour atom in its own form (nclc), as the stream names HLG too, over a
  // stream that names no colours, and saying BT.709 over an HLG stream: HDR in every case,
  // and the preview shows what the export has.
  const quickTime = () => makeVideo({ w: 640, h: 360, dur: 1, fps: 30, tone: true, vcodec: 'libx265', hlg: true, ext: 'mov' });
  for (const [what, src, tolerance] of /** @type {[string, () => string, number][]} */ ([
    ['an nclc atom', quickTime, 4],
    ['an nclc HLG atom over a stream that names no colours', () => recoloured(quickTime(), { stream: 'unnamed' }), 4],
    // The web view decodes this clip's colours with the BT.709 matrix its atom names, the
    // export with the stream's BT.2020 one, before both tone-map: measured 4.7.
    ['an nclc atom that says BT.709 over an HLG stream', () => recoloured(quickTime(), { atom: 'bt709' }), 6],
  ])) {
    it(`a QuickTime HLG clip with ${what}: "HDR → SDR", and the preview matches the export`, async () => {
      const file = src();
      const bytes = readFileSync(file);
      const at = bytes.indexOf('colr');
      assert.equal(at > 0 && bytes.toString('latin1', at + 4, at + 8), 'nclc', 'the clip carries the QuickTime form of the colour atom');
      await hdrExportMatches(file, { reference: false, tolerance });
    });
  }

  /** The stage's state in one look: the export under way, the player's source, the still, and the video's facts as the page reads them. */
  const stageNow = () => session.runAsync(`const [done] = arguments;
    import('/vexlo-subtitle/player.js').then((view) => {
      const v = document.getElementById('vid');
      done({ running: !document.getElementById('pbox').hidden, src: v.getAttribute('src'), still: !document.getElementById('still').hidden,
        playhead: view.playhead(), length: view.videoLength(), time: v.currentTime, ready: v.readyState });
    });`);

  /** The stage's elements of these ids drawn over one another, at the overlay's pixel size, as RGB. */
  const pictureOf = (...ids) => session.run(`const ov = document.getElementById('ov');
    const c = document.createElement('canvas');
    c.width = ov.width;
    c.height = ov.height;
    const x = c.getContext('2d');
    for (const id of arguments) x.drawImage(document.getElementById(id), 0, 0, c.width, c.height);
    const px = x.getImageData(0, 0, c.width, c.height).data;
    let bin = '';
    for (let i = 0; i < px.length; i += 4) bin += String.fromCharCode(px[i], px[i + 1], px[i + 2]);
    return btoa(bin);`, ...ids).then((b64) => Buffer.from(b64, 'base64'));

  /** Seeks the stage's video to `t` and waits until the stage has drawn it. */
  const seekTo = (t) => session.runAsync(`const [t, done] = arguments; const v = document.getElementById('vid');
      v.addEventListener('seeked', () => requestAnimationFrame(() => requestAnimationFrame(() => done(null))), { once: true });
      v.currentTime = t;`, t);

  /**
   * Seeks the stage's video of `src` (a moving picture, `fps` frames a second, standing at
   * its start) to `t` and returns the player's picture there. WebKit hands the sought frame
   * to a canvas some time after 'seeked', later on a busy machine: the picture counts once
   * it is nearer ffmpeg's frame at `t` than ffmpeg's first frame, and holds from one read
   * to the next. (Measured: 10 against 16 for the sought frame, the other way round before.)
   */
  const pictureAt = async (src, fps, t) => {
    const size = await session.run(`const ov = document.getElementById('ov'); return { w: ov.width, h: ov.height }`);
    const scale = `scale=${size.w}:${size.h}:flags=area`;
    const there = rgb(src, Math.round(t * fps), scale);
    const first = rgb(src, 0, scale);
    await seekTo(t);
    let last = null;
    return waitFor(async () => {
      const now = await pictureOf('vid');
      const held = meanDiff(now, there) < meanDiff(now, first) && last !== null && meanDiff(now, last) === 0;
      last = now;
      return held ? now : null;
    }, 10000, `the player's picture at ${t} s`);
  };

  it('lets the preview\'s player go while it exports: a still of the same picture, the same playhead, the player back where it stood', async () => {
    const src = makeVideo({ w: 1280, h: 720, dur: 60, fps: 30, tone: true });
    await open(src);
    await chooseVideo(session, src);
    await seedCues(session, [{ s: 2, e: 4, t: 'Erster' }, { s: 40, e: 42, t: 'Zweiter' }]);
    const shown = await pictureAt(src, 30, 6);

    // During the export the page holds no player of its own: a still stands in for it.
    await session.run(`document.getElementById('msg').textContent = ''; document.getElementById('exp').click()`);
    const during = await waitFor(async () => {
      const now = await stageNow();
      return now.running && now.still ? now : null;
    }, 60000, 'the export under way');
    assert.equal(during.src, null, 'the player let its video go');
    assert.equal(during.playhead, 6, 'the playhead stays');
    assert.ok(Math.abs(during.length - 60) < 0.1, `the length stays: ${during.length}`);
    const still = await pictureOf('still');
    assert.ok(meanDiff(still, shown) < 2, `the still shows the picture that was on show (${meanDiff(still, shown).toFixed(2)})`);
    assert.deepEqual(await exportEnded(session), { text: DONE, cls: 'msg ok' });
    const after = await waitFor(async () => {
      const now = await stageNow();
      return !now.still && now.ready >= 2 ? now : null;
    }, 60000, 'the player back');
    assert.ok(Math.abs(after.time - 6) < 0.05, `back where it stood: ${after.time}`);
    // The player hands its new frame to a canvas a moment after it is shown; on a busy
    // machine that can take a few frames longer.
    let backDiff = Infinity;
    await waitFor(async () => (backDiff = meanDiff(await pictureOf('vid'), shown)) < 2, 10000,
      () => `showing the same picture again (${backDiff.toFixed(2)})`);

    // The player that came back drives the stage as before: it plays, and the strip's
    // playhead follows it.
    await session.run(`document.getElementById('play').click()`);
    await waitFor(() => session.run(`return document.getElementById('vid').currentTime > 6.5`), 30000, 'playback from there');
    await session.run(`document.getElementById('play').click()`);
    const head = await waitFor(() => session.runAsync(`const [done] = arguments;
      import('/vexlo-subtitle/timeline/strip.js').then(({ stripView }) => {
        const v = document.getElementById('vid');
        if (!v.paused) return done(null);
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const view = stripView();
          const x = parseFloat(document.getElementById('stripHead').style.transform.replace('translateX(', ''));
          done({ x, want: ((v.currentTime - view.start) * view.width) / view.span });
        }));
      });`), 10000, 'playback paused');
    assert.ok(Math.abs(head.x - head.want) <= 1, `the strip's playhead at the player's time: ${JSON.stringify(head)}`);

    // A jump to a subtitle during the export brings the player back there at once.
    await session.run(`document.getElementById('msg').textContent = ''; document.getElementById('exp').click()`);
    await waitFor(async () => {
      const now = await stageNow();
      return now.running && now.still ? now : null;
    }, 60000, 'the second export under way');
    await session.run(`document.querySelector('#cues .cue[data-i="1"] .ct').click()`);
    const jumped = await waitFor(async () => {
      const now = await stageNow();
      return !now.still && now.ready >= 2 ? now : null;
    }, 60000, 'the player back at the subtitle');
    assert.equal(jumped.running, true, 'while the export still runs');
    assert.ok(jumped.time > 40 && jumped.time < 42, `at the subtitle: ${jumped.time}`);
    assert.deepEqual(await exportEnded(session), { text: DONE, cls: 'msg ok' });
    assert.equal(readdirSync(user.downloads).length, 2);
  });

  it('burns the subtitle in as the preview shows it over the picture', async () => {
    const src = makeVideo({ w: 1280, h: 720, dur: 2, fps: 30, tone: true, color: '#203040' });
    await open(src);
    await chooseVideo(session, src);
    await seedCues(session, [{ s: 0.5, e: 1.5, t: 'So sieht es aus' }]);
    // The preview at frame 30 (1.0 s): the overlay over the picture, as the screen shows it.
    await seekTo(1.0 + 0.5 / 30);
    const picture = await pictureOf('vid');
    const preview = await pictureOf('vid', 'ov');
    const size = await session.run(`const ov = document.getElementById('ov'); return { w: ov.width, h: ov.height }`);
    assert.deepEqual(await exportVideo(session), { text: DONE, cls: 'msg ok' });
    const [name] = readdirSync(user.downloads);
    const frame = rgb(join(user.downloads, name), 30, `scale=${size.w}:${size.h}:flags=area`);
    // Only where the subtitle is: the pixels in which the preview differs from its picture.
    const box = [];
    for (let i = 0; i < preview.length; i += 3) {
      if (Math.abs(preview[i] - picture[i]) + Math.abs(preview[i + 1] - picture[i + 1]) + Math.abs(preview[i + 2] - picture[i + 2]) > 60) box.push(i);
    }
    assert.ok(box.length > 500, `the preview shows the subtitle (${box.length} pixels)`);
    const diff = (a, b) => box.reduce((sum, i) => sum + Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]), 0) / (box.length * 3);
    const ours = diff(frame, preview);
    const without = diff(picture, preview);
    // Measured: 35 against 158 for the picture without the subtitle. The letters stand at
    // the same place in the same colours; their edges differ, since the export paints them
    // at 1280 × 720 and is scaled down here, and the overlay paints them at its own size.
    assert.ok(ours * 3 <= without, `the exported subtitle within ${ours.toFixed(1)} of the preview's (no subtitle: ${without.toFixed(1)})`);
  });

  it('paints a two-speaker clip in the speakers\' colours where the preview does', async () => {
    const src = makeVideo({ w: 1280, h: 720, dur: 3, fps: 30, tone: true, color: '#203040' });
    await open(src);
    await chooseVideo(session, src);
    const speakers = [{ id: 'a', name: 'Anna', color: '#FFD60A' }, { id: 'b', name: 'Ben', color: '#5AC8FA' }];
    await seedCues(session, [
      { s: 0.3, e: 1.4, t: 'Erst spricht Anna', sp: ['a'] },
      { s: 1.5, e: 2.6, t: 'dann antwortet Ben', sp: ['b'] },
    ], { speakers });
    await session.run(`document.getElementById('spColors').click()`);
    assert.equal(await session.run(`return document.getElementById('spColors').checked`), true);
    const colours = speakers.map((s) => [1, 3, 5].map((i) => parseInt(s.color.slice(i, i + 2), 16)));
    /** How many pixels lie near each speaker's colour, and the middle of each colour's pixels. */
    const inks = (px) => colours.map((c) => {
      let n = 0;
      let sx = 0;
      let sy = 0;
      for (let i = 0; i < px.length; i += 3) {
        if (Math.max(Math.abs(px[i] - c[0]), Math.abs(px[i + 1] - c[1]), Math.abs(px[i + 2] - c[2])) > 40) continue;
        n++;
        sx += (i / 3) % size.w;
        sy += Math.floor(i / 3 / size.w);
      }
      return { n, x: sx / n, y: sy / n };
    });
    const size = await session.run(`const ov = document.getElementById('ov'); return { w: ov.width, h: ov.height }`);
    const frames = [27, 60]; // Anna's subtitle at 0.9 s, Ben's at 2.0 s
    const previews = [];
    for (const n of frames) {
      await seekTo((n + 0.5) / 30);
      previews.push(inks(await pictureOf('vid', 'ov')));
    }
    assert.deepEqual(await exportVideo(session), { text: DONE, cls: 'msg ok' });
    const [name] = readdirSync(user.downloads);
    frames.forEach((n, k) => {
      const shown = previews[k];
      const made = inks(rgb(join(user.downloads, name), n, `scale=${size.w}:${size.h}:flags=area`));
      const [own, other] = k === 0 ? [0, 1] : [1, 0];
      assert.ok(shown[own].n > 300 && shown[other].n === 0, `the preview paints speaker ${k + 1} in its colour: ${JSON.stringify(shown)}`);
      assert.ok(made[own].n > shown[own].n / 3 && made[other].n < made[own].n / 20,
        `the export paints speaker ${k + 1} in its colour: ${JSON.stringify(made)} (preview ${JSON.stringify(shown)})`);
      const off = Math.hypot(made[own].x - shown[own].x, made[own].y - shown[own].y);
      assert.ok(off < 0.02 * size.w, `where the preview paints it: ${off.toFixed(1)} px apart`);
    });
  });

  /**
   * The painter's picture of a text at w × h with the page's style and word `k` spoken, over the
   * RGB picture `under` of that size, as RGB; and which of its pixels the painter drew on.
   */
  const painted = async (text, k, w, h, under) => {
    const b64 = await session.runAsync(`const [text, k, w, h, done] = arguments;
      Promise.all([import('/vexlo-subtitle/look/draw.js'), import('/vexlo-subtitle/look/style.js')]).then(([{ drawSubs }, { ST }]) => {
        const c = document.createElement('canvas');
        c.width = w;
        c.height = h;
        const ctx = c.getContext('2d');
        drawSubs(ctx, w, h, text, ST, k);
        const px = ctx.getImageData(0, 0, w, h).data;
        let bin = '';
        for (let i = 0; i < px.length; i++) bin += String.fromCharCode(px[i]);
        done(btoa(bin));
      });`, text, k, w, h);
    const rgba = Buffer.from(b64, 'base64');
    const out = Buffer.from(under);
    const drawn = [];
    for (let p = 0; p < w * h; p++) {
      const a = rgba[p * 4 + 3] / 255;
      if (!a) continue;
      drawn.push(p * 3);
      for (let c = 0; c < 3; c++) out[p * 3 + c] = Math.round(rgba[p * 4 + c] * a + under[p * 3 + c] * (1 - a));
    }
    return { rgb: out, drawn };
  };

  it('burns in "Kasten" and "Wort für Wort" as the preview shows them inside a word, not as for the word before', async () => {
    const src = makeVideo({ w: 1280, h: 720, dur: 3, fps: 30, tone: true, color: '#203040' });
    await open(src);
    await chooseVideo(session, src);
    const words = [{ w: 'Heute', s: 0.4, e: 0.8 }, { w: 'zeigen', s: 0.9, e: 1.4 }, { w: 'wir', s: 1.5, e: 1.8 }, { w: 'alles', s: 1.9, e: 2.4 }];
    const text = 'Heute zeigen wir alles';
    await seedCues(session, [{ s: 0.3, e: 2.6, t: text }], { heard: words, words });
    const size = await session.run(`const ov = document.getElementById('ov'); return { w: ov.width, h: ov.height }`);
    // Frame 36 (1.2 s) lies in "zeigen" (word 1), frame 24 (0.8 s) at the end of "Heute" (word 0).
    const [inside, before] = [36, 24];
    const source = rgb(src, inside);
    for (const mode of ['box', 'word']) {
      await session.run(`document.querySelector('#hl button[data-v="' + arguments[0] + '"]').click()`, mode);
      await seekTo((before + 0.5) / 30);
      const earlier = await pictureOf('vid', 'ov');
      await seekTo((inside + 0.5) / 30);
      const preview = await pictureOf('vid', 'ov');
      for (const name of readdirSync(user.downloads)) rmSync(join(user.downloads, name));
      assert.deepEqual(await exportVideo(session), { text: DONE, cls: 'msg ok' }, mode);
      const [name] = readdirSync(user.downloads);
      const file = join(user.downloads, name);
      const diff = (a, b, at) => at.reduce((sum, i) => sum + Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]), 0) / (at.length * 3);

      // At the export's own size: the frame is the painter's picture for the word spoken then.
      const frame = rgb(file, inside);
      const now = await painted(text, 1, 1280, 720, source);
      const then = await painted(text, 0, 1280, 720, source);
      const at = [...new Set([...now.drawn, ...then.drawn])];
      const ours = diff(frame, now.rgb, at);
      const wrong = diff(frame, then.rgb, at);
      // Measured: 2.5 against 91 ("Kasten"), 1.1 against 30 ("Wort für Wort").
      assert.ok(ours * 3 <= wrong, `${mode}: the frame within ${ours.toFixed(1)} of the painter's picture for "zeigen", ${wrong.toFixed(1)} of the one for "Heute"`);
      assert.ok(ours * 3 <= diff(source, now.rgb, now.drawn), `${mode}: the subtitle is in the frame`);

      // Against the preview as the screen shows it (its own size, so the letters' edges differ):
      // nearer the preview at this time than the preview at the word before.
      const scaled = rgb(file, inside, `scale=${size.w}:${size.h}:flags=area`);
      const shown = [];
      for (let i = 0; i < preview.length; i += 3) {
        if (Math.abs(preview[i] - earlier[i]) + Math.abs(preview[i + 1] - earlier[i + 1]) + Math.abs(preview[i + 2] - earlier[i + 2]) > 60) shown.push(i);
      }
      assert.ok(shown.length > 200, `${mode}: the preview changes between the words (${shown.length} pixels)`);
      // Measured: 31 against 148 ("Kasten"), 38 against 140 ("Wort für Wort").
      const state = diff(scaled, preview, shown);
      const other = diff(scaled, earlier, shown);
      assert.ok(state * 2 <= other, `${mode}: where the previews differ, the frame within ${state.toFixed(1)} of the preview there, ${other.toFixed(1)} of the one for the word before`);
    }
  });

  it('sound an MP4 cannot carry (PCM from a MOV) comes out as AAC, and the app reads its own export again', async () => {
    const src = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, tone: true, acodec: 'pcm_s16le', ext: 'mov' });
    await open(src);
    await chooseVideo(session, src);
    await seedCues(session, [{ s: 0.2, e: 1.2, t: 'Untertitel' }]);
    assert.deepEqual(await exportVideo(session), { text: DONE, cls: 'msg ok' });
    const [name] = readdirSync(user.downloads);
    const file = join(user.downloads, name);
    assert.equal(probe(file).a?.codec_name, 'aac');
    await chooseVideo(session, file);
    await session.run(`window.__sound = null;
      Promise.all([import('/vexlo-subtitle/state.js'), import('/vexlo-subtitle/speech/audio.js')])
        .then(([{ S }, { decodeAudio }]) => decodeAudio(S.file))
        .then((sound) => { window.__sound = { length: sound.length }; }, (e) => { window.__sound = { error: String(e && e.message || e) }; });
      return null;`);
    const sound = await waitFor(() => session.run('return window.__sound'), 120000, 'the sound');
    assert.equal(sound.error, undefined);
    assert.ok(Math.abs(sound.length - 2 * 16000) <= 800, `${sound.length} samples for 2 s`);
  });

  it('another video loads after exports, again and again, in one window', async () => {
    const a = makeVideo({ w: 640, h: 360, dur: 2, fps: 30, tone: true });
    const b = makeVideo({ w: 480, h: 270, dur: 2, fps: 25, tone: true });
    await open(a, b);
    for (let round = 0; round < 3; round++) {
      await chooseVideo(session, round % 2 ? b : a);
      await seedCues(session, [{ s: 0.2, e: 1.2, t: `Runde ${round + 1}` }]);
      for (let i = 0; i < 2; i++) assert.deepEqual(await exportVideo(session), { text: DONE, cls: 'msg ok' }, `round ${round + 1}, export ${i + 1}`);
    }
    await chooseVideo(session, a);
    assert.equal(readdirSync(user.downloads).length, 6);
    assert.doesNotMatch(session.log(), /abgestürzt|Speichergrenze/, 'the web process never ended');
  });
});
