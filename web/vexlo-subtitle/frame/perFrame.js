// Coalescing: however often a job is asked for before the next frame, it runs once then.

/**
 * @typedef {(() => void) & {flush: () => void}} FrameJob
 */

/**
 * Wraps fn so that calls ask for one run on the next animation frame; `flush` runs a job
 * that is waiting at once (for a caller that needs its result now).
 * @param {() => void} fn
 * @param {(cb: () => void) => unknown} [request] the frame clock; the page's animation frames
 * @returns {FrameJob}
 */
export function perFrame(fn, request = (cb) => requestAnimationFrame(cb)) {
  let waiting = false;
  const run = () => {
    if (!waiting) return;
    waiting = false;
    fn();
  };
  const job = /** @type {FrameJob} */ (() => {
    if (waiting) return;
    waiting = true;
    request(run);
  });
  job.flush = run;
  return job;
}
