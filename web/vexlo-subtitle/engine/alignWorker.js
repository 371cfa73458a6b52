// Aligns off the page thread: receives the comparison forms, answers with the match map
// (or the error, such as a table too large for memory).
import { alignForms } from './script.js';

self.onmessage = (ev) => {
  const { a, b } = ev.data;
  try {
    const map = alignForms(a, b);
    self.postMessage({ map }, [map.buffer]);
  } catch (e) {
    self.postMessage({ error: String(e?.message || e), name: e?.name || 'Error' });
  }
};
