// Laying the user's script onto recognised timing: tokens, comparison forms, the banded
// alignment and the spreading of time over tokens that found no recognised word.
// Pure: no DOM, no page state.
import { spreadTimes } from './spread.js';

/** @typedef {import('./speakers.js').TimedWord} TimedWord */
/** @typedef {{w:string, br:boolean, sp?:string}} Token sp: the speaker the script names for it */

/**
 * White space for scripts, as the inside of a character class for a `u` regular expression:
 * tab, LF, VT, FF, CR, the Unicode line and paragraph separators, the BOM and every space
 * separator. Written out rather than `\s` so the set stays fixed.
 */
export const WS = '\\t\\n\\v\\f\\r\\u2028\\u2029\\uFEFF\\p{Zs}';
const WS_RUN = new RegExp(`[${WS}]+`, 'u');
const WS_EDGES = new RegExp(`^[${WS}]+|[${WS}]+$`, 'gu');

/**
 * Removes leading and trailing white space (the script's white-space set).
 * @param {string} text
 */
export function trimWs(text) {
  return text.replace(WS_EDGES, '');
}

/**
 * Splits a script into tokens. Punctuation standing apart joins the word before it on the
 * same line; the last token of every non-empty line carries the line-break flag.
 * @param {string} text
 * @returns {Token[]}
 */
export function tokens(text) {
  /** @type {Token[]} */
  const out = [];
  for (const line of text.split('\n')) {
    const pieces = trimWs(line).split(WS_RUN).filter(Boolean);
    for (const piece of pieces) {
      const last = out[out.length - 1];
      if (norm(piece) === '' && last && !last.br) last.w += ' ' + piece;
      else out.push({ w: piece, br: false });
    }
    if (pieces.length) out[out.length - 1].br = true;
  }
  return out;
}

const UMLAUT = /[ßäöü]/g;
const UMLAUT_SPELLED = { ß: 'ss', ä: 'ae', ö: 'oe', ü: 'ue' };
const MARKS = /[\u0300-\u036f]/g;
const NOT_ALNUM = /[^\p{L}\p{N}]/gu;

/**
 * The comparison form of a text: lower case, German umlauts spelled out, accents dropped,
 * only letters and digits left. "Müller", "Mueller" and "MUELLER" share one form.
 * @param {string} text
 */
export function norm(text) {
  return text
    .toLowerCase()
    .replace(UMLAUT, (c) => UMLAUT_SPELLED[/** @type {'ß'} */ (c)])
    .normalize('NFD')
    .replace(MARKS, '')
    .replace(NOT_ALNUM, '');
}

/**
 * Levenshtein distance over UTF-16 code units, keeping two rows of the table.
 * @param {string} a
 * @param {string} b
 */
export function lev(a, b) {
  if (a === b) return 0;
  if (!a.length) return b.length;
  if (!b.length) return a.length;
  let prev = new Uint32Array(b.length + 1);
  let cur = new Uint32Array(b.length + 1);
  for (let j = 0; j <= b.length; j++) prev[j] = j;
  for (let i = 1; i <= a.length; i++) {
    cur[0] = i;
    const ca = a.charCodeAt(i - 1);
    for (let j = 1; j <= b.length; j++) {
      const sub = prev[j - 1] + (ca === b.charCodeAt(j - 1) ? 0 : 1);
      cur[j] = Math.min(sub, prev[j] + 1, cur[j - 1] + 1);
    }
    [prev, cur] = [cur, prev];
  }
  return prev[b.length];
}

/**
 * Similarity of two comparison forms, 0 to 1. Forms of very different length count as
 * unrelated without computing the edit distance.
 * @param {string} a
 * @param {string} b
 */
export function sim(a, b) {
  if (!a || !b) return 0;
  if (a === b) return 1;
  const L = Math.max(a.length, b.length);
  if (Math.abs(a.length - b.length) > 0.6 * L) return 0;
  return 1 - lev(a, b) / L;
}

// ---------------------------------------------------------------------------------------
// Alignment. The scores only ask which side of 0.8 and 0.55 a similarity lies on, so each
// pair of forms is reduced to a class (2: ≥ 0.8, 1: ≥ 0.55, 0: below), computed with cheap
// bounds first and the edit distance last, and kept for the most frequent token forms.

const GAIN_OF_CLASS = [-1, 1, 2];
const UNSET = -1e9;
const DIAG = 1;
const UP = 2;
const LEFT = 3;
/**
 * Bytes the table of known pair gains may take. It keeps a row for each of the most frequent
 * token forms (a row per distinct form, as many as fit), so the aligner's memory beside its
 * direction table stays small however many distinct forms there are.
 */
const MEMO_BYTES = 1 << 23;

/** @param {number} d @param {number} L */
function classOf(d, L) {
  const s = 1 - d / L;
  return s >= 0.8 ? 2 : s >= 0.55 ? 1 : 0;
}

