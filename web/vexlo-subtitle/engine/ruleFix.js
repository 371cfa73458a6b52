// Fixing what the rules flag, without touching a word: gaps are opened, short and fast
// subtitles lengthened into the free time after them, and subtitles that are too long, too
// fast or need too many lines split at a word boundary (sentence ends first). Pure: the
// lists given are left alone.
import { MIN_CUE } from './timing.js';
import { splitCue } from './cueEdit.js';
import { wordsWithin } from './spoken.js';
import { checkCues, ownFaults, lineFaults, timeFaults, startOrder, chars, over, under } from './rules.js';

/** @typedef {import('./cues.js').Cue} Cue */
/** @typedef {import('./cues.js').TimedWord} TimedWord */
/** @typedef {import('./rules.js').Rules} Rules */
/** @typedef {import('./rules.js').Rule} Rule */
/** @typedef {{s:number, e:number, t:string, sp?:readonly string[], from:number}} Piece a cue being fixed and the list index it came from */

/**
 * Cue times are milliseconds. Where a time must keep a limit (a gap, a shortest duration)
 * it is rounded away from the limit rather than to the nearest millisecond. A whole number
 * of milliseconds divided by 1000 is already the value roundTime gives for it.
 * @param {number} t
 */
const floorMs = (t) => Math.floor(t * 1000 + 1e-6) / 1000 + 0;
/** @param {number} t */
const ceilMs = (t) => Math.ceil(t * 1000 - 1e-6) / 1000 + 0;

