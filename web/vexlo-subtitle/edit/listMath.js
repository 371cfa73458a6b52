// Pure rules of the cue list: where a subtitle added at the playhead starts and ends.
import { cueAt } from '../engine/cues.js';

/** Length of a subtitle added by hand when nothing follows it sooner. */
export const ADD_LEN = 2.5;
/** Text of a subtitle added by hand. */
export const NEW_TEXT = 'Neuer Text';

/** Numerator and denominator (BigInt) of the exact value of a finite double. */
function exactFraction(x) {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  const bits = view.getBigUint64(0);
  const sign = bits >> 63n ? -1n : 1n;
  const expBits = Number((bits >> 52n) & 0x7ffn);
  let mant = bits & 0xfffffffffffffn;
  let exp;
  if (expBits === 0) exp = -1074;
  else { mant |= 1n << 52n; exp = expBits - 1075; }
  return exp >= 0 ? [sign * (mant << BigInt(exp)), 1n] : [sign * mant, 1n << BigInt(-exp)];
}

/**
 * x rounded to the nearest multiple of 0.01 of its exact stored value; exact ties go up.
 * (Scaling by 100 in floating point can turn a value just under a tie into a tie.)
 * @param {number} x
 * @returns {number}
 */
export function round2(x) {
  if (!Number.isFinite(x)) return x;
  const [num, den] = exactFraction(x);
  const scaled = num * 100n;
  let q = scaled / den;
  if (scaled - q * den < 0n) q -= 1n; // floor for negative values
  const rest = scaled - q * den;
  if (2n * rest >= den) q += 1n;
  return Number(q) / 100;
}

/**
 * The subtitle to add at time t, or null when a subtitle already covers t.
 * It ends at the next subtitle's start, 2.5 s later or the video's end, whichever comes first.
 * @param {{s:number,e:number,t:string}[]} cues
 * @param {number} t playhead in seconds
 * @param {number} duration video duration; unknown or 0 counts as no limit
 * @returns {{s:number,e:number,t:string}|null}
 */
export function cueForPlayhead(cues, t, duration) {
  if (cueAt(cues, t)) return null;
  const next = cues.find((c) => c.s > t);
  const limit = t + ADD_LEN;
  const end = Math.min(next ? next.s : limit, limit, Number.isFinite(duration) && duration > 0 ? duration : limit);
  return { s: round2(t), e: round2(end), t: NEW_TEXT };
}

/**
 * The list with the cue added, sorted by start; equal starts keep their order, the new cue last.
 * @template {{s:number}} C
 * @param {C[]} cues @param {C} cue
 * @returns {C[]}
 */
export function insertSorted(cues, cue) {
  return [...cues, cue].sort((a, b) => a.s - b.s);
}
