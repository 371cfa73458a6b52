// Runs an alignment where it does not freeze the page: small tables at once on the page
// thread, large ones in a module worker. Only the latest job counts: starting one ends the
// one before.
import { alignForms, band } from './script.js';

/** Tables up to this many cells (a script of about 6,000 words against as many recognised)
 * take about a tenth of a second on the page thread; larger ones go to a worker. */
const INLINE_CELLS = 1 << 21;

/** Ends the job in flight, if any, settling it with null. @type {(() => void)|null} */
let stopCurrent = null;

/**
 * Aligns comparison forms of tokens (a) to those of recognised words (b).
 * @param {string[]} a  at least one
 * @param {string[]} b  at least one
 * @returns {Int32Array|Promise<Int32Array|null>} a small table's match map at once; for a large
 *   one the promise of it, or of null when a later job replaced this one. A table that does
 *   not fit in memory throws (small) or rejects (large).
 */
export function alignJob(a, b) {
  stopCurrent?.();
  const { K } = band(a.length, b.length);
  if ((a.length + 1) * (2 * K + 1) <= INLINE_CELLS) return alignForms(a, b);
  return new Promise((resolve, reject) => {
    /** @type {Worker|null} */
    let worker = null;
    const finish = () => {
      worker?.terminate();
      if (stopCurrent === stop) stopCurrent = null;
    };
    const stop = () => {
      finish();
      resolve(null);
    };
    // Where workers cannot start (an engine without module workers for this origin), the
    // page thread does the work: slower to answer, same result.
    const onPage = () => {
      finish();
      try {
        resolve(alignForms(a, b));
      } catch (e) {
        reject(e);
      }
    };
    try {
      worker = new Worker(new URL('./alignWorker.js', import.meta.url), { type: 'module' });
    } catch {
      onPage();
      return;
    }
    stopCurrent = stop;
    worker.onmessage = (ev) => {
      finish();
      if (ev.data.map) resolve(ev.data.map);
      else reject(Object.assign(new Error(ev.data.error), { name: ev.data.name }));
    };
    worker.onerror = (ev) => {
      ev.preventDefault();
      onPage();
    };
    worker.postMessage({ a, b });
  });
}
