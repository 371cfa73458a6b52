// Burned-in export speed, quality and memory, in headless Chromium and in the real shell
// (WebKitGTK under a private Xvfb display), beside ffmpeg + libx264 on the same clip
// in the same run:
//  - a 60 s 1080p30 clip as phones record it (moving grain at 16 Mbit/s, AAC sound) with
//    30 cues, exported at 20 Mbit/s: wall time per second of video, PSNR above the
//    subtitles and bit rate, peak memory, and our time against libx264 "veryfast" (and
//    "medium"). The shell's memory is the PSS of all the app's processes (pages they
//    share counted once), measured once the page has settled after loading the video;
//    its peak is the export's, from the click until the preview's player, parked
//    meanwhile, gets its video back; the peak of that return is printed beside it;
//  - where a frame's time goes in the page's own export: decoding, drawing on a canvas,
//    reading the canvas back into a frame, copying a decoded frame and blending a
//    subtitle into it, and encoding, each per frame over the clip's first 300 frames;
//  - memory against the video's length: exports of 1, 3 and 10 minutes of 1080p at
//    16 Mbit/s.
//  - with --phone only: the real shell's export of 1080p30 (upright, beside ffmpeg's time
//    and PSNR, and with a rotation tag) and 4K60 (with its PSNR) for each of --lengths
//    (seconds here), its time, peak memory and file size, and of 1080p30 and 4K60 HLG clips
//    beside ffmpeg's zscale + tonemap (its time and file size);
//  - the cost of the media process: the shell's export job alone (build/export-native-bench),
//    in the benchmark's own process as the app ran it before it had a media process, and
//    through the media process as the app runs it now, in turns, beside ffmpeg's time, with
//    PSNR and size (--media-cost for this alone);
//  - with --steps only: PSNR and bit rate of libx264 veryfast at each bit rate from 10 to
//    80 Mbit/s on the clip, the table the quality switch's steps are chosen from;
//  - with --modes only: the real shell's export of the clip in each way of showing the spoken
//    word ("Aus", "Farbe", "Kasten", "Größer", "Wort für Wort"): its time beside "Aus" (the
//    median of --rounds rounds, 3 unless given), the subtitle pictures the page hands to the
//    shell (each distinct picture once, against the clip's frames) and the PSNR above the
//    subtitles.
//   node bench/export.bench.js [--chromium-only] [--seconds N] [--lengths 1,3,10] [--steps] [--media-cost] [--phone --lengths 10,60] [--modes [--rounds N]]
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, startServer, launchProfile, openTool } from '../tests/e2e/harness.js';
import { longVideo } from '../tests/fixtures/media.js';
import { seedCues } from '../tests/e2e/lookKit.js';
import { descendants, proportional, resident, settled } from './procs.js';

const args = process.argv.slice(2);
const seconds = Number(args[args.indexOf('--seconds') + 1]) || 60;
const lengths = (args.includes('--lengths') ? args[args.indexOf('--lengths') + 1] : '1,3,10').split(',').map(Number).filter(Boolean);
const rounds = Number(args[args.indexOf('--rounds') + 1]) || 3;
const DONE = 'Fertig. Das Video mit Untertiteln ist gespeichert.';
const PROFILE_FRAMES = 300;

/** Cues every other second, so half the frames carry a subtitle. */
const cuesFor = (secs) => Array.from({ length: Math.floor(secs / 2) }, (_, i) => ({ s: 2 * i, e: 2 * i + 1, t: `Untertitel Nummer ${i + 1} im Test` }));

/** Resident memory (bytes) of the processes below `root` whose command line passes `pick`. */
const residentBelow = (root, pick) => descendants(root, pick).reduce((sum, pid) => sum + resident(pid), 0);

/** Samples `measure` every 200 ms until stopped; returns the peak. */
function peakOf(measure) {
  let peak = 0;
  const timer = setInterval(() => { peak = Math.max(peak, measure()); }, 200);
  return () => { clearInterval(timer); return Math.max(peak, measure()); };
}

/**
 * Samples each figure of `measure` every 200 ms, and each one's peak for two spans: the
 * export (from the click until the page gives its parked player the video again) and the
 * player's return after it (until the picture is back). `phase` is read after each
 * sample, so a sample it still calls parked was taken before the player came back.
 * `stop` waits up to 30 s for the return and ends the sampling.
 * @param {() => Record<string, number>} measure
 * @param {() => Promise<'parked'|'returning'|'shown'>} phase
 */
