// The window's process across media jobs, in the real shell (WebKitGTK under a private
// Xvfb display): its memory once the page has settled, after 5 burned-in exports of a
// 60 s 1080p clip and after the sound of 5 such files decoded by the shell (each file
// its own, so that none is served from an earlier decoding), every job in a media
// process of its own. Prints the window's process (resident and PSS) at each point,
// the time of each job, the decoded samples kept
// (memfds, counted apart: their pages are the kernel's shared memory), and the app's
// processes' PSS in all. The target: the window's process within 10 MiB of where it stood
// before the first job (loading the video itself raises it, whoever decodes the sound).
//   node bench/media.bench.js [--jobs 5]
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readdirSync, readlinkSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT } from '../tests/e2e/harness.js';
import { longVideo } from '../tests/fixtures/media.js';
import { proportional, resident, settled } from './procs.js';

const args = process.argv.slice(2);
const jobs = args.includes('--jobs') ? Number(args[args.indexOf('--jobs') + 1]) : 5;
const MiB = (b) => `${(b / 1048576).toFixed(1)} MiB`;
const CUES = Array.from({ length: 30 }, (_, i) => ({ s: 2 * i, e: 2 * i + 1, t: `Untertitel Nummer ${i + 1} im Test` }));

/** Bytes of decoded samples the process keeps in memfds. @param {number} pid */
function keptSamples(pid) {
  let bytes = 0;
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      if (readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('/memfd:vexlo-sound')) bytes += statSync(`/proc/${pid}/fd/${fd}`).size;
    } catch {
      // closed meanwhile
    }
  }
  return bytes;
}

async function inShell() {
  const { freshUser, openSession, toolPageLoaded, waitFor, descendants } = await import('../tests/desktop/shell.js');
  const { chooseVideo, seedCues, exportVideo, DONE } = await import('../tests/desktop/tool.js');
  const clip = longVideo({ seconds: 60, layout: 'ffmpeg' });
  const copies = mkdtempSync(path.join(os.tmpdir(), 'vexlo-media-bench-'));
  const sounds = Array.from({ length: jobs }, (_, i) => {
    const copy = path.join(copies, `ton-${i + 1}.mp4`);
    copyFileSync(clip, copy);
    return copy;
  });
  const user = freshUser();
  const session = await openSession(user.env, undefined, [clip, ...sounds]);
  try {
    await toolPageLoaded(session);
    const app = session.appPid();
    const all = () => [app, ...descendants(app).map((p) => p.pid)].reduce((sum, pid) => sum + proportional(pid), 0);
    const show = async (when) => {
      await settled(app);
      console.log(`${when.padEnd(34)} window ${MiB(resident(app))} resident, ${MiB(proportional(app))} PSS`
        + `   samples kept ${MiB(keptSamples(app))}   all the app's processes ${MiB(all())} PSS`);
      return resident(app);
    };
    const start = await show('at start, page settled');
    await chooseVideo(session, clip);
    await seedCues(session, CUES);
    // Loading a video raises the window's process by itself (about 15 MiB here, the same
    // whether the shell or the page decodes its sound): the jobs are counted from here.
    const loaded = await show('the clip loaded, before any job');
    for (let i = 0; i < jobs; i++) {
      const t0 = performance.now();
      const m = await exportVideo(session);
      if (m.text !== DONE) throw new Error(`export ${i + 1}: ${m.text}`);
      for (const f of readdirSync(user.downloads)) rmSync(path.join(user.downloads, f));
      console.log(`  export ${i + 1}: ${((performance.now() - t0) / 1000).toFixed(1)} s`);
    }
    const afterExports = await show(`after ${jobs} exports`);
    for (const [i, file] of sounds.entries()) {
      const t0 = performance.now();
      await chooseVideo(session, file);
      await session.run(`import('/vexlo-subtitle/facts.js').then((m) => { window.__facts = m; }); return null;`);
      await waitFor(() => session.run('return window.__facts?.videoFacts().peaks?.done === true'), 120_000, 'the peaks');
      console.log(`  sound ${i + 1}: peaks complete ${((performance.now() - t0) / 1000).toFixed(1)} s after choosing the file`);
    }
    const end = await show(`after ${jobs} sound decodings`);
    const peak = spawnSync('bash', ['-c', `grep -h VmHWM /proc/${app}/status`], { encoding: 'utf8' }).stdout.trim();
    console.log(`window's process: ${MiB(afterExports - loaded)} after the exports, ${MiB(end - loaded)} after the sound too, `
      + `from before the first job (target: within 10 MiB); ${MiB(end - start)} from the page's start, the video's loading `
      + `included; its own peak ${peak.replace(/\s+/g, ' ')}`);
  } finally {
    await session.close();
    rmSync(copies, { recursive: true, force: true });
  }
}

if (args.includes('--shell-inner')) {
  await inShell();
} else {
  console.log(`load average: ${os.loadavg().map((l) => l.toFixed(2)).join(' ')} on ${os.cpus().length} CPUs`);
  const inner = spawnSync('bash', ['-c', `. tests/desktop/display.sh; "\${with_session_bus[@]}" timeout 3600 node bench/media.bench.js --shell-inner --jobs ${jobs} 2>>"\${TMPDIR:-/tmp}/vexlo-media-bench.log"`],
    { cwd: ROOT, stdio: ['ignore', 'inherit', 'inherit'] });
  if (inner.status !== 0) console.log(`real shell (WebKitGTK): failed; see ${os.tmpdir()}/vexlo-media-bench.log`);
}
