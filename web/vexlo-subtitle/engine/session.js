// The saved session of one video: what its record holds, how a stored record is read
// back, and which records are dropped. Pure: the store itself is the caller's.

/** @typedef {import('../work.js').Work} Work */
/** @typedef {import('../work.js').TimedWord} TimedWord */
/** @typedef {import('../work.js').Cue} Cue */
/**
 * @typedef {{key:string, name:string, size:number, duration:number, savedAt:number,
 *   heard:TimedWord[]|null, words:TimedWord[]|null, cues:Cue[], edited:boolean, script:string}} SessionRecord
 */

/** Records older than this many days are dropped. */
export const KEEP_DAYS = 30;
/** Only the records of this many most recently saved videos are kept. */
export const KEEP_VIDEOS = 20;
const DAY_MS = 24 * 60 * 60 * 1000;

/**
 * The key of a video's record: the same name and size mean the same video.
 * @param {string} name @param {number} size bytes
 */
export function sessionKey(name, size) {
  return `${size}:${name}`;
}

/**
 * The record to keep for a video, or null when there is nothing worth keeping.
 * @param {{name:string, size:number, duration:number}} video
 * @param {Work} work
 * @param {string} script the script box's text
 * @param {number} now milliseconds since the epoch
 * @returns {SessionRecord|null}
 */
export function sessionRecord(video, work, script, now) {
  const { heard, words, cues, edited } = work;
  if (!cues.length && !words?.length && !heard?.length && !script.trim()) return null;
  return {
    key: sessionKey(video.name, video.size),
    name: video.name,
    size: video.size,
    duration: Number.isFinite(video.duration) ? video.duration : 0,
    savedAt: now,
    heard: heard ? [...heard] : null,
    words: words ? [...words] : null,
    cues: [...cues],
    edited,
    script,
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

/** @param {unknown} item @returns {TimedWord|null} */
function wordOf(item) {
  const { w, s, e, br } = fieldsOf(item);
  if (typeof w !== 'string' || !isTime(s) || !isTime(e)) return null;
  return br ? { w, s, e, br: true } : { w, s, e };
}

/** @param {unknown} item @returns {Cue|null} */
function cueOf(item) {
  const { s, e, t } = fieldsOf(item);
  return typeof t === 'string' && isTime(s) && isTime(e) ? { s, e, t } : null;
}

/**
 * Each item read by `read`, or null when any of them is damaged.
 * @template T
 * @param {unknown} list @param {(item: unknown) => T|null} read
 * @returns {T[]|null}
 */
function listOf(list, read) {
  if (!Array.isArray(list)) return null;
  const out = [];
  for (const item of list) {
    const got = read(item);
    if (!got) return null;
    out.push(got);
  }
  return out;
}

/**
 * What a stored record brings back: the work (null when it holds none) and the script.
 * A damaged record (another shape, times that are no numbers) brings back nothing.
 * @param {unknown} stored
 * @returns {{work: Partial<Work>|null, script: string}|null}
 */
export function storedWork(stored) {
  if (!stored || typeof stored !== 'object') return null;
  const record = fieldsOf(stored);
  const heard = record.heard == null ? null : listOf(record.heard, wordOf);
  const words = record.words == null ? null : listOf(record.words, wordOf);
  const cues = listOf(record.cues, cueOf);
  if (!cues || (record.heard != null && !heard) || (record.words != null && !words)) return null;
  const script = typeof record.script === 'string' ? record.script : '';
  const any = cues.length > 0 || !!words?.length || !!heard?.length;
  return { work: any ? { heard, words, cues, edited: record.edited === true } : null, script };
}

/**
 * The keys of the records to drop: those older than 30 days and those beyond the 20 most
 * recently saved.
 * @param {{key:string, savedAt:number}[]} entries
 * @param {number} now milliseconds since the epoch
 * @returns {string[]}
 */
export function staleKeys(entries, now) {
  const newestFirst = [...entries].sort((a, b) => b.savedAt - a.savedAt);
  return newestFirst
    .filter((entry, rank) => rank >= KEEP_VIDEOS || now - entry.savedAt > KEEP_DAYS * DAY_MS)
    .map((entry) => entry.key);
}
