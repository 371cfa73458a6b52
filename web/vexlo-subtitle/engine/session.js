// The saved session of one video: its key, what its record holds, how a stored record is
// read back, and which records are dropped. Pure: the store itself is the caller's.
import { tableFor } from './speakers.js';

/** @typedef {import('../work.js').Work} Work */
/** @typedef {import('../work.js').TimedWord} TimedWord */
/** @typedef {import('../work.js').Cue} Cue */
/** @typedef {import('../work.js').Speaker} Speaker */
/**
 * @typedef {{key:string, name:string, size:number, duration:number, savedAt:number,
 *   heard:TimedWord[]|null, words:TimedWord[]|null, cues:Cue[], lines:1|2|null, edited:boolean,
 *   script:string, speakers:Speaker[]}} SessionRecord
 */

/** Records older than this many days are dropped. */
export const KEEP_DAYS = 30;
/** Only the records of this many most recently saved videos are kept. */
export const KEEP_VIDEOS = 20;
const DAY_MS = 24 * 60 * 60 * 1000;

/** Durations within this many seconds are the same video's (engines differ in the last digits). */
const SAME_DURATION_S = 0.1;

/**
 * The key of a video's record: the same name and size mean the same video, unless
 * the record found there is of another length (see `ownKey`).
 * @param {string} name @param {number} size bytes
 */
export function sessionKey(name, size) {
  return `${size}:${name}`;
}

/**
 * The key of a video whose name and size another video's record holds already:
 * its length tells the two apart.
 * @param {string} name @param {number} size bytes @param {number} duration seconds
 */
export function lengthKey(name, size, duration) {
  return `${sessionKey(name, size)}:${Math.round(knownDuration(duration) * 1000)}`;
}

/** @param {number} d @returns {number} the duration, 0 where it is unknown */
const knownDuration = (d) => (Number.isFinite(d) && d > 0 ? d : 0);

/**
 * Whether a stored record belongs to a video of this length: another video may
 * carry the same name and size. A length unknown on both sides counts as the same.
 * @param {unknown} stored
 * @param {number} duration seconds
 */
export function sameLength(stored, duration) {
  const kept = knownDuration(Number(fieldsOf(stored).duration));
  const now = knownDuration(duration);
  return kept && now ? Math.abs(kept - now) <= SAME_DURATION_S : kept === now;
}

/**
 * The record to keep for a video, or null when there is nothing worth keeping.
 * @param {{key:string, name:string, size:number, duration:number}} video
 * @param {Work} work
 * @param {string} script the script box's text
 * @param {number} now milliseconds since the epoch
 * @returns {SessionRecord|null}
 */
export function sessionRecord(video, work, script, now) {
  const { heard, words, cues, speakers, lines, edited } = work;
  if (!cues.length && !words?.length && !heard?.length && !script.trim()) return null;
  return {
    key: video.key,
    name: video.name,
    size: video.size,
    duration: knownDuration(video.duration),
    savedAt: now,
    heard: heard ? [...heard] : null,
    words: words ? [...words] : null,
    cues: [...cues],
    lines,
    edited,
    script,
    speakers: [...(speakers ?? [])],
  };
}

/** @param {unknown} v @returns {v is number} */
const isTime = (v) => typeof v === 'number' && Number.isFinite(v);

/**
 * The fields of a stored value, none when it is no object.
 * @param {unknown} v
 * @returns {Record<string, unknown>}
 */
const fieldsOf = (v) => (v && typeof v === 'object' ? /** @type {Record<string, unknown>} */ (v) : {});

/** @param {unknown} v @returns {v is string} */
const isId = (v) => typeof v === 'string' && v !== '';

/** @param {unknown} item @returns {TimedWord|null} */
function wordOf(item) {
  const { w, s, e, br, sp } = fieldsOf(item);
  if (typeof w !== 'string' || !isTime(s) || !isTime(e)) return null;
  /** @type {TimedWord} */
  const word = br ? { w, s, e, br: true } : { w, s, e };
  if (isId(sp)) word.sp = sp;
  return word;
}

