// Process figures for the benchmarks, read from /proc.
import { readFileSync, writeFileSync } from 'node:fs';

/**
 * Ids of the processes below `root` (children, their children, …) whose command
 * line passes `pick`.
 * @param {number} root
 * @param {(cmdline: string) => boolean} pick
 * @returns {number[]}
 */
export function descendants(root, pick) {
  const found = [];
  const walk = (pid) => {
    let kids = [];
    try {
      kids = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
    } catch { /* ended meanwhile */ }
    for (const kid of kids) {
      try {
        if (pick(readFileSync(`/proc/${kid}/cmdline`, 'utf8'))) found.push(kid);
      } catch { /* ended meanwhile */ }
      walk(kid);
    }
  };
  walk(root);
  return found;
}

/** Resident size of a process now, in bytes (0 once it has ended). */
export function resident(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ')[1]) * 4096;
  } catch {
    return 0;
  }
}

/**
 * Proportional set size of a process now, in bytes (0 once it has ended): its private
 * pages and its share of the pages it shares with other processes, such as the
 * libraries the app's processes all map. Summed over the app's processes, each page
 * counts once, as the memory the app takes from the machine.
 */
export function proportional(pid) {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0) * 1024;
  } catch {
    return 0;
  }
}

/** Peak resident size (VmHWM) of a process since it started, in bytes. */
export function peakResident(pid) {
  const st = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/^VmHWM:\s+(\d+)/m.exec(st)?.[1] ?? 0) * 1024;
}

/**
 * Starts a process's peak resident size (VmHWM) afresh from its size now, so that
 * a later peak belongs to the work measured and not to what came before it.
 * @param {number} pid
 */
export function resetPeak(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

/**
 * Resolves once a process's resident size has stayed within 8 MiB for three seconds
 * (at most `limitMs`): loading a video may read much of its file through the page
 * for a few seconds, and a measurement should not start in the middle of that. WebKit's
 * player reads in bursts with still spells of up to a second between them, hence three.
 * @param {number} pid
 * @param {number} [limitMs]
 */
export async function settled(pid, limitMs = 30000) {
  const end = Date.now() + limitMs;
  for (let was = resident(pid), quiet = 0; Date.now() < end;) {
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const now = resident(pid);
    quiet = Math.abs(now - was) < 8 << 20 ? quiet + 1 : 0;
    if (quiet === 3) return;
    was = now;
  }
}