function exportPeaks(measure, phase) {
  /** @type {{ export: Record<string, number>, return: Record<string, number> }} */
  const peak = { export: {}, return: {} };
  let parked = false;
  /** When `stop` gives up waiting for the return. */
  let stopAt = Infinity;
  const sampling = (async () => {
    while (Date.now() < stopAt) {
      const figures = measure();
      const now = await phase();
      if (now === 'parked') parked = true;
      const span = parked && now !== 'parked' ? peak.return : peak.export;
      for (const [k, v] of Object.entries(figures)) span[k] = Math.max(span[k] ?? 0, v);
      if (parked && now === 'shown') break;
      // Never parked (a page that keeps its player): the export's end is the end.
      if (stopAt < Infinity && !parked) break;
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  })();
  return async () => {
    stopAt = Date.now() + 30_000;
    await sampling;
    return peak;
  };
}

const mib = (bytes) => (bytes / 1048576).toFixed(0);
const frameCount = (file) => execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-count_packets',
  '-show_entries', 'stream=nb_read_packets', '-of', 'csv=p=0', file], { encoding: 'utf8' }).trim();

/** Bit rate of the quality switch the exports below run at, in Mbit/s. */
const MBIT = 20;

/**
 * ffmpeg decoding the clip and encoding it again with libx264 at the export's bit rate;
 * its time, and the file's PSNR and bit rate when `keep` names where to write it.
 */
function ffmpegTime(file, preset, keep = '/dev/null', mbit = MBIT) {
  const t0 = performance.now();
  // Every frame once, as the export writes them: ffmpeg would otherwise fill the times of a
  // clip whose times jitter with repeated frames.
  const out = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-fps_mode', 'passthrough', '-c:v', 'libx264', '-preset', preset, '-b:v', `${mbit}M`,
    '-c:a', 'copy', '-f', 'mp4', '-y', keep], { encoding: 'utf8', timeout: 1_800_000 });
  if (out.status !== 0) throw new Error(`ffmpeg failed: ${out.stderr}`);
  return (performance.now() - t0) / 1000;
}

/**
 * PSNR (dB) of an export against its source over the top 70 % of the frame, above the
 * subtitles, and the export's video bit rate (Mbit/s). Frames are paired by their
 * place in the stream, not by their times: ffmpeg moves times onto the frame rate's
 * grid, and a source whose times jitter (a clip looped without re-encoding) would
 * otherwise be compared with its neighbouring frames.
 */
export function quality(out, src) {
  const top = 'setpts=N/TB,crop=iw:trunc(ih*0.7/2)*2:0:0';
  const run = spawnSync('ffmpeg', ['-v', 'info', '-nostats', '-i', out, '-i', src, '-lavfi', `[0:v]${top}[a];[1:v]${top}[b];[a][b]psnr`,
    '-f', 'null', '-'], { encoding: 'utf8', timeout: 1_800_000 });
  const psnr = Number(/PSNR .* average:([\d.]+|inf)/.exec(run.stderr)?.[1]);
  const bits = Number(execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=bit_rate',
    '-of', 'csv=p=0', out], { encoding: 'utf8' }).trim());
  return { psnr, mbit: bits / 1e6 };
}

/** A file's size and its bit rate over `secs` seconds. @param {number} bytes @param {number} secs */
const sizeText = (bytes, secs) => `file ${(bytes / 1e6).toFixed(1)} MB, ${(bytes * 8 / secs / 1e6).toFixed(1)} Mbit/s in all`;

const qualityText = ({ psnr, mbit }) => `PSNR above the subtitles ${psnr.toFixed(2)} dB at ${mbit.toFixed(1)} Mbit/s`;

function report(engine, wallMs, secs, baseBytes, peakBytes, frames, x264, q, memory = 'memory') {
  const ratio = wallMs / 1000 / secs;
  const vs = x264 ? `   ${(wallMs / 1000 / x264).toFixed(2)} × libx264 veryfast's time` : '';
  console.log(`${engine.padEnd(30)} ${(wallMs / 1000).toFixed(1).padStart(6)} s ${ratio.toFixed(2).padStart(5)} × real time`
    + `   ${memory} ${mib(baseBytes)} MiB before, ${mib(peakBytes)} MiB at peak   frames ${frames}${vs}${q ? '   ' + qualityText(q) : ''}`);
}

/** What Chromium's lines call their memory figure: the export runs in the page's renderer. */
const CHROMIUM_MEMORY = 'renderer resident';
/** What the shell's lines call their memory figure. */
const SHELL_MEMORY = 'memory of the app (PSS of all its processes)';

