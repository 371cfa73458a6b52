/**
 * Following a job the desktop shell runs (a model download, a recognition): its status is
 * asked for a few times a second until it ends, and a cancel is passed on at once.
 */

/** How often the shell is asked how far a job got, in ms. */
const POLL_MS = 200;

/**
 * @typedef {{state: 'running'|'done'|'failed'|'cancelled', error?: string} & Record<string, unknown>} JobStatus
 * @typedef {{status: string, cancel: string}} JobCommands the shell's status and cancel commands of a kind of job
 */

/** @param {number} ms @returns {Promise<void>} */
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/** @returns {Pick<ShellBridge, 'invoke'>} */
export function bridge() {
  const b = globalThis.__shellBridge;
  if (!b) throw new Error('Die Desktop-App fehlt.');
  return b;
}

/**
 * Follows a job to its end.
 * @param {JobCommands} cmds
 * @param {string} job  the id the start gave
 * @param {(s: JobStatus) => void} onTick  every status while it runs
 * @param {(stop: () => void) => void} [onStop]  receives the job's cancel, to call at once when the user asks
 * @returns {Promise<JobStatus>} the last status: done, failed or cancelled
 */
export async function followJob(cmds, job, onTick, onStop) {
  const b = bridge();
  let asked = false;
  onStop?.(() => {
    if (asked) return;
    asked = true;
    b.invoke(cmds.cancel, { job }).catch((e) => console.warn('cancel', e));
  });
  for (;;) {
    const s = /** @type {JobStatus} */ (await b.invoke(cmds.status, { job }));
    if (s?.state !== 'running') return s;
    onTick(s);
    await pause(POLL_MS);
  }
}

/** The commands of the model jobs (download and conversion, or a picked folder). */
export const MODEL_JOB = { status: 'local_model_status', cancel: 'local_model_cancel' };
/** The commands of a recognition. */
export const RECOGNISE_JOB = { status: 'local_recognise_status', cancel: 'local_recognise_cancel' };
