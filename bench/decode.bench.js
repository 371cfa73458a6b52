// Sound extraction of a real-size video: 1080p at about 16 Mbit/s with stereo AAC,
// 10 minutes (about 1.2 GB), stored as phones store it (sound and picture in
// half-second chunks) and as ffmpeg stores it (a sound packet between every two
// frames, so the sound is spread over the whole file). On the real tool page the sound is decoded to 16 kHz
// mono (decodeAudio) and packed as WAV (wav), in headless Chromium and in the real
// shell (WebKitGTK under a private Xvfb display); ffmpeg does the same extraction on
// the same file in the same run. Prints the time of each step and the peak resident
// memory: the renderer's (VmHWM, started afresh from its size before the extraction,
// which is printed beside it) and ffmpeg's (maxrss). The shell's own decoding of a file it
// was handed (build/sound-decode-bench: the "sound" job in the media process) is timed
// beside ffmpeg's `-ac 1 -ar 16000 -f f32le` on the same file, its samples held against
// ffmpeg's (the signal-to-difference ratio). Needs the build.
//   node bench/decode.bench.js [--minutes N] [--runs N] [--chromium-only] [--shell-native-only]
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, startServer, launchBrowser, openTool } from '../tests/e2e/harness.js';
import { longVideo } from '../tests/fixtures/media.js';
import { descendants, peakResident, resetPeak, resident, settled } from './procs.js';

const args = process.argv.slice(2);
const opt = (name, fallback) => (args.includes(name) ? Number(args[args.indexOf(name) + 1]) : fallback);
const minutes = opt('--minutes', 10);
const runs = opt('--runs', 3);
const MiB = (b) => `${(b / 1048576).toFixed(0)} MiB`;

/** The extraction on the tool page, run inside the page: decode, then pack. */
const EXTRACT = async () => {
  const { S } = await import('/vexlo-subtitle/state.js');
  const { decodeAudio } = await import('/vexlo-subtitle/speech/audio.js');
  const { wav } = await import('/vexlo-subtitle/speech/wav.js');
  const t0 = performance.now();
  const sound = await decodeAudio(S.file);
  const t1 = performance.now();
  const blob = await wav(sound);
  const t2 = performance.now();
  return { decode: t1 - t0, wav: t2 - t1, frames: sound.length, bytes: blob.size };
};

/** Resolves once the page's own decoding of the loaded video (for its peaks) has ended, so that it does not share the machine with the one measured. */
const OWN_PASS_DONE = async () => {
  const { videoFacts } = await import('/vexlo-subtitle/facts.js');
  while (!videoFacts().peaks?.done) await new Promise((r) => setTimeout(r, 50));
  return null;
};

function line(engine, r, before, peak) {
  console.log(`${engine.padEnd(24)} decode ${(r.decode / 1000).toFixed(2)} s + wav ${(r.wav / 1000).toFixed(2)} s = `
    + `${((r.decode + r.wav) / 1000).toFixed(2)} s   peak ${MiB(peak)} (${MiB(before)} before)   ${r.frames} samples, WAV ${MiB(r.bytes)}`);
}

function ffmpegRun(file) {
  const t0 = performance.now();
  const out = spawnSync('ffmpeg', ['-hide_banner', '-nostats', '-loglevel', 'info', '-benchmark', '-i', file, '-vn', '-ac', '1', '-ar', '16000', '-f', 'wav', '-y', '/dev/null'],
    { encoding: 'utf8', timeout: 600_000 });
  const ms = performance.now() - t0;
  const maxrss = Number(/maxrss=(\d+)kB/.exec(out.stdout + out.stderr)?.[1] ?? 0) * 1024;
  console.log(`${'ffmpeg (same file)'.padEnd(24)} ${(ms / 1000).toFixed(2)} s   peak ${MiB(maxrss)}`);
}

/**
 * The shell's native decoding in the media process, beside ffmpeg's decoding to the same
 * 16 kHz mono float: times, and how far apart the two sounds are.
 * @param {string} file
 */