/**
 * Runs inside the page: per-frame cost of each step of the export over the loaded
 * file's first `n` frames. Every step decodes too, so decoding alone comes first.
 */
const PROFILE = async (n) => {
  const { S } = await import('/vexlo-subtitle/state.js');
  const { mediabunny, touchMedia } = await import('/vexlo-subtitle/media.js');
  const { yuvOf, overlayOf, blend } = await import('/vexlo-subtitle/edit/exportBlend.js');
  const { drawSubs } = await import('/vexlo-subtitle/look/paint.js');
  const mb = await mediabunny();
  touchMedia();
  const input = new mb.Input({ source: new mb.BlobSource(S.file), formats: mb.ALL_FORMATS });
  const track = await input.getPrimaryVideoTrack();
  const W = await track.getDisplayWidth(), H = await track.getDisplayHeight();
  const canvas = document.createElement('canvas');
  canvas.width = W;
  canvas.height = H;
  const ctx = canvas.getContext('2d', { willReadFrequently: true, alpha: false });
  const sub = document.createElement('canvas');
  sub.width = W;
  sub.height = H;
  const sctx = sub.getContext('2d', { willReadFrequently: true });
  drawSubs(sctx, W, H, 'Untertitel Nummer 1 im Test');
  const overlay = overlayOf(sctx.getImageData(0, 0, W, H).data, W, H, yuvOf(null, H));
  let buf = null;
  const perFrame = async (work) => {
    const t0 = performance.now();
    let k = 0;
    for await (const s of new mb.VideoSampleSink(track).samples()) {
      try { await work(s); } finally { s.close(); }
      if (++k >= n) break;
    }
    return (performance.now() - t0) / k;
  };
  const out = {};
  out.decode = await perFrame((s) => { out.format ??= s.format; });
  out.draw = await perFrame((s) => s.draw(ctx, 0, 0, W, H));
  out.readBack = await perFrame((s) => {
    s.draw(ctx, 0, 0, W, H);
    drawSubs(ctx, W, H, 'Untertitel Nummer 1 im Test');
    new VideoFrame(canvas, { timestamp: 0 }).close();
  });
  out.blend = await perFrame(async (s) => {
    const f = s.toVideoFrame();
    buf ??= new Uint8Array(f.allocationSize());
    const planes = await f.copyTo(buf);
    blend(buf, { format: f.format, planes }, overlay);
    new VideoFrame(buf, { format: f.format, codedWidth: W, codedHeight: H, timestamp: f.timestamp, layout: planes }).close();
    f.close();
  });
  // The encoding the export itself would take on this machine (openh264 only does Constrained Baseline).
  const { pickEncoding } = await import('/vexlo-subtitle/edit/exportRender.js');
  const { shellInfo } = await import('/vexlo-subtitle/frame/shell.js');
  const blank = document.createElement('canvas');
  blank.width = W;
  blank.height = H;
  const { cfg } = await pickEncoding(W, H, 30, 40e6, blank, shellInfo()?.media);
  out.codec = cfg.codec;
  const enc = new VideoEncoder({ output: () => {}, error: (e) => console.error(e) });
  enc.configure(cfg);
  let key = 0;
  out.encode = await perFrame(async (s) => {
    const f = s.toVideoFrame();
    enc.encode(f, { keyFrame: key++ % 60 === 0 });
    f.close();
    while (enc.encodeQueueSize > 4) await new Promise((r) => setTimeout(r, 1));
  });
  const t0 = performance.now();
  await enc.flush();
  out.encode += (performance.now() - t0) / n;
  enc.close();
  input.dispose();
  return out;
};

function profileLine(engine, p) {
  const d = p.decode;
  const step = (v) => `+${(v - d).toFixed(1)}`;
  console.log(`${engine.padEnd(30)} ms per frame: decode ${d.toFixed(1)} (${p.format}); canvas draw ${step(p.draw)}; `
    + `draw + subtitle + frame from canvas ${step(p.readBack)}; copy + blend + new frame ${step(p.blend)}; encode ${step(p.encode)} (${p.codec})`);
}

