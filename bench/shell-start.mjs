// Cold starts of WebKitGTK binaries to their page's load event, medians of N
// runs, the binaries taking turns so that a change in the machine's load falls
// on all alike. Each binary gets a user of its own (HOME, profile and caches)
// and all share one GStreamer plug-in registry, both made by one untimed start
// of each binary first: GStreamer scans every plug-in only when its registry is
// missing or stale, and the web view creates its profile and fills its shader
// cache (with software GL, tens of programs compiled by LLVM) on the first
// start; a user meets both once after installing, not at every start, and a
// cold start is a start of a process that is not running. A binary is launched by
// WebKitWebDriver, the start is the process's start time from /proc and the
// end is the page's load event (Navigation Timing, epoch milliseconds).
// Besides the time it reports where it went: when the last page's navigation
// began, that page's own DOMContentLoaded and load (from its navigation start),
// the CPU time of every process of the app at the load event, and what they
// spend while the page sits idle for the IDLE_MS after it. Then, once it has
// settled, the idle CPU with the window focused (the page as it opens, then with
// the create button scrolled into view, its sparkle running, where the page has
// one), and with another window focused (xmessage, which the window manager
// gives the focus as it opens).
// Usage: node bench/shell-start.mjs <runs> <binary> <expected URL suffix> [<binary> <suffix> …]
// Prints one JSON line per binary, in the order given; `first` is the untimed
// first start.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freshUser, killAll, openSession, waitFor, x } from '../tests/desktop/shell.js';

const [runsText, ...pairs] = process.argv.slice(2);
const ticksPerSecond = Number(x('getconf', 'CLK_TCK'));
const bootSeconds = Number(readFileSync('/proc/stat', 'utf8').match(/^btime (\d+)$/m)[1]);

/** Start (epoch ms) and CPU time so far (ms) of process `pid`. */
function processTimes(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return {
    start: (bootSeconds + Number(fields[19]) / ticksPerSecond) * 1000,
    cpu: ((Number(fields[11]) + Number(fields[12])) * 1000) / ticksPerSecond,
  };
}

const IDLE_MS = 3000;
/** What the page may still do after its load event (fonts, the price list) is left to end first. */
const SETTLE_MS = 2000;
/** Each settled idle figure is taken over this long: the kernel counts CPU time in 10 ms ticks. */
const SETTLED_MS = 5000;

/** The process ids below `pid` (the web view's web and network processes). */
function descendants(pid) {
  return readdirSync(`/proc/${pid}/task`).flatMap((task) => {
    const kids = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
    return kids ? kids.split(' ').map(Number).flatMap((kid) => [kid, ...descendants(kid)]) : [];
  });
}

const gstreamer = mkdtempSync(join(tmpdir(), 'vexlo-gst-'));
/** The users' home folders, removed at the end: a web process may still write its shader cache for a moment after its session ended. */
const leftovers = [];

/**
 * @param {string} binary @param {string} urlSuffix
 * @param {ReturnType<typeof freshUser>} user
 */
async function oneStart(binary, urlSuffix, user) {
  user.env.GST_REGISTRY_1_0 = join(gstreamer, 'registry.bin');
  const session = await openSession(user.env, binary);
  try {
    await waitFor(async () => (await session.url()).endsWith(urlSuffix)
      && session.run('return performance.timing.loadEventStart'), 60000, 'the load event');
    const { driverPid } = session;
    const pid = Number(readFileSync(`/proc/${driverPid}/task/${driverPid}/children`, 'utf8').trim().split(' ')[0]);
    const cpuNow = () => [pid, ...descendants(pid)].reduce((sum, p) => sum + processTimes(p).cpu, 0);
    const cpu = cpuNow();
    // performance.timing, as a page loaded from a string has no navigation entry
    const page = await session.run(`const t = performance.timing, origin = performance.timeOrigin;
      return { origin, dcl: t.domContentLoadedEventEnd - origin, load: t.loadEventStart - origin };`);
    const start = processTimes(pid).start;
    const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    /** CPU of all the app's processes over the next `ms`, in ms per second. */
    const idleCpu = async (ms = SETTLED_MS) => {
      const before = cpuNow();
      await pause(ms);
      return ((cpuNow() - before) * 1000) / ms;
    };
    const idle = await idleCpu(IDLE_MS);
    await pause(SETTLE_MS);
    const focused = await idleCpu();
    const sparkle = (await session.run(`const go = document.getElementById('go');
      go?.scrollIntoView({ block: 'center' });
      return Boolean(go);`)) ? await idleCpu() : focused;
    const other = spawn('xmessage', ['-geometry', '240x80+20+20', 'another window'], { stdio: 'ignore' });
    try {
      await waitFor(async () => !(await session.run('return document.hasFocus()')), 10000, 'another window to take the focus');
      const unfocused = await idleCpu();
      return { total: page.origin + page.load - start, navigation: page.origin - start, dcl: page.dcl, load: page.load, cpu, idle,
        focused, sparkle, unfocused };
    } finally {
      if (other.pid) killAll([other.pid]);
    }
  } finally {
    await session.close();
  }
}

const apps = [];
for (let k = 0; k < pairs.length; k += 2) apps.push({ binary: pairs[k], suffix: pairs[k + 1], runs: [] });
try {
  for (const app of apps) {
    app.user = freshUser();
    leftovers.push(app.user.home);
    app.first = (await oneStart(app.binary, app.suffix, app.user)).total;
  }
  for (let i = 0; i < Number(runsText); i++) {
    for (const app of apps) app.runs.push(await oneStart(app.binary, app.suffix, app.user));
  }
} finally {
  for (const dir of [gstreamer, ...leftovers]) {
    try {
      rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    } catch (e) {
      console.error(`left behind: ${dir} (${e.code})`);
    }
  }
}
const keys = ['total', 'navigation', 'dcl', 'load', 'cpu', 'idle', 'focused', 'sparkle', 'unfocused'];
for (const { runs, first } of apps) {
  /** @param {string} key */
  const median = (key) => {
    const sorted = runs.map((r) => r[key]).sort((a, b) => a - b);
    return Math.round(sorted[Math.floor(sorted.length / 2)]);
  };
  console.log(JSON.stringify({
    ...Object.fromEntries(keys.map((k) => [k, median(k)])),
    first: Math.round(first),
    runs: runs.map((r) => Math.round(r.total)),
  }));
}
