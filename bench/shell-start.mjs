// Cold start of a WebKitGTK binary to its page's load event, median of N runs.
// Each run gets a fresh user (empty profile); the binary is launched by
// WebKitWebDriver, the start is the process's start time from /proc and the
// end is the page's load event (Navigation Timing, epoch milliseconds).
// Usage: node bench/shell-start.mjs <binary> <expected URL suffix> [runs]
import { readFileSync } from 'node:fs';
import { freshUser, openSession, waitFor, x } from '../tests/desktop/shell.js';

const [binary, urlSuffix, runsText = '5'] = process.argv.slice(2);

/** Epoch milliseconds at which process `pid` started. */
function processStart(pid) {
  const bootSeconds = Number(readFileSync('/proc/stat', 'utf8').match(/^btime (\d+)$/m)[1]);
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const ticksPerSecond = Number(x('getconf', 'CLK_TCK'));
  return (bootSeconds + startTicks / ticksPerSecond) * 1000;
}

async function oneStart() {
  const session = await openSession(freshUser().env, binary);
  try {
    const loadedAt = await waitFor(async () => (await session.url()).endsWith(urlSuffix)
      && session.run('return performance.timing.loadEventStart'), 60000, 'the load event');
    const { driverPid } = session;
    const pid = Number(readFileSync(`/proc/${driverPid}/task/${driverPid}/children`, 'utf8').trim().split(' ')[0]);
    return loadedAt - processStart(pid);
  } finally {
    await session.close();
  }
}

const times = [];
for (let i = 0; i < Number(runsText); i++) times.push(await oneStart());
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(JSON.stringify({ median: Math.round(median), runs: times.map(Math.round) }));