/** Exports `src` with `cues` in headless Chromium; returns wall time and memory. */
async function chromiumExport(browser, srv, src, cues) {
  const page = await openTool(browser, srv.origin);
  await page.setInputFiles('#drop input[type=file]', src);
  await page.waitForFunction(() => document.getElementById('vinfo').textContent.includes(' · '), null, { timeout: 120000 });
  await seedCues(page, cues);
  await page.click(`#qual button[data-v="${MBIT}"]`);
  const memory = () => residentBelow(process.pid, (cmd) => cmd.includes('--type=renderer'));
  const base = memory();
  const stop = peakOf(memory);
  const t0 = Date.now();
  // The export ends with a download, or with an error in the status line.
  const limit = { timeout: 3_600_000 };
  const failed = page.waitForFunction(() => document.getElementById('msg').className.includes('err'), null, limit)
    .then(async () => { throw new Error(`Chromium's export failed: ${await page.textContent('#msg')}`); });
  const [dl] = await Promise.all([Promise.race([page.waitForEvent('download', limit), failed]), page.click('#exp')]);
  failed.catch(() => {});
  const wall = Date.now() - t0;
  const peak = stop();
  const file = path.join(os.tmpdir(), `vexlo-bench-${process.pid}.mp4`);
  await dl.saveAs(file);
  const frames = frameCount(file);
  const q = quality(file, src);
  rmSync(file, { force: true });
  await page.close();
  return { wall, base, peak, frames, q };
}

async function inChromium(src, x264) {
  const srv = await startServer();
  // A profile on disk, as a user's browser has: a fresh context keeps the private file system the export writes to in memory.
  const profile = mkdtempSync(path.join(os.tmpdir(), 'vexlo-bench-profile-'));
  const browser = await launchProfile(profile);
  await Promise.all(browser.pages().map((p) => p.close()));
  try {
    const page = await openTool(browser, srv.origin);
    await page.setInputFiles('#drop input[type=file]', src);
    await page.waitForFunction(() => document.getElementById('vinfo').textContent.includes(' · '), null, { timeout: 120000 });
    profileLine('Chromium (headless)', await page.evaluate(PROFILE, PROFILE_FRAMES));
    await page.close();
    const r = await chromiumExport(browser, srv, src, cuesFor(seconds));
    report('Chromium (headless)', r.wall, seconds, r.base, r.peak, r.frames, x264, r.q, CHROMIUM_MEMORY);
    for (const minutes of lengths) {
      const m = await chromiumExport(browser, srv, longVideo({ seconds: minutes * 60 }), cuesFor(minutes * 60));
      report(`Chromium, ${minutes} min 16 Mbit/s`, m.wall, minutes * 60, m.base, m.peak, m.frames, undefined, undefined, CHROMIUM_MEMORY);
    }
  } finally {
    await browser.close();
    srv.stop();
    rmSync(profile, { recursive: true, force: true });
  }
}