/** @param {unknown} item @returns {Cue|null} */
function cueOf(item) {
  const { s, e, t, sp } = fieldsOf(item);
  if (typeof t !== 'string' || !isTime(s) || !isTime(e)) return null;
  // Speakers a damaged record mangled cost the cue its speakers only, never its text.
  return Array.isArray(sp) && sp.length && sp.every(isId) ? { s, e, t, sp: [...sp] } : { s, e, t };
}

/** @param {unknown} item @returns {Speaker|null} */
function speakerOf(item) {
  const { id, name, color } = fieldsOf(item);
  return isId(id) && typeof name === 'string' && typeof color === 'string' && /^#[0-9a-f]{6}$/i.test(color)
    ? { id, name, color } : null;
}

/**
 * The sound items of a stored list, read by `read`, and how many were damaged. A
 * value that is no list at all counts as one damaged item.
 * @template T
 * @param {unknown} list @param {(item: unknown) => T|null} read
 * @returns {{items: T[]|null, damaged: number}}
 */
function listOf(list, read) {
  if (!Array.isArray(list)) return { items: null, damaged: 1 };
  const items = [];
  for (const item of list) {
    const got = read(item);
    if (got) items.push(got);
  }
  return { items, damaged: list.length - items.length };
}

/**
 * What a stored record brings back: the work (null when it holds none), the script,
 * and how many damaged cues and words were left out. A damaged item costs only
 * itself, so the next save keeps everything else; a record of another shape
 * brings back nothing.
 * @param {unknown} stored
 * @returns {{work: Partial<Work>|null, script: string, dropped: {cues: number, words: number}}|null}
 */
export function storedWork(stored) {
  if (!stored || typeof stored !== 'object') return null;
  const record = fieldsOf(stored);
  const timeline = (/** @type {unknown} */ list) => (list == null ? { items: null, damaged: 0 } : listOf(list, wordOf));
  const heard = timeline(record.heard);
  const words = timeline(record.words);
  const cues = listOf(record.cues, cueOf);
  const script = typeof record.script === 'string' ? record.script : '';
  const kept = { heard: heard.items, words: words.items, cues: cues.items ?? [] };
  const any = kept.cues.length > 0 || !!kept.words?.length || !!kept.heard?.length;
  // Records saved before speakers were kept have none; an id no entry names gets one.
  const known = Array.isArray(record.speakers) ? listOf(record.speakers, speakerOf).items ?? [] : [];
  const speakers = tableFor([...kept.cues, ...kept.words ?? [], ...kept.heard ?? []], uniqueIds(known), { keep: true });
  return {
    work: any ? {
      ...kept, ...(speakers.length ? { speakers: [...speakers] } : {}),
      lines: record.lines === 1 || record.lines === 2 ? record.lines : null, edited: record.edited === true,
    } : null,
    script,
    dropped: { cues: cues.damaged, words: Math.max(heard.damaged, words.damaged) },
  };
}

/** The first entry of each id. @param {Speaker[]} table */
function uniqueIds(table) {
  const seen = new Set();
  return table.filter((s) => !seen.has(s.id) && seen.add(s.id));
}

/**
 * What the status line adds when damaged parts of a record were left out; empty when none were.
 * @param {{cues: number, words: number}} dropped
 */
export function droppedText({ cues, words }) {
  const parts = [];
  if (cues) parts.push(`${cues} Untertitel`);
  if (words) parts.push(`${words} ${words === 1 ? 'Wort' : 'Wörter'}`);
  return parts.length ? ` Beschädigt und ausgelassen: ${parts.join(', ')}.` : '';
}

/**
 * The keys of the records to drop: those older than 30 days and those beyond the 20 most
 * recently saved. The record just written is never one of them, whatever the clock said
 * when the others were saved.
 * @param {{key:string, savedAt:number}[]} entries
 * @param {number} now milliseconds since the epoch
 * @param {string} current the key of the record just written; it counts as the newest
 * @returns {string[]}
 */
export function staleKeys(entries, now, current) {
  const others = entries.filter((entry) => entry.key !== current).sort((a, b) => b.savedAt - a.savedAt);
  return others
    .filter((entry, rank) => rank >= KEEP_VIDEOS - 1 || now - entry.savedAt > KEEP_DAYS * DAY_MS)
    .map((entry) => entry.key);
}