/**
 * The largest distance that still reaches 0.55 for a longer length L, or -1. Found from
 * 0.45 × L in a step or two, so a token of any length costs no more than a short one.
 * @param {number} L
 */
function boundFor(L) {
  let d = Math.min(L, Math.floor(0.45 * L) + 1);
  while (d >= 0 && classOf(d, L) === 0) d--;
  while (d + 1 <= L && classOf(d + 1, L) > 0) d++;
  return d;
}

/** A 32-bit set of the characters of a form (hashed), for a cheap lower bound on lev. @param {string} s */
function charMask(s) {
  let m = 0;
  for (let k = 0; k < s.length; k++) m |= 1 << (s.charCodeAt(k) & 31);
  return m;
}

/** @param {number} x */
function popcount(x) {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  return (((x + (x >>> 4)) & 0x0f0f0f0f) * 0x01010101) >>> 24;
}

/**
 * Maps a list of strings to ids of their distinct values.
 * @param {string[]} list
 * @param {Map<string, number>} ids  shared across both lists so equal forms share an id
 * @param {string[]} forms  the distinct values by id
 */
function intern(list, ids, forms) {
  const out = new Int32Array(list.length);
  for (let k = 0; k < list.length; k++) {
    let id = ids.get(list[k]);
    if (id === undefined) {
      id = forms.length;
      ids.set(list[k], id);
      forms.push(list[k]);
    }
    out[k] = id;
  }
  return out;
}

/**
 * Chooses the token forms whose pair gains are kept: the most frequent ones first, as many
 * rows of `width` bytes as the budget holds.
 * @param {Int32Array} A  form ids of the tokens
 * @param {number} D  number of distinct forms (the width of a row)
 * @returns {{rowOf: Int32Array, rows: number}} the row of each form id, -1 for none
 */
function memoRows(A, D) {
  const count = new Int32Array(D);
  for (let k = 0; k < A.length; k++) count[A[k]]++;
  const used = [];
  for (let id = 0; id < D; id++) if (count[id] > 0) used.push(id);
  used.sort((x, y) => count[y] - count[x] || x - y);
  const rows = Math.min(used.length, Math.floor(MEMO_BYTES / Math.max(1, D)));
  const rowOf = new Int32Array(D).fill(-1);
  for (let r = 0; r < rows; r++) rowOf[used[r]] = r;
  return { rowOf, rows };
}

/**
 * Builds the pair classifier over interned forms. Bit-parallel edit distance (Myers) for
 * forms up to 32 code units, the plain two-row distance beyond.
 * @param {string[]} forms
 */
function classifier(forms) {
  const masks = Int32Array.from(forms, charMask);
  const peq = new Int32Array(65536);
  let pattern = -1;

  /** @param {number} id */
  function setPattern(id) {
    if (pattern >= 0) {
      const old = forms[pattern];
      for (let k = 0; k < old.length; k++) peq[old.charCodeAt(k)] = 0;
    }
    pattern = id;
    const p = forms[id];
    for (let k = 0; k < p.length; k++) peq[p.charCodeAt(k)] |= 1 << k;
  }

  /** Edit distance of forms[ia] (at most 32 long, the loaded pattern) and b. @param {number} ia @param {string} b */
  function myers(ia, b) {
    if (pattern !== ia) setPattern(ia);
    const m = forms[ia].length;
    const last = 1 << (m - 1);
    let pv = -1;
    let mv = 0;
    let score = m;
    for (let k = 0; k < b.length; k++) {
      const eq = peq[b.charCodeAt(k)];
      const xv = eq | mv;
      const xh = (((eq & pv) + pv) ^ pv) | eq;
      let ph = mv | ~(xh | pv);
      let mh = pv & xh;
      if (ph & last) score++;
      else if (mh & last) score--;
      ph = (ph << 1) | 1;
      mh <<= 1;
      pv = mh | ~(xv | ph);
      mv = ph & xv;
    }
    return score;
  }

  /** @param {number} ia @param {number} ib */
  return function pairClass(ia, ib) {
    if (ia === ib) return forms[ia] ? 2 : 0;
    const a = forms[ia];
    const b = forms[ib];
    if (!a || !b) return 0;
    const L = Math.max(a.length, b.length);
    if (Math.abs(a.length - b.length) > 0.6 * L) return 0;
    const t = boundFor(L);
    if (t < 0) return 0;
    const ma = masks[ia];
    const mb = masks[ib];
    if (popcount(ma & ~mb) > t || popcount(mb & ~ma) > t) return 0;
    const d = a.length <= 32 ? myers(ia, b) : lev(a, b);
    return d > t ? 0 : classOf(d, L);
  };
}