async function inShell(src, x264) {
  const { freshUser, openSession, toolPageLoaded, waitFor } = await import('../tests/desktop/shell.js');
  const user = freshUser();
  /**
   * Runs `work` in a window of its own, as the Chromium runs use a page (and renderer) of
   * their own: what one export leaves in the web process is then not counted in the next.
   * @template T @param {(session: any) => Promise<T>} work @returns {Promise<T>}
   */
  const inWindow = async (work, files = []) => {
    // Started with the video on its command line, the shell knows the file and exports it itself.
    const session = await openSession(user.env, undefined, files);
    try {
      await toolPageLoaded(session);
      return await work(session);
    } finally {
      await session.close();
    }
  };
  /** Loads a file through the file input, as the user's choice would. */
  const load = async (session, file) => {
    await session.chooseFile('#drop input[type=file]', file);
    await waitFor(() => session.run(`return document.getElementById('vinfo').textContent.includes(' · ')`), 120000, 'the video');
  };
  /**
   * The subtitle pictures an export in the page's style hands to the shell: its stretches of
   * one picture, and those that paint anything (the others are not sent).
   */
  const picturesPlanned = (session) => session.runAsync(`const [done] = arguments;
    Promise.all(['/vexlo-subtitle/edit/exportPlan.js', '/vexlo-subtitle/engine/spoken.js', '/vexlo-subtitle/look/draw.js',
      '/vexlo-subtitle/look/style.js', '/vexlo-subtitle/work.js', '/vexlo-subtitle/look/view.js'].map((m) => import(m)))
      .then(([plan, spoken, draw, style, work, view]) => {
        const { cues, words } = work.getState();
        const { w, h } = view.picSize();
        const lit = style.ST.hl !== 'off';
        const spans = plan.pictureSpans(cues, (c) => (lit ? spoken.wordTimes(c, words) : []));
        const ctx = document.createElement('canvas').getContext('2d');
        done({ spans: spans.length, sent: spans.filter((p) => draw.drawSubs(ctx, w, h, p.cue.t, style.ST, p.word)).length });
      });`);
  const exportOnce = (file, secs, withQuality = true, mode = null) => inWindow(async (session) => {
    // The app's process (the shell's export runs there) and the web process: their PSS
    // together, each page counted once, and the resident size of each alone.
    const below = (pick) => descendants(session.driverPid, pick);
    const sum = (pids, size) => pids.reduce((total, pid) => total + size(pid), 0);
    const memory = () => {
      const app = below((cmd) => cmd.includes('vexlo-subtitle'));
      const web = below((cmd) => cmd.includes('WebKitWebProcess'));
      return { pss: sum([...app, ...web], proportional), app: sum(app, resident), web: sum(web, resident) };
    };
    await load(session, file);
    await session.runAsync(`const [list, done] = arguments;
      import('/vexlo-subtitle/work.js').then(({ reset }) => { reset({ cues: list }); done(null); });`, cuesFor(secs));
    // The list enables the button on its next frame; a click before that does nothing.
    await waitFor(() => session.run(`return !document.getElementById('exp').disabled`), 10000, 'the export button');
    await session.run(`document.querySelector('#qual button[data-v="${MBIT}"]').click()`);
    if (mode) await session.run(`document.querySelector('#hl button[data-v="' + arguments[0] + '"]').click()`, mode);
    const pictures = await picturesPlanned(session);
    // The page reads the new video's sound once for its waveform: the export starts after that.
    for (const pid of below((cmd) => cmd.includes('WebKitWebProcess'))) await settled(pid);
    const before = memory();
    // The player's state: parked while the export runs, then its video back, then its picture.
    const phase = () => session.run(`const v = document.getElementById('vid');
      return !v.hasAttribute('src') ? 'parked' : document.getElementById('still').hidden ? 'shown' : 'returning'`);
    const stop = exportPeaks(memory, phase);
    const t0 = Date.now();
    await session.run(`document.getElementById('exp').click()`);
    const msg = await waitFor(async () => {
      const m = await session.run(`const m = document.getElementById('msg'); return m.className.includes('err') || m.textContent === arguments[0] ? m.textContent : ''`, DONE);
      return m || null;
    }, 3_600_000, 'the end of the export');
    const wall = Date.now() - t0;
    const { export: peak, return: back } = await stop();
    const split = `resident: app process ${mib(before.app)} → ${mib(peak.app)} MiB, web process ${mib(before.web)} → ${mib(peak.web)} MiB;`
      + ` the player's return after it ${back.pss ? mib(back.pss) : '–'} MiB (PSS)`;
    if (msg !== DONE) throw new Error(`the shell's export failed: ${msg}`);
    const saved = await session.run(`return document.getElementById('results').textContent`);
    const out = path.join(user.downloads, /: (.*) \(/.exec(saved)[1]);
    const frames = frameCount(out);
    const q = withQuality ? quality(out, file) : null;
    const size = sizeText(statSync(out).size, secs);
    rmSync(out, { force: true });
    return { wall, base: before.pss, peak: peak.pss, frames, q, pictures, split: `${split}\n${''.padEnd(30)} ${size}` };
  }, [file]);
  if (args.includes('--modes')) {
    const MODES = { off: 'Aus', color: 'Farbe', box: 'Kasten', grow: 'Größer', word: 'Wort für Wort' };
    const modes = Object.keys(MODES);
    // The machine is shared: each mode runs in every round, the order turned round by one each
    // time, and the median of its rounds counts.
    /** @type {Record<string, {walls: number[], pictures: {sent: number, spans: number}, frames: string, q: any}>} */
    const runs = {};
    for (let round = 0; round < rounds; round++) {
      for (const mode of [...modes.slice(round % modes.length), ...modes.slice(0, round % modes.length)]) {
        const r = await exportOnce(src, seconds, round === 0, mode);
        runs[mode] ??= { walls: [], pictures: r.pictures, frames: r.frames, q: r.q };
        runs[mode].walls.push(r.wall);
      }
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const off = median(runs.off.walls);
    for (const mode of modes) {
      const r = runs[mode];
      const wall = median(r.walls);
      console.log(`${`real shell, "${MODES[mode]}"`.padEnd(30)} ${(wall / 1000).toFixed(1).padStart(6)} s (median of ${r.walls.map((w) => (w / 1000).toFixed(1)).join(', ')})`
        + `   ${(wall / off).toFixed(2)} × "Aus"   pictures handed over ${r.pictures.sent} (${r.pictures.spans} stretches of one picture) for ${r.frames} frames`
        + `   ${qualityText(r.q)}`);
    }
    return;
  }
  if (args.includes('--phone')) {
    for (const job of phoneJobs()) {
      const r = await exportOnce(job.file, job.secs, Boolean(job.x264 || job.quality));
      report(`real shell, ${job.label}`, r.wall, job.secs, r.base, r.peak, r.frames, job.x264?.time, r.q, SHELL_MEMORY);
      console.log(`${''.padEnd(30)} ${r.split}`);
      if (job.reference) console.log(`${''.padEnd(30)} ${(r.wall / 1000 / job.reference).toFixed(2)} × ffmpeg zscale + tonemap's time`);
    }
    return;
  }
  const p = await inWindow(async (session) => {
    await load(session, src);
    await session.run(`window.__bench = null; (${PROFILE})(${PROFILE_FRAMES}).then((r) => { window.__bench = r; }, (e) => { window.__bench = { error: String(e) }; }); return null;`);
    return waitFor(() => session.run('return window.__bench'), 600_000, 'the profile');
  });
  if (p.error) throw new Error(p.error);
  profileLine('real shell (WebKitGTK)', p);
  const r = await exportOnce(src, seconds);
  report('real shell (WebKitGTK)', r.wall, seconds, r.base, r.peak, r.frames, x264, r.q, SHELL_MEMORY);
  console.log(`${''.padEnd(30)} ${r.split}`);
  for (const minutes of lengths) {
    const m = await exportOnce(longVideo({ seconds: minutes * 60 }), minutes * 60);
    report(`real shell, ${minutes} min 16 Mbit/s`, m.wall, minutes * 60, m.base, m.peak, m.frames, undefined, undefined, SHELL_MEMORY);
    console.log(`${''.padEnd(30)} ${m.split}`);
  }
}

/**
 * The shell's export alone (build/export-native-bench: the same job, without the web
 * view) at `mbit`, kept in a temporary folder: its time and the file.
 */
function nativeExport(clip, mbit, throughMedia = false) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'vexlo-bench-native-'));
  const t0 = performance.now();
  const run = spawnSync(path.join(ROOT, 'build/export-native-bench'),
    [clip, '--mbit', String(mbit), '--keep', folder, ...(throughMedia ? ['--through-media'] : [])],
    { encoding: 'utf8', timeout: 1_800_000 });
  if (run.status !== 0) throw new Error(`export-native-bench failed: ${run.stderr}`);
  return { time: (performance.now() - t0) / 1000, file: /kept: (.*)/.exec(run.stdout)?.[1] ?? '', folder, line: run.stdout.split('\n')[0] };
}

