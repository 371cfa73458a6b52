// The banded alignment written the plain way: one whole table of 32-bit scores and
// directions, one similarity per computed cell. Slow, but obviously right; the fast aligner
// must give exactly its map.
import { sim, band } from '../web/vexlo-subtitle/engine/script.js';

/**
 * @param {string[]} a  comparison forms of the tokens
 * @param {string[]} b  comparison forms of the recognised words
 * @returns {Int32Array}
 */
export function alignReference(a, b) {
  const N = a.length;
  const M = b.length;
  const { K, lo } = band(N, M);
  const W = 2 * K + 1;
  const score = new Float32Array((N + 1) * W).fill(-1e9);
  const dir = new Uint8Array((N + 1) * W);
  const has = (i, j) => i >= 0 && j >= 0 && j <= M && j >= lo(i) && j <= lo(i) + 2 * K;
  const at = (i, j) => i * W + j - lo(i);
  const gain = (i, j) => {
    const s = sim(a[i - 1], b[j - 1]);
    return s >= 0.8 ? 2 : s >= 0.55 ? 1 : -1;
  };
  for (let i = 0; i <= N; i++) {
    for (let j = Math.max(0, lo(i)); j <= Math.min(M, lo(i) + 2 * K); j++) {
      if (i === 0 && j === 0) {
        score[at(0, 0)] = 0;
        continue;
      }
      let best = -1e9;
      let d = 0;
      if (i >= 1 && j >= 1 && has(i - 1, j - 1)) {
        const c = score[at(i - 1, j - 1)] + gain(i, j);
        if (c > best) [best, d] = [c, 1];
      }
      if (i >= 1 && has(i - 1, j)) {
        const c = score[at(i - 1, j)] - 1;
        if (c > best) [best, d] = [c, 2];
      }
      if (j >= 1 && has(i, j - 1)) {
        const c = score[at(i, j - 1)] - (i === 0 || i === N ? 0.2 : 1);
        if (c > best) [best, d] = [c, 3];
      }
      score[at(i, j)] = best;
      dir[at(i, j)] = d;
    }
  }
  const map = new Int32Array(N).fill(-1);
  let i = N;
  let j = M;
  while (i > 0 || j > 0) {
    if (!has(i, j)) break;
    const d = dir[at(i, j)];
    if (d === 1) {
      if (sim(a[i - 1], b[j - 1]) >= 0.55) map[i - 1] = j - 1;
      i--;
      j--;
    } else if (d === 2) i--;
    else if (d === 3) j--;
    else break;
  }
  return map;
}
