// Burned-in export speed: wall time of an export divided by the video's duration for a
// 60 s 1080p30 clip with sound, and the peak memory of the page's process, in headless
// Chromium and in the real shell (WebKitGTK under a private Xvfb display).
//   node bench/export.bench.js [--chromium-only] [--seconds N]
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, startServer, launchBrowser, openTool } from '../tests/e2e/harness.js';
import { makeVideo } from '../tests/fixtures/media.js';
import { loadVideo, seedCues } from '../tests/e2e/lookKit.js';

const args = process.argv.slice(2);
const seconds = Number(args[args.indexOf('--seconds') + 1]) || 60;
const DONE = 'Fertig. Das Video mit Untertiteln ist gespeichert.';

/** Cues every other second, so half the frames carry a subtitle. */
const cues = Array.from({ length: Math.floor(seconds / 2) }, (_, i) => ({ s: 2 * i, e: 2 * i + 1, t: `Untertitel Nummer ${i + 1} im Test` }));

/** Resident memory (bytes) of the processes below `root` whose command line passes `pick`. */
function residentBelow(root, pick) {
  const kids = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!kids.has(ppid)) kids.set(ppid, []);
      kids.get(ppid).push(Number(pid));
    } catch { /* gone meanwhile */ }
  }
  let sum = 0;
  const walk = (pid) => {
    for (const kid of kids.get(pid) || []) {
      try {
        const cmd = readFileSync(`/proc/${kid}/cmdline`, 'utf8');
        if (pick(cmd)) sum += Number(readFileSync(`/proc/${kid}/statm`, 'utf8').split(' ')[1]) * 4096;
      } catch { /* gone meanwhile */ }
      walk(kid);
    }
  };
  walk(root);
  return sum;
}

/** Samples `measure` every 200 ms until stopped; returns the peak. */
function peakOf(measure) {
  let peak = 0;
  const timer = setInterval(() => { peak = Math.max(peak, measure()); }, 200);
  return () => { clearInterval(timer); return Math.max(peak, measure()); };
}

const mb = (bytes) => (bytes / 1048576).toFixed(0);

function report(engine, wallMs, baseBytes, peakBytes, file) {
  const frames = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-count_packets',
    '-show_entries', 'stream=nb_read_packets', '-of', 'csv=p=0', file], { encoding: 'utf8' }).trim();
  console.log(`${engine.padEnd(22)} ${(wallMs / 1000).toFixed(1).padStart(7)} s   ${(wallMs / 1000 / seconds).toFixed(2).padStart(5)} × real time` +
    `   page memory ${mb(baseBytes)} MiB before, ${mb(peakBytes)} MiB at peak   frames ${frames}`);
}

async function inChromium(src) {
  const srv = await startServer();
  const browser = await launchBrowser();
  try {
    const page = await openTool(browser, srv.origin);
    await loadVideo(page, src);
    await seedCues(page, cues);
    const memory = () => residentBelow(process.pid, (cmd) => cmd.includes('--type=renderer'));
    const base = memory();
    const stop = peakOf(memory);
    const t0 = Date.now();
    const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 0 }), page.click('#exp')]);
    const wall = Date.now() - t0;
    const peak = stop();
    const file = path.join(os.tmpdir(), `vexlo-bench-${process.pid}.mp4`);
    await dl.saveAs(file);
    report('Chromium (headless)', wall, base, peak, file);
  } finally {
    await browser.close();
    srv.stop();
  }
}

async function inShell(src) {
  const { freshUser, openSession, toolPageLoaded, waitFor } = await import('../tests/desktop/shell.js');
  const user = freshUser();
  const session = await openSession(user.env);
  try {
    await toolPageLoaded(session);
    // The file goes over in pieces: one WebDriver message of this size is refused.
    const bytes = readFileSync(src);
    const PIECE = 4 << 20;
    await session.run('window.__benchParts = []');
    for (let at = 0; at < bytes.length; at += PIECE) {
      await session.run(`window.__benchParts.push(Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0)))`,
        bytes.subarray(at, at + PIECE).toString('base64'));
    }
    await session.runAsync(`const done = arguments[0];
      const dt = new DataTransfer();
      dt.items.add(new File(window.__benchParts, 'bench.mp4', { type: 'video/mp4' }));
      delete window.__benchParts;
      const input = document.querySelector('#drop input[type=file]');
      input.files = dt.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      done(null);`);
    await waitFor(() => session.run(`return document.getElementById('vinfo').textContent.startsWith('bench.mp4 · ')`), 120000, 'the video');
    await session.runAsync(`const [list, done] = arguments;
      import('/vexlo-subtitle/work.js').then(({ reset }) => { reset({ cues: list }); done(null); });`, cues);
    const memory = () => residentBelow(session.driverPid, (cmd) => cmd.includes('WebKitWebProcess'));
    const base = memory();
    const stop = peakOf(memory);
    const t0 = Date.now();
    await session.run(`document.getElementById('exp').click()`);
    const msg = await waitFor(async () => {
      const m = await session.run(`const m = document.getElementById('msg'); return m.className.includes('err') || m.textContent === arguments[0] ? m.textContent : ''`, DONE);
      return m || null;
    }, 3_600_000, 'the end of the export');
    const wall = Date.now() - t0;
    const peak = stop();
    if (msg !== DONE) throw new Error(`the shell's export failed: ${msg}`);
    const file = path.join(user.downloads, 'bench - Untertitel.mp4');
    await waitFor(() => { try { return readFileSync(file).length > 0; } catch { return false; } }, 60000, 'the download');
    report('real shell (WebKitGTK)', wall, base, peak, file);
  } finally {
    await session.close();
  }
}

const src = makeVideo({ w: 1920, h: 1080, dur: seconds, fps: 30, tone: true });
if (args.includes('--shell-inner')) {
  await inShell(src);
} else {
  console.log(`load average: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')} on ${os.cpus().length} CPUs (figures grow with it)`);
  console.log(`clip: ${seconds} s, 1920×1080, 30 fps, AAC sound; ${cues.length} cues`);
  await inChromium(src);
  if (!args.includes('--chromium-only')) {
    // The shell needs an X display with a window manager: the desktop tests' set-up gives one.
    const inner = spawnSync('bash', ['-c', `. tests/desktop/display.sh; "\${with_session_bus[@]}" node bench/export.bench.js --shell-inner --seconds ${seconds} 2>>"\${TMPDIR:-/tmp}/vexlo-export-bench.log"`],
      { cwd: ROOT, stdio: ['ignore', 'inherit', 'inherit'] });
    if (inner.status !== 0) console.log(`real shell (WebKitGTK): failed; see ${os.tmpdir()}/vexlo-export-bench.log`);
  }
}