function shellNative(file) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'vexlo-sound-bench-'));
  try {
    const ours = path.join(dir, 'ours.f32'), theirs = path.join(dir, 'ffmpeg.f32');
    const t0 = performance.now();
    const run = spawnSync(path.join(ROOT, 'build/sound-decode-bench'), [file, '--out', ours], { encoding: 'utf8', timeout: 600_000 });
    const oursMs = performance.now() - t0;
    if (run.status !== 0) throw new Error(`sound-decode-bench: ${run.stderr}`);
    const t1 = performance.now();
    const ff = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-vn', '-ac', '1', '-ar', '16000', '-f', 'f32le', '-y', theirs], { timeout: 600_000 });
    const ffMs = performance.now() - t1;
    if (ff.status !== 0) throw new Error(`ffmpeg: ${ff.stderr}`);
    const a = new Float32Array(readFileSync(ours).buffer.slice(0)), b = new Float32Array(readFileSync(theirs).buffer.slice(0));
    // ffmpeg mixes stereo to mono at 0.707 a channel, the page (and so the shell) averages:
    // the two are held against each other at the level that fits best.
    const n = Math.min(a.length, b.length);
    let ab = 0, aa = 0;
    for (let i = 0; i < n; i++) { ab += a[i] * b[i]; aa += a[i] * a[i]; }
    const gain = aa ? ab / aa : 1;
    let signal = 0, diff = 0;
    for (let i = 0; i < n; i++) { signal += b[i] * b[i]; diff += (gain * a[i] - b[i]) ** 2; }
    console.log(`${'shell, media process'.padEnd(24)} ${(oursMs / 1000).toFixed(2)} s = ${(oursMs / ffMs).toFixed(2)} × ffmpeg's ${(ffMs / 1000).toFixed(2)} s `
      + `(target ≤ 1.5 ×)   ${a.length} samples, ffmpeg ${b.length}   ${(10 * Math.log10(signal / diff)).toFixed(1)} dB from ffmpeg's sound`
      + ` (its level × ${gain.toFixed(3)})`);
    console.log(`${''.padEnd(24)} ${run.stdout.trim()}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function inChromium(file) {
  const server = await startServer();
  const browser = await launchBrowser();
  const cdp = await browser.newBrowserCDPSession();
  try {
    for (let run = 0; run < runs; run++) {
      const page = await openTool(browser, server.origin);
      await page.setInputFiles('#drop input[type=file]', file);
      await page.waitForFunction(() => !document.getElementById('go').disabled, null, { timeout: 120000 });
      await page.evaluate(OWN_PASS_DONE);
      const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
      const renderers = processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
      await Promise.all(renderers.map((pid) => settled(pid)));
      renderers.forEach(resetPeak);
      const before = new Map(renderers.map((pid) => [pid, resident(pid)]));
      const r = await page.evaluate(EXTRACT);
      // The page's renderer is the one whose peak grew the most.
      const grown = [...before].map(([pid, was]) => [pid, peakResident(pid) - was]).sort((a, b) => b[1] - a[1]);
      line(`Chromium, run ${run + 1}`, r, before.get(grown[0][0]), peakResident(grown[0][0]));
      await page.context().close();
    }
  } finally {
    await browser.close();
    server.stop();
  }
}

async function inShell(file) {
  const { freshUser, openSession, toolPageLoaded, waitFor } = await import('../tests/desktop/shell.js');
  for (let run = 0; run < runs; run++) {
    const user = freshUser();
    const session = await openSession(user.env);
    try {
      await toolPageLoaded(session);
      await session.chooseFile('#drop input[type=file]', file);
      await waitFor(() => session.run(`return !document.getElementById('go').disabled`), 120000, 'the video');
      await session.run(`window.__own = false; (${OWN_PASS_DONE})().then(() => { window.__own = true; }); return null;`);
      await waitFor(() => session.run('return window.__own'), 600_000, 'the page\'s own decoding');
      // Started here, read back by polling: one WebDriver call never waits for the whole work.
      const [web] = descendants(session.driverPid, (cmd) => cmd.includes('WebKitWebProcess'));
      // Loading the video reads much of the file through the web process once; the peak counts from after that.
      await settled(web);
      resetPeak(web);
      const before = resident(web);
      await session.run(`window.__bench = null; (${EXTRACT})().then((r) => { window.__bench = r; }, (e) => { window.__bench = { error: String(e) }; }); return null;`);
      const r = await waitFor(() => session.run('return window.__bench'), 600_000, 'the extraction');
      if (r.error) throw new Error(r.error);
      line(`real shell, run ${run + 1}`, r, before, peakResident(web));
    } finally {
      await session.close();
    }
  }
}

/** @type {Array<['phone'|'ffmpeg', string]>} */
const layouts = [['phone', 'sound and picture in half-second chunks'], ['ffmpeg', 'a sound packet between every two frames']];
if (args.includes('--shell-inner')) {
  // The outer run starts this one with a layout of its list.
  const layout = /** @type {'phone'|'ffmpeg'} */ (args[args.indexOf('--layout') + 1]);
  await inShell(longVideo({ seconds: minutes * 60, layout }));
} else {
  console.log(`load average: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')} on ${os.cpus().length} CPUs (figures grow with it)`);
  for (const [layout, what] of layouts) {
    const file = longVideo({ seconds: minutes * 60, layout });
    console.log(`\nvideo: ${minutes} min, 1920×1080, ${MiB(statSync(file).size)}, stereo AAC 48 kHz; ${what}`);
    ffmpegRun(file);
    shellNative(file);
    if (args.includes('--shell-native-only')) continue;
    await inChromium(file);
    if (!args.includes('--chromium-only')) {
      // The shell needs an X display with a window manager: the desktop tests' set-up gives one.
      const inner = spawnSync('bash', ['-c', `. tests/desktop/display.sh; "\${with_session_bus[@]}" timeout 1800 node bench/decode.bench.js --shell-inner --layout ${layout} --minutes ${minutes} --runs ${runs} 2>>"\${TMPDIR:-/tmp}/vexlo-decode-bench.log"`],
        { cwd: ROOT, stdio: ['ignore', 'inherit', 'inherit'] });
      if (inner.status !== 0) console.log(`real shell (WebKitGTK): failed; see ${os.tmpdir()}/vexlo-decode-bench.log`);
    }
    ffmpegRun(file);
  }
}