/**
 * The media process's cost: the same job on `clip`, in this process (the app before the
 * media process) and through the media process, three times each in turns; the median
 * time of each, its PSNR and size, beside ffmpeg + libx264 veryfast's `x264` seconds.
 * @param {string} clip @param {number} x264
 */
function mediaCost(clip, x264) {
  console.log(`the media process's cost: the shell's export job alone on the ${seconds} s clip, five runs each in turns (median); `
    + 'the CPU time (this process and its media processes) beside the wall time, which swings with whatever else the machine runs');
  /** @type {Record<string, number[]>} */
  const times = { in: [], through: [] };
  /** @type {Record<string, number[]>} */
  const cpu = { in: [], through: [] };
  /** @type {Record<string, {file: string, folder: string, line: string}>} */
  const last = {};
  for (let i = 0; i < 5; i++) {
    for (const way of ['in', 'through']) {
      if (last[way]) rmSync(last[way].folder, { recursive: true, force: true });
      const r = nativeExport(clip, MBIT, way === 'through');
      times[way].push(r.time);
      cpu[way].push(Number(/([\d.]+) s CPU/.exec(r.line)?.[1] ?? NaN));
      last[way] = r;
    }
  }
  const median = (/** @type {number[]} */ a) => [...a].sort((x, y) => x - y)[a.length >> 1];
  const label = { in: 'job in the window process', through: 'job in the media process' };
  for (const way of ['in', 'through']) {
    const t = median(times[way]);
    const q = quality(last[way].file, clip);
    console.log(`${label[way].padEnd(30)} ${t.toFixed(1).padStart(6)} s ${(t / seconds).toFixed(2).padStart(5)} × real time   ${qualityText(q)}`
      + `   ${(t / x264).toFixed(2)} × ffmpeg's time   CPU ${median(cpu[way]).toFixed(1)} s   runs ${times[way].map((x) => x.toFixed(1)).join(', ')} s`);
    console.log(`${''.padEnd(30)} ${last[way].line.replace(/^.*?: /, '')}`);
    rmSync(last[way].folder, { recursive: true, force: true });
  }
  const more = (/** @type {number} */ x) => `${x >= 0 ? '+' : ''}${x.toFixed(1)} %`;
  console.log(`${'the media process costs'.padEnd(30)} ${more((median(times.through) / median(times.in) - 1) * 100)} wall time, `
    + `${more((median(cpu.through) / median(cpu.in) - 1) * 100)} CPU time (target: at most +3 %)`);
}

