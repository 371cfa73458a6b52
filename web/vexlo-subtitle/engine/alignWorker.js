// Aligns off the page thread: receives the comparison forms, answers with the match map
// (or the error, such as a table too large for memory).
import { alignForms } from './script.js';

/** @typedef {MessageEvent<{a: string[], b: string[]}>} JobEvent */

// The page's types describe a window's `self`; this module runs as a dedicated worker.
const scope = /** @type {{onmessage: ((ev: JobEvent) => void)|null, postMessage(message: object, transfer?: Transferable[]): void}} */ (
  /** @type {unknown} */ (self));

scope.onmessage = (/** @type {JobEvent} */ ev) => {
  const { a, b } = ev.data;
  try {
    const map = alignForms(a, b);
    scope.postMessage({ map }, [map.buffer]);
  } catch (e) {
    const error = e instanceof Error ? e : null;
    scope.postMessage({ error: String(error?.message || e), name: error?.name || 'Error' });
  }
};
