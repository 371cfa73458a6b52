// Cutting a word timeline into subtitles. Pure: the fit test, the style and the
// switch values come in as arguments, so node can run every rule.
import { mainSpeaker } from './speakers.js';

/**
 * @typedef {import('./speakers.js').TimedWord} TimedWord
 * @typedef {import('./speakers.js').Cue} Cue
 * @typedef {{max:number, dur:number, hint:string}} LengthPreset
 */

/** Length presets by the value of the length switch. @type {Record<string, LengthPreset>} */
export const LEN = {
  short: { max: 16, dur: 2.2, hint: 'Zwei bis drei Wörter auf einmal – der Reel-Look.' },
  normal: { max: 42, dur: 5, hint: 'Eine bis zwei Zeilen, wie im Fernsehen.' },
  long: { max: 84, dur: 7, hint: 'Ganze Sätze, gut für Interviews und lange Videos.' },
};

/** The preset of a switch value; unknown or missing values mean "normal". @param {string|null|undefined} key */
export function preset(key) {
  return key != null && Object.hasOwn(LEN, key) ? LEN[key] : LEN.normal;
}

/**
 * The hint under the lines switch for a line count.
 * @param {number} lines 1 or 2 (anything else reads as 2)
 */
export function linesHint(lines) {
  return lines === 1 ? 'Immer nur eine Zeile – der Text wird passend aufgeteilt.' : 'Höchstens zwei Zeilen pro Untertitel.';
}

const BRACKETED = /^\[.*\]$|^\(.*\)$|^♪+$/;
const CREDITS = /Untertitel (im Auftrag|der Amara)|Copyright WDR|Vielen Dank fürs Zuschauen/i;

/**
 * The words without non-speech items (sound tags, music notes, the credit lines
 * speech models tend to invent on silence). Each word is judged on its own.
 * @param {TimedWord[]} words
 * @returns {TimedWord[]}
 */
export function clean(words) {
  return words.filter((word) => !BRACKETED.test(word.w) && !CREDITS.test(word.w));
}

const MIN_SHOW = 0.7; // every subtitle stays at least this long on screen
const CLOSE_GAP = 0.35; // shorter gaps to the next subtitle are closed
const PAUSE = 0.7; // a longer pause between words starts a new subtitle
const SENTENCE_END = /[.!?…]$/;

/**
 * x rounded to `places` decimals of its exact stored value, exact ties towards the
 * larger value. Scaling in floating point first would turn values just under a tie
 * (1.0005 is stored as 1.000499…) into ties, so this works on the exact binary value.
 * @param {number} x
 * @param {number} places
 * @returns {number}
 */
export function roundExact(x, places) {
  if (!Number.isFinite(x) || Number.isInteger(x)) return x;
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  const bits = view.getBigUint64(0);
  const expBits = Number((bits >> 52n) & 0x7ffn);
  let mant = bits & 0xfffffffffffffn;
  if (expBits !== 0) mant |= 1n << 52n;
  const den = 1n << BigInt(expBits === 0 ? 1074 : 1075 - expBits); // a non-integer has a negative exponent
  const scale = 10n ** BigInt(places);
  const num = (bits >> 63n ? -mant : mant) * scale;
  let q = num / den;
  if (num - q * den < 0n) q -= 1n; // BigInt division truncates; we need the floor
  if (2n * (num - q * den) >= den) q += 1n;
  return Number(q) / Number(scale);
}

/**
 * Whether the open cue must be closed before word w (p is the word before w).
 * @param {Cue} cue @param {TimedWord} w @param {TimedWord} p
 * @param {LengthPreset} L @param {number} lines @param {(text:string)=>boolean} fits
 */
