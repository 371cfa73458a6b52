// Recognition on this computer in the real shell (WebKitGTK under a private Xvfb display),
// as a user runs it: a 10-minute German talk (espeak-ng, bench/recognition/talk.de.txt)
// recognised with each model, every run in a media process of its own. Prints per model
// the time against the talk's length, the peak resident memory of the media process that
// did the work, the window's process before, at its highest during the run and after it
// (resident; the targets: at most 50 MiB above where it stood during the run, and within
// 10 MiB of it after), and how the page kept its frames meanwhile (the longest gap between
// two animation frames, and the 95th percentile). With --cores 2 the app runs held to two
// processors (taskset -c 0,1), where the media process shares them with the window.
// The models are fetched through the app once and kept with the bench's user in
// VEXLO_MEDIA_CACHE (default ~/.cache/vexlo-subtitle-bench); HF_* variables reach the app.
//   node bench/local.bench.js [--models tiny,base,small] [--cores all,2]
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT } from '../tests/e2e/harness.js';
import { makeVideo } from '../tests/fixtures/media.js';
import { peakResident, resident, settled } from './procs.js';

const args = process.argv.slice(2);
const arg = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const models = arg('--models', 'tiny,base,small').split(',');
const MiB = (b) => `${(b / 1048576).toFixed(1)} MiB`;
const CACHE = process.env.VEXLO_MEDIA_CACHE ? path.resolve(process.env.VEXLO_MEDIA_CACHE)
  : path.join(os.homedir(), '.cache', 'vexlo-subtitle-bench');
const RUN_MS = 60 * 60_000;

async function inShell() {
  const { freshUser, openSession, toolPageLoaded, waitFor, descendants } = await import('../tests/desktop/shell.js');
  const { chooseVideo } = await import('../tests/desktop/tool.js');
  const text = readFileSync(path.join(ROOT, 'bench/recognition/talk.de.txt'), 'utf8').replace(/\s+/g, ' ').trim();
  const talk = makeVideo({ dur: 605, speech: text, speed: 165, w: 640, h: 360, fps: 10 });
  const user = freshUser();
  // The models stay with the bench's own user across runs.
  user.env.XDG_DATA_HOME = path.join(CACHE, 'local-user');
  mkdirSync(user.env.XDG_DATA_HOME, { recursive: true });
  const session = await openSession(user.env, undefined, [talk]);
  try {
    await toolPageLoaded(session);
    const app = session.appPid();
    await waitFor(() => session.run(`return document.querySelectorAll('#model option').length >= 3`), 60_000, 'the model list');
    await session.run(`localStorage.setItem('vexlo-subtitle-engine', 'local'); return null;`);
    await chooseVideo(session, talk);
    await session.run(`import('/vexlo-subtitle/facts.js').then((m) => { window.__facts = m; }); return null;`);
    await waitFor(() => session.run('return window.__facts?.videoFacts().peaks?.done === true'), 120_000, 'the peaks');
    const seconds = await session.run(`return document.getElementById('vid').duration`);

    for (const id of models) {
      await session.run(`const s = document.getElementById('model'); s.value = arguments[0];
        s.dispatchEvent(new Event('change', { bubbles: true })); return null;`, id);
      // Fetched once, with a run of its own, so that the measured run only recognises.
      const installed = await session.runAsync(`const [id, done] = arguments;
        window.__shellBridge.invoke('local_models', {}).then((l) => done(l.models.find((m) => m.id === id).installed), () => done(false));`, id);
      if (!installed) await runOnce(session, waitFor);
      await settled(app);
      const before = resident(app);
      let highest = before, childPeak = 0, child = 0;
      const watch = setInterval(() => {
        highest = Math.max(highest, resident(app));
        for (const p of descendants(app)) {
          if (p.name !== 'vexlo-media') continue;
          try {
            childPeak = Math.max(childPeak, peakResident(p.pid));
            child = p.pid;
          } catch { /* ended meanwhile */ }
        }
      }, 100);
      const t0 = performance.now();
      const end = await runOnce(session, waitFor);
      const took = (performance.now() - t0) / 1000;
      clearInterval(watch);
      await settled(app);
      const after = resident(app);
      console.log(`${id.padEnd(6)} ${took.toFixed(1).padStart(6)} s (${(took / seconds).toFixed(3)}× of ${seconds.toFixed(0)} s)`
        + `  media process peak ${MiB(childPeak)}${child ? '' : ' (none seen)'}`
        + `  window ${MiB(before)} → highest ${MiB(highest)} (+${MiB(highest - before)}) → after ${MiB(after)} (${after >= before ? '+' : ''}${MiB(after - before)})`
        + `  frames: longest gap ${end.frames.max.toFixed(0)} ms, p95 ${end.frames.p95.toFixed(0)} ms  "${end.text.slice(0, 40)}…"`);
    }
  } finally {
    await session.close();
  }
}

/** One press of "Untertitel erstellen" to the end: the status line and the page's frame gaps meanwhile. */
async function runOnce(session, waitFor) {
  await session.run(`document.getElementById('msg').textContent = '';
    window.__gaps = []; let last = performance.now();
    const tick = (t) => { window.__gaps.push(t - last); last = t; if (!document.getElementById('tbox').hidden) requestAnimationFrame(tick); };
    document.getElementById('go').click(); requestAnimationFrame(tick); return null;`);
  const end = await waitFor(() => session.run(`const m = document.getElementById('msg').textContent;
    return document.getElementById('tbox').hidden && m && { text: m, gaps: window.__gaps }`), RUN_MS, 'the end of the run');
  const gaps = end.gaps.slice(1).sort((a, b) => a - b);
  return { text: end.text, frames: { max: gaps.at(-1) ?? 0, p95: gaps[Math.floor(0.95 * (gaps.length - 1))] ?? 0 } };
}

if (args.includes('--shell-inner')) {
  await inShell();
} else {
  for (const cores of arg('--cores', 'all,2').split(',')) {
    const pin = cores === 'all' ? '' : `taskset -c ${Array.from({ length: Number(cores) }, (_, i) => i).join(',')} `;
    console.log(`\n${cores === 'all' ? `all ${os.cpus().length}` : cores} processors; load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
    const inner = spawnSync('bash', ['-c', `. tests/desktop/display.sh; "\${with_session_bus[@]}" ${pin}timeout 7200 node bench/local.bench.js --shell-inner --models ${models.join(',')} 2>>"\${TMPDIR:-/tmp}/vexlo-local-bench.log"`],
      { cwd: ROOT, stdio: ['ignore', 'inherit', 'inherit'] });
    if (inner.status !== 0) console.log(`real shell (WebKitGTK): failed; see ${os.tmpdir()}/vexlo-local-bench.log`);
  }
}