/** Rules a split can mend: fewer words per subtitle means shorter lines, fewer and less time. */
const SPLIT_MENDS = new Set(/** @type {Rule[]} */ (['cpl', 'lines', 'cps', 'long']));
/** A break after these reads as the end of a sentence, after these as a pause within one. */
const SENTENCE_END = /[.!?…]["'“”»«)]*$/;
const CLAUSE_END = /[,;:–—-]["'“”»«)]*$/;

/**
 * Opens the gap between a and the next cue b in place: a's end moves back, never below its
 * shortest duration; what is still missing moves b's start forward. Where b would then keep
 * less than the shortest time a hand may make, or start after the cue that follows it, a
 * alone gives way, down to that same floor.
 * @param {Piece} a @param {Piece} b @param {Rules} rules
 * @param {number} [bound] the start of the cue after b: b's start stays at or before it, so
 *   the list keeps its order and its words theirs
 * @returns {boolean} whether the gap is open now
 */
function openGap(a, b, rules, bound = Infinity) {
  const latest = floorMs(b.s - rules.gap);
  if (!over(a.e, latest)) return true;
  const floor = Math.min(a.e, ceilMs(a.s + rules.limits.minDur));
  const aEnd = Math.max(latest, floor);
  const bStart = ceilMs(aEnd + rules.gap);
  if (!over(aEnd, latest)) {
    a.e = aEnd;
    return true;
  }
  if (!under(b.e - bStart, MIN_CUE) && !over(bStart, bound)) {
    a.e = aEnd;
    b.s = bStart;
    return true;
  }
  if (!under(latest - a.s, MIN_CUE)) {
    a.e = latest;
    return true;
  }
  return false;
}

/**
 * Opens every gap that is too small (overlaps included) between neighbours in start order.
 * @param {Piece[]} pieces in start order @param {Rules} rules @param {(p: Piece) => boolean} mine
 */
function openGaps(pieces, rules, mine) {
  for (let k = 0; k + 1 < pieces.length; k++) {
    if (mine(pieces[k])) openGap(pieces[k], pieces[k + 1], rules, pieces[k + 2]?.s);
  }
}

/**
 * Lengthens cues that stand too short or read too fast into the free time after them: up
 * to the next cue minus the gap, never past the video's end nor past the longest duration.
 * @param {Piece[]} pieces in start order @param {Rules} rules @param {number} end the video's length (NaN: unknown)
 * @param {(p: Piece) => boolean} mine
 */
function lengthen(pieces, rules, end, mine) {
  const { minDur, maxDur, cps } = rules.limits;
  pieces.forEach((p, k) => {
    if (!mine(p)) return;
    const need = Math.min(maxDur, Math.max(minDur, chars(p.t) / cps));
    const next = pieces[k + 1];
    let room = next ? floorMs(next.s - rules.gap) : Infinity;
    if (Number.isFinite(end) && end > 0) room = Math.min(room, floorMs(end));
    const e = Math.min(ceilMs(p.s + need), room);
    if (over(e, p.e)) p.e = e;
  });
}

/**
 * Where the text may be split: the start of every word but the first, with what the break
 * would follow (a sentence end, a clause end, or neither).
 * @param {string} text
 * @returns {{at:number, rank:number, head:number}[]} rank 0 after a sentence end, 1 after
 *   a clause end, 2 otherwise; head: characters before the break
 */
function breaks(text) {
  const out = [];
  for (const m of text.matchAll(/\s+/g)) {
    const at = /** @type {number} */ (m.index) + m[0].length;
    const before = text.slice(0, m.index);
    if (!before.trim() || at >= text.length) continue;
    const rank = SENTENCE_END.test(before) ? 0 : CLAUSE_END.test(before) ? 1 : 2;
    out.push({ at, rank, head: chars(before.trim()) });
  }
  return out;
}

/**
 * The cue split into as few pieces as mend what a split can mend. A split is taken only
 * when its two parts break fewer rules than the cue did; among the splits that break the
 * fewest, a sentence end wins, then a clause end, then the most even halves.
 * @param {Piece} cue @param {Rules} rules @param {readonly TimedWord[]|null} words
 * @param {number} bound the start of the cue after it: no part starts later, so the list
 *   keeps its words in order also where an overlap could not be taken back
 * @returns {Piece[]}
 */
function splitPiece(cue, rules, words, bound) {
  const had = ownFaults(cue, rules);
  if (!had.some((f) => SPLIT_MENDS.has(f.rule))) return [cue];
  const total = chars(cue.t.trim());
  /** @type {{parts: Piece[], score: number, rank: number, skew: number}|null} */
  let best = null;
  for (const { at, rank, head } of breaks(cue.t)) {
    const cut = splitCue(cue, at, words);
    if (!cut) continue;
    const parts = cut.map((c) => ({ ...c, from: cue.from }));
    if (!openGap(parts[0], parts[1], rules, bound) || over(parts[1].s, bound)) continue;
    // The timing costs nothing to check, the lines a measuring each: a split whose timing
    // alone already breaks as much as the cue did, or more than the best split, is done with.
    const timing = timeFaults(parts[0], rules.limits).length + timeFaults(parts[1], rules.limits).length;
    if (timing >= had.length || (best && timing > best.score)) continue;
    const score = timing + lineFaults(parts[0], rules).length + lineFaults(parts[1], rules).length;
    const skew = Math.abs(total - 2 * head);
    if (!best || score < best.score || (score === best.score && (rank < best.rank || (rank === best.rank && skew < best.skew)))) {
      best = { parts, score, rank, skew };
    }
  }
  if (!best || best.score >= had.length) return [cue];
  const [head, tail] = best.parts;
  return [...splitPiece(head, rules, words, tail.s), ...splitPiece(tail, rules, words, bound)];
}

/**
 * A cue that still stands too long, and cannot be split, ends at the longest duration
 * unless that makes it too fast.
 * @param {Piece} p @param {Rules} rules
 */
function trimLong(p, rules) {
  const { maxDur, cps } = rules.limits;
  if (!over(p.e - p.s, maxDur)) return;
  const e = floorMs(p.s + maxDur);
  if (!over(chars(p.t) / (e - p.s), cps)) p.e = e;
}

/**
 * @typedef {{cues: Cue[], fixed: number, left: number}} FixResult
 *   fixed: flagged cues that now break no rule (all their pieces, after a split);
 *   left: cues of the result that still break a rule (of the one cue asked for, with `only`)
 */

/**
 * Fixes what the rules flag, in this order: gaps and overlaps, cues too short or too fast,
 * cues too long, too fast or over the lines. No word of any text is changed, added or
 * dropped; times are kept to milliseconds; nothing is moved past the video's end.
 * @param {readonly Cue[]} cues
 * @param {Rules} rules
 * @param {{words?: readonly TimedWord[]|null, end?: number, only?: number}} [opts]
 *   words: the timeline the cues were cut from (splits take its times where they fit);
 *   end: the video's length (NaN or 0 when unknown); only: fix just the cue at this index
 * @returns {FixResult}
 */
export function fixCues(cues, rules, { words = null, end = NaN, only } = {}) {
  /** @param {{from:number}} p */
  const mine = (p) => only === undefined || p.from === only;
  /** @type {Piece[]} */
  let pieces = startOrder(cues).map((i) => ({ ...cues[i], from: i }));
  openGaps(pieces, rules, mine);
  lengthen(pieces, rules, end, mine);
  const sorted = words ? [...words].sort((a, b) => a.s - b.s) : null;
  pieces = pieces.flatMap((p, k) => (mine(p) ? splitPiece(p, rules, wordsWithin(sorted, p), pieces[k + 1]?.s ?? Infinity) : [p]));
  // Split parts may use the free time after them, and whatever still stands too long is
  // cut back; the gaps between the parts were opened when they were made.
  lengthen(pieces, rules, end, mine);
  for (const p of pieces) if (mine(p)) trimLong(p, rules);

  const result = pieces.map((p) => {
    const old = cues[p.from];
    if (old.s === p.s && old.e === p.e && old.t === p.t && old.sp === p.sp) return old;
    return p.sp ? { s: p.s, e: p.e, t: p.t, sp: p.sp } : { s: p.s, e: p.e, t: p.t };
  });
  const before = checkCues(cues, rules);
  const after = checkCues(result, rules);
  const flaggedAfter = new Set(pieces.filter((p, k) => after[k].length > 0).map((p) => p.from));
  const fixed = before.filter((f, i) => f.length > 0 && mine({ from: i }) && !flaggedAfter.has(i)).length;
  const left = pieces.filter((p, k) => mine(p) && after[k].length > 0).length;
  return { cues: result, fixed, left };
}