/**
 * Fills the cells j = from..to of a row that lie inside the previous row's band, where every
 * neighbour exists: no checks, and the diagonal and left scores carried over from the cell
 * before. The hot loop of the alignment, kept free of closures and allocation.
 * @param {Float32Array} prev  previous row's scores, column j at j − loP
 * @param {Float32Array} cur  this row's scores, column j at j − L
 * @param {Uint8Array} dirs  directions, this row's cells from `row`
 * @param {Int32Array} B  form ids of the recognised words
 * @param {Int8Array|null} gains  known gains by pair, from `base` for this row's token
 * @param {number} base @param {number} from @param {number} to @param {number} loP
 * @param {number} L @param {number} row @param {number} leftCost
 * @param {(ib: number) => number} gainOf  the gain of a pair not known yet
 */
function interior(prev, cur, dirs, B, gains, base, from, to, loP, L, row, leftCost, gainOf) {
  let diagScore = prev[from - 1 - loP];
  let leftScore = cur[from - 1 - L];
  for (let j = from; j <= to; j++) {
    const ib = B[j - 1];
    let g = gains === null ? 0 : gains[base + ib];
    if (g === 0) g = gainOf(ib);
    const upScore = prev[j - loP];
    let best = UNSET;
    let dir = 0;
    let c = diagScore + g;
    if (c > best) {
      best = c;
      dir = DIAG;
    }
    c = upScore - 1;
    if (c > best) {
      best = c;
      dir = UP;
    }
    c = leftScore - leftCost;
    if (c > best) {
      best = c;
      dir = LEFT;
    }
    leftScore = Math.fround(best);
    diagScore = upScore;
    cur[j - L] = leftScore;
    dirs[row + j - L] = dir;
  }
}

/**
 * Band half-width and the first column of each row's band.
 * @param {number} N tokens
 * @param {number} M recognised words
 */
export function band(N, M) {
  const K = Math.min(Math.max(160, Math.abs(N - M) + 120), 4000);
  /** @param {number} i */
  const lo = (i) => Math.round((i * M) / N) - K;
  return { K, lo };
}

/**
 * Aligns script tokens to recognised words by their comparison forms with a banded global
 * alignment. The direction table is allocated in one piece first, so a script too large for
 * memory throws before anything else happens.
 * @param {string[]} a  comparison forms of the tokens (at least one)
 * @param {string[]} b  comparison forms of the recognised words (at least one)
 * @returns {Int32Array<ArrayBuffer>} for each token the index of its recognised word, or -1
 */
export function alignForms(a, b) {
  const N = a.length;
  const M = b.length;
  const { K, lo } = band(N, M);
  const W = 2 * K + 1;
  const dirs = new Uint8Array((N + 1) * W);

  /** @type {Map<string, number>} */
  const ids = new Map();
  /** @type {string[]} */
  const forms = [];
  const A = intern(a, ids, forms);
  const B = intern(b, ids, forms);
  const pairClass = classifier(forms);
  const D = forms.length;
  // What a diagonal step earns for a token form (with a row) and any form, filled in as
  // pairs come up; 0 = not yet known (no step earns 0).
  const { rowOf, rows } = memoRows(A, D);
  const gains = new Int8Array(rows * D);
  /** @param {number} ia @param {number} ib */
  const gain = (ia, ib) => {
    if (rowOf[ia] < 0) return GAIN_OF_CLASS[pairClass(ia, ib)];
    const k = rowOf[ia] * D + ib;
    return gains[k] || (gains[k] = GAIN_OF_CLASS[pairClass(ia, ib)]);
  };

  // Scores live in two rolling rows of 32-bit floats: every stored score is rounded to
  // 32 bits exactly as a whole table of them would be; only the directions are kept.
  let prev = new Float32Array(W);
  let cur = new Float32Array(W);
  // Bounds of the previous row's band (pS..pE, first column loP) and the current one's.
  let loP = 0;
  let pS = 0;
  let pE = 0;
  let L = lo(0);
  let jS = 0;
  let leftCost = 0.2;
  let ia = 0;
  let row = 0;

  /** One cell, with every neighbour's existence checked: for the ends of a row's band. @param {number} j */
  const edgeCell = (j) => {
    let best = UNSET;
    let dir = 0;
    if (row > 0 && j >= 1 && j - 1 >= pS && j - 1 <= pE) {
      const c = prev[j - 1 - loP] + gain(ia, B[j - 1]);
      if (c > best) [best, dir] = [c, DIAG];
    }
    if (row > 0 && j >= pS && j <= pE) {
      const c = prev[j - loP] - 1;
      if (c > best) [best, dir] = [c, UP];
    }
    if (j - 1 >= jS) {
      const c = cur[j - 1 - L] - leftCost;
      if (c > best) [best, dir] = [c, LEFT];
    }
    if (row === 0 && j === 0) best = 0;
    cur[j - L] = best;
    dirs[row + j - L] = dir;
  };

  for (let j = 0; j <= Math.min(M, K); j++) edgeCell(j);
  for (let i = 1; i <= N; i++) {
    [prev, cur] = [cur, prev];
    loP = L;
    pS = jS;
    pE = Math.min(M, loP + 2 * K);
    L = lo(i);
    jS = Math.max(0, L);
    const jE = Math.min(M, L + 2 * K);
    leftCost = i === N ? 0.2 : 1;
    ia = A[i - 1];
    row = i * W;
    edgeCell(jS);
    const end = Math.min(jE, pE);
    const known = rowOf[ia] < 0 ? null : gains;
    interior(prev, cur, dirs, B, known, rowOf[ia] * D, jS + 1, end, loP, L, row, leftCost, (ib) => gain(ia, ib));
    for (let j = Math.max(jS + 1, end + 1); j <= jE; j++) edgeCell(j);
  }

  const map = new Int32Array(N).fill(-1);
  let i = N;
  let j = M;
  while (i > 0 || j > 0) {
    const L = lo(i);
    if (j < Math.max(0, L) || j > Math.min(M, L + 2 * K)) break;
    const dir = dirs[i * W + j - L];
    if (dir === DIAG) {
      if (gain(A[i - 1], B[j - 1]) > 0) map[i - 1] = j - 1;
      i--;
      j--;
    } else if (dir === UP) i--;
    else if (dir === LEFT) j--;
    else break;
  }
  return map;
}