/**
 * The quality steps: the shell's own encoder (x264 veryfast with the shell's threads) at
 * each bit rate on the clip, beside ffmpeg + libx264 veryfast at the same rate, so that
 * each step of the switch is chosen by the picture it gives.
 */
function qualitySteps(clip) {
  console.log(`quality steps: the ${seconds} s 1080p30 phone clip; the shell's export alone, and ffmpeg + libx264 veryfast`);
  for (const mbit of [10, 20, 30, 40, 80]) {
    const ours = nativeExport(clip, mbit);
    const oursQ = quality(ours.file, clip);
    rmSync(ours.folder, { recursive: true, force: true });
    const kept = path.join(os.tmpdir(), `vexlo-bench-step-${process.pid}.mp4`);
    const time = ffmpegTime(clip, 'veryfast', kept, mbit);
    const x264Q = quality(kept, clip);
    rmSync(kept, { force: true });
    console.log(`  ${String(mbit).padStart(2)} Mbit/s asked   shell: ${qualityText(oursQ)}, ${(ours.time / seconds).toFixed(2)} × real time`
      + `   ffmpeg: ${qualityText(x264Q)}, ${(time / seconds).toFixed(2)} × real time`);
  }
}

/**
 * Footage as phones and cameras record it, for the shell's export: 1080p30 upright and
 * with a rotation tag and 4K60, at each of the lengths given, and a 1080p30 HLG clip
 * of the longest length; its reference is ffmpeg's time for zscale + tonemap + libx264.
 */
function phoneJobs() {
  const jobs = [];
  for (const secs of lengths) {
    const grain = longVideo({ seconds: secs, layout: 'ffmpeg' });
    jobs.push({ label: `1080p30 ${secs} s`, file: grain, secs, x264: x264Reference(grain, secs) });
    jobs.push({ label: `1080p30 ${secs} s rotated`, file: longVideo({ seconds: secs, rotate: 90 }), secs });
    jobs.push({ label: `4K60 ${secs} s`, file: longVideo({ seconds: secs, w: 3840, h: 2160, fps: 60, mbit: 40, layout: 'ffmpeg' }), secs, quality: true });
  }
  const secs = Math.max(...lengths);
  const hlg = longVideo({ seconds: secs, hlg: true, layout: 'ffmpeg' });
  jobs.push({ label: `HLG 1080p30 ${secs} s`, file: hlg, secs, reference: hdrReferenceTime(hlg, secs) });
  // Phones record 4K HDR by default too.
  const hlg4k = longVideo({ seconds: secs, w: 3840, h: 2160, fps: 60, mbit: 40, hlg: true, layout: 'ffmpeg' });
  jobs.push({ label: `HLG 4K60 ${secs} s`, file: hlg4k, secs, reference: hdrReferenceTime(hlg4k, secs, '4K60') });
  return jobs;
}

/**
 * ffmpeg + libx264 veryfast on a clip at the export's bit rate: its time and quality,
 * printed, the figures the shell's export of the same clip stands beside.
 */
function x264Reference(file, secs) {
  const kept = path.join(os.tmpdir(), `vexlo-bench-x264-${process.pid}.mp4`);
  const time = ffmpegTime(file, 'veryfast', kept);
  const q = quality(kept, file);
  rmSync(kept, { force: true });
  console.log(`${'ffmpeg + libx264 veryfast'.padEnd(30)} ${time.toFixed(1).padStart(6)} s ${(time / secs).toFixed(2).padStart(5)} × real time   ${qualityText(q)} (1080p30 ${secs} s)`);
  return { time, q };
}