function closesBefore(cue, w, p, L, lines, fits) {
  if (p.br) return true;
  if (w.sp !== p.sp) return true; // one speaker per subtitle
  const f = lines === 1 ? 0.6 : 1;
  if (cue.t.length + 1 + w.w.length > L.max * f) return true;
  if (!fits(cue.t + ' ' + w.w)) return true;
  if (w.e - cue.s > L.dur) return true;
  if (w.s - p.e > PAUSE) return true;
  return SENTENCE_END.test(p.w) && cue.t.length > L.max * 0.35;
}

/**
 * The last whole millisecond at or before the video's end, the latest a cue may end;
 * Infinity when the length is unknown.
 * @param {number} end the video's length in seconds; unknown: NaN or 0
 */
export function lastMs(end) {
  return Number.isFinite(end) && end > 0 ? Math.floor(end * 1000) / 1000 : Infinity;
}

/**
 * Stretches short cues, closes short gaps, takes back overlaps, keeps every cue
 * within the video, rounds to milliseconds and drops cues left without duration.
 * @param {Cue[]} cut cues as cut, in order
 * @param {number} end the video's length in seconds (unknown: NaN or 0)
 * @returns {Cue[]}
 */
function evenOut(cut, end) {
  const out = [];
  const limit = lastMs(end);
  for (let i = 0; i < cut.length; i++) {
    const c = cut[i];
    const next = cut[i + 1];
    let e = Math.max(c.e, c.s + MIN_SHOW);
    if (next && next.s - e < CLOSE_GAP) e = next.s;
    /** @type {Cue} */
    const cue = { s: roundExact(c.s, 3), e: Math.min(roundExact(e, 3), limit), t: c.t };
    if (c.sp) cue.sp = c.sp;
    if (cue.e > cue.s) out.push(cue);
  }
  return out;
}

/**
 * Cuts words into cues by length, measured width, duration, pauses and sentence
 * ends, or by script lines in line-cue mode. Does not change its input.
 * @param {readonly TimedWord[]} words
 * @param {string|null} presetKey "short", "normal" or "long" (anything else: "normal")
 * @param {{lineCues?:boolean, style?:{lines?:number}, fits?:(text:string)=>boolean, end?:number}} [opts]
 *   lineCues: the "one line = one subtitle" switch; style.lines: lines per subtitle
 *   (missing or 0 counts as 2); fits: does a text fit the allowed lines at base size;
 *   end: the video's length, after which no cue ends (unknown: NaN or 0)
 * @returns {Cue[]}
 */
export function buildCues(words, presetKey, { lineCues = false, style = {}, fits = () => true, end = NaN } = {}) {
  const L = preset(presetKey);
  const lines = style.lines || 2;
  const byLine = lineCues && words.some((w) => w.br);
  /** @type {Cue[]} */
  const cut = [];
  /** @type {Cue|null} */
  let cue = null;
  let first = 0; // the open cue's first word
  /** @param {Cue} c @param {number} to the word after its last */
  const close = (c, to) => {
    // A cut line in line-cue mode may hold words of two speakers: the line goes to the one
    // who speaks most of it.
    const sp = mainSpeaker(words.slice(first, to));
    cut.push(sp === null ? c : { ...c, sp: [sp] });
  };
  for (let i = 0; i < words.length; i++) {
    const w = words[i];
    const p = words[i - 1];
    if (cue && (byLine ? p.br : closesBefore(cue, w, p, L, lines, fits))) {
      close(cue, i);
      cue = null;
    }
    if (cue) {
      cue.t += ' ' + w.w;
      cue.e = w.e;
    } else {
      cue = { s: w.s, e: w.e, t: w.w };
      first = i;
    }
  }
  if (cue) close(cue, words.length);
  return evenOut(cut, end);
}

/**
 * The cue shown at time t: the first in list order with s ≤ t < e, or null.
 * @param {readonly Cue[]} cues
 * @param {number} t seconds
 * @returns {Cue|null}
 */
export function cueAt(cues, t) {
  return cues.find((c) => c.s <= t && t < c.e) ?? null;
}