/**
 * Aligns tokens to recognised words.
 * @param {TimedWord[]} heard  at least one word
 * @param {Token[]} toks  at least one token
 * @returns {Int32Array} the match map
 */
export function align(heard, toks) {
  return alignForms(toks.map((t) => norm(t.w)), heard.map((h) => norm(h.w)));
}

/**
 * Times the tokens: a matched token takes its recognised word's times; each run of unmatched
 * tokens shares the span between its neighbours in proportion to characters plus one (from
 * just before the first word for a leading run, to just after the last for a trailing one).
 * Starts are then raised so that they never decrease. Speakers: the one the script names for
 * a token, else the matched word's, else the neighbours' (see `neighbourSpeakers`).
 * @param {TimedWord[]} heard  at least one word
 * @param {Token[]} toks
 * @param {ArrayLike<number>} map  the match map
 * @returns {TimedWord[]}
 */
export function scriptWords(heard, toks, map) {
  const words = toks.map((t, k) => {
    const h = map[k] >= 0 ? heard[map[k]] : null;
    /** @type {TimedWord} */
    const word = { w: t.w, s: h ? h.s : NaN, e: h ? h.e : NaN, br: !!t.br };
    const sp = t.sp ?? h?.sp;
    if (sp !== undefined) word.sp = sp;
    return word;
  });
  neighbourSpeakers(words, toks, map);
  for (let k = 0; k < words.length; k++) {
    if (map[k] >= 0) continue;
    let m = k;
    while (m < words.length && map[m] < 0) m++;
    const A = k > 0 ? words[k - 1].e : Math.max(0, heard[0].s - 0.2);
    const Z = m < words.length ? words[m].s : heard[heard.length - 1].e + 0.4;
    const run = words.slice(k, m);
    spreadTimes(run.map((w) => w.w), A, Z).forEach((t, r) => Object.assign(run[r], t));
    k = m;
  }
  for (let k = 1; k < words.length; k++) if (words[k].s < words[k - 1].s) words[k].s = words[k - 1].s;
  return words;
}

/**
 * Gives the words of each run of unmatched tokens the script names no speaker for the speaker
 * of the words around the run: the one before it while the run goes on with that word's line,
 * the one after it from the next line on. A run at either end takes its one neighbour's.
 * @param {TimedWord[]} words changed in place @param {Token[]} toks @param {ArrayLike<number>} map
 */
function neighbourSpeakers(words, toks, map) {
  for (let k = 0; k < words.length; k++) {
    if (map[k] >= 0) continue;
    let m = k;
    while (m < words.length && map[m] < 0) m++;
    const prev = k > 0 ? words[k - 1] : null;
    const next = m < words.length ? words[m].sp : undefined;
    let sp = prev && !prev.br ? prev.sp ?? next : next ?? prev?.sp;
    for (let r = k; r < m; r++) {
      if (toks[r].sp === undefined && sp !== undefined) words[r].sp = sp;
      if (words[r].br) sp = next ?? sp;
    }
    k = m;
  }
}

/**
 * Share of tokens that found a recognised word, in whole percent (halves up).
 * @param {ArrayLike<number>} map
 */
export function matchPercent(map) {
  let hits = 0;
  for (let k = 0; k < map.length; k++) if (map[k] >= 0) hits++;
  return Math.round((hits * 100) / map.length);
}