/** ffmpeg's time for an HLG clip tone-mapped to BT.709 (zscale + tonemap) and encoded as the shell does. */
function hdrReferenceTime(file, secs, size = '1080p30') {
  const kept = path.join(os.tmpdir(), `vexlo-bench-hdr-${process.pid}.mp4`);
  const t0 = performance.now();
  const out = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-vf',
    'zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=mobius:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p',
    '-c:v', 'libx264', '-preset', 'veryfast', '-b:v', `${MBIT}M`, '-c:a', 'aac', '-f', 'mp4', '-y', kept], { encoding: 'utf8', timeout: 3_600_000 });
  if (out.status !== 0) throw new Error(`ffmpeg failed: ${out.stderr}`);
  const time = (performance.now() - t0) / 1000;
  const bytes = statSync(kept).size;
  rmSync(kept, { force: true });
  console.log(`${'ffmpeg zscale + tonemap + x264'.padEnd(30)} ${time.toFixed(1).padStart(6)} s ${(time / secs).toFixed(2).padStart(5)} × real time   ${sizeText(bytes, secs)} (HLG ${size} ${secs} s)`);
  return time;
}

// Footage as a phone records it: 1080p30 with moving grain at 16 Mbit/s, stereo AAC.
const src = longVideo({ seconds, layout: 'ffmpeg' });
if (args.includes('--steps')) {
  qualitySteps(src);
} else if (args.includes('--media-cost')) {
  mediaCost(src, ffmpegTime(src, 'veryfast'));
} else if (args.includes('--shell-inner')) {
  await inShell(src, Number(args[args.indexOf('--x264') + 1]));
} else if (args.includes('--phone') || args.includes('--modes')) {
  const which = args.includes('--modes') ? `--modes --seconds ${seconds} --rounds ${rounds}` : `--phone --lengths ${lengths.join(',')}`;
  if (args.includes('--modes')) {
    console.log(`load average: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')} on ${os.cpus().length} CPUs (figures grow with it)`);
    console.log(`clip: ${seconds} s, 1920×1080, 30 fps, moving grain at 16 Mbit/s, AAC sound; ${cuesFor(seconds).length} cues of five words, at ${MBIT} Mbit/s`);
  }
  // The shell needs an X display with a window manager: the desktop tests' set-up gives one.
  const inner = spawnSync('bash', ['-c', `. tests/desktop/display.sh; "\${with_session_bus[@]}" timeout 7200 node bench/export.bench.js --shell-inner ${which} 2>>"\${TMPDIR:-/tmp}/vexlo-export-bench.log"`],
    { cwd: ROOT, stdio: ['ignore', 'inherit', 'inherit'] });
  if (inner.status !== 0) console.log(`real shell (WebKitGTK): failed; see ${os.tmpdir()}/vexlo-export-bench.log`);
} else {
  console.log(`load average: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')} on ${os.cpus().length} CPUs (figures grow with it)`);
  console.log(`clip: ${seconds} s, 1920×1080, 30 fps, moving grain at 16 Mbit/s, AAC sound; ${cuesFor(seconds).length} cues; lengths for memory: ${lengths.join(', ')} min`);
  const kept = path.join(os.tmpdir(), `vexlo-bench-x264-${process.pid}.mp4`);
  const veryfast = ffmpegTime(src, 'veryfast', kept);
  const x264q = quality(kept, src);
  rmSync(kept, { force: true });
  const medium = ffmpegTime(src, 'medium');
  console.log(`${'ffmpeg + libx264 veryfast'.padEnd(30)} ${veryfast.toFixed(1).padStart(6)} s ${(veryfast / seconds).toFixed(2).padStart(5)} × real time   ${qualityText(x264q)}`);
  console.log(`${'ffmpeg + libx264 medium'.padEnd(30)} ${medium.toFixed(1).padStart(6)} s ${(medium / seconds).toFixed(2).padStart(5)} × real time`);
  mediaCost(src, veryfast);
  await inChromium(src, veryfast);
  if (!args.includes('--chromium-only')) {
    // The shell needs an X display with a window manager: the desktop tests' set-up gives one.
    const inner = spawnSync('bash', ['-c', `. tests/desktop/display.sh; "\${with_session_bus[@]}" timeout 7200 node bench/export.bench.js --shell-inner --seconds ${seconds} --lengths ${lengths.join(',')} --x264 ${veryfast} 2>>"\${TMPDIR:-/tmp}/vexlo-export-bench.log"`],
      { cwd: ROOT, stdio: ['ignore', 'inherit', 'inherit'] });
    if (inner.status !== 0) console.log(`real shell (WebKitGTK): failed; see ${os.tmpdir()}/vexlo-export-bench.log`);
  }
}
