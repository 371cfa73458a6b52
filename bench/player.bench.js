// The preview's player in the real shell: the web process's memory while a long 1080p video
// (16 Mbit/s, stored as phones store it) loads and is sought five times, for a 10-minute
// (1.2 GB) and a 30-minute (3.7 GB) file. The video is named on the app's command line, so
// the shell knows it and the player reads it from the shell by byte ranges; --baseline BINARY
// runs another build (say main's, whose player reads a copied blob:) on the same files in
// the same run. Prints the web process's resident size before, its peak (VmHWM, started
// afresh once the page has settled) and the peak of its PSS (sampled every 200 ms), the
// address the player read, and the time until the picture was shown and of each seek.
// The videos are made with ffmpeg once, into VEXLO_MEDIA_CACHE (default
// ~/.cache/vexlo-subtitle-bench, outside the repository); --clean removes them afterwards.
//   node bench/player.bench.js [--minutes 10,30] [--baseline /path/to/vexlo-subtitle] [--clean]
import { spawnSync } from 'node:child_process';
import { rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const opt = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const minutes = opt('--minutes', '10,30').split(',').map(Number).filter(Boolean);
const baseline = opt('--baseline', '');
const SEEKS = [0.1, 0.8, 0.3, 0.95, 0.5];
const MiB = (b) => `${(b / 1048576).toFixed(0)} MiB`;
process.env.VEXLO_MEDIA_CACHE ||= path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'vexlo-subtitle-bench');

/** The long video of `m` minutes, made once; the intermediate copies longVideo makes on the way are removed. */
async function videoOf(m) {
  const { longVideo } = await import('../tests/fixtures/media.js');
  const file = longVideo({ seconds: m * 60 });
  const dir = path.dirname(file);
  rmSync(path.join(dir, path.basename(file).replace(/-chunked\.mp4$/, '.mp4')), { force: true });
  return file;
}

/** One window of `binary` started with `file`: the web process's memory while the player loads it and seeks. */
async function measure(binary, file) {
  const { freshUser, openSession, toolPageLoaded } = await import('../tests/desktop/shell.js');
  const { chooseVideo } = await import('../tests/desktop/tool.js');
  const { descendants, peakResident, proportional, resetPeak, resident, settled } = await import('./procs.js');
  const session = await openSession(freshUser().env, binary, [file]);
  try {
    await toolPageLoaded(session);
    const app = session.appPid();
    const [web] = descendants(app, (cmd) => cmd.includes('WebKitWebProcess'));
    await settled(web);
    resetPeak(web);
    const before = resident(web);
    let pss = proportional(web);
    const sampler = setInterval(() => { pss = Math.max(pss, proportional(web)); }, 200);
    const t0 = performance.now();
    await chooseVideo(session, file);
    const shown = performance.now() - t0;
    const seeks = [];
    for (const at of SEEKS) {
      const s0 = performance.now();
      await session.runAsync(`const [at, done] = arguments; const v = document.getElementById('vid');
        const timer = setTimeout(() => done('no seeked'), 60000);
        v.addEventListener('seeked', () => { clearTimeout(timer); done(null); }, { once: true });
        v.currentTime = v.duration * at;`, at);
      seeks.push(performance.now() - s0);
      // What the player reads on after a seek (the next seconds of video) counts too.
      await new Promise((resolve) => setTimeout(resolve, 2000));
    }
    clearInterval(sampler);
    const src = await session.run(`return document.getElementById('vid').src`);
    return { before, peak: peakResident(web), pss, shown, seeks, src: src.startsWith('blob:') ? 'blob: (a copy)' : src.replace(/\/media\/file\/.*/, '/… (shell, byte ranges)') };
  } finally {
    await session.close();
  }
}

async function inner() {
  const builds = [['this build', path.join(ROOT, 'build/vexlo-subtitle')], ...(baseline ? [['baseline', baseline]] : [])];
  console.log(`${'build'.padEnd(11)} ${'video'.padEnd(16)} ${'player reads'.padEnd(46)} ${'before'.padStart(8)} ${'peak RSS'.padStart(9)} ${'peak PSS'.padStart(9)}  shown, seeks (s)`);
  for (const m of minutes) {
    const file = await videoOf(m);
    const gb = (statSync(file).size / 1e9).toFixed(2);
    for (const [name, binary] of builds) {
      const r = await measure(binary, file);
      console.log(`${name.padEnd(11)} ${`${m} min, ${gb} GB`.padEnd(16)} ${r.src.padEnd(46)} ${MiB(r.before).padStart(8)} ${MiB(r.peak).padStart(9)} `
        + `${MiB(r.pss).padStart(9)}  ${(r.shown / 1000).toFixed(1)}; ${r.seeks.map((s) => (s / 1000).toFixed(2)).join(', ')}`);
    }
  }
  if (args.includes('--clean')) rmSync(process.env.VEXLO_MEDIA_CACHE, { recursive: true, force: true });
}

if (args.includes('--inner')) {
  await inner();
} else {
  // The shell needs an X display with a window manager: the desktop tests' set-up gives one.
  const run = spawnSync('bash', ['-c', `. tests/desktop/display.sh; "\${with_session_bus[@]}" timeout 3600 node bench/player.bench.js --inner ${args.join(' ')} 2>>"\${TMPDIR:-/tmp}/vexlo-player-bench.log"`],
    { cwd: ROOT, stdio: ['ignore', 'inherit', 'inherit'] });
  process.exit(run.status ?? 1);
}
