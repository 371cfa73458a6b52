/**
 * The ElevenLabs client: key check, balance, speech-to-text upload, and the
 * mapping of its answer to timed words. Every request carries the user's key
 * in `xi-api-key`; nothing else leaves the page.
 */

/** The ElevenLabs API host. */
export const API = 'https://api.elevenlabs.io';
export const STT_MODEL = 'scribe_v2';
/** The whole exchange (upload, recognition, answer) may take this long. */
const STT_TIMEOUT_MS = 30 * 60 * 1000;

const NO_CONNECTION = 'Keine Verbindung zu ElevenLabs. Bitte Internet prüfen.';
const NO_ANSWER = 'ElevenLabs antwortet nicht. Bitte später noch einmal versuchen.';

/** @type {XMLHttpRequest|null} the open speech-to-text request */
let open = null;

/**
 * @typedef {{status:number, msg:string, code?:string}} Rejection
 * `code` is the service's machine-readable detail status, where it sends one.
 */

/** @param {string} text @returns {any} the parsed JSON, or undefined */
function parse(text) {
  try { return JSON.parse(text); } catch { return undefined; }
}

/**
 * The rejection record of a failed answer: the service's detail text, else its
 * detail status, else "Fehler " and the HTTP status.
 * @param {number} status
 * @param {any} body  parsed answer body, or undefined
 * @returns {Rejection}
 */
export function rejection(status, body) {
  const d = body?.detail;
  const code = typeof d?.status === 'string' ? d.status : undefined;
  let msg;
  if (typeof d === 'string') msg = d;
  else if (d && !Array.isArray(d) && (d.message || d.status)) msg = String(d.message || d.status);
  else msg = 'Fehler ' + status;
  return code ? { status, msg, code } : { status, msg };
}

/**
 * Uploads the sound for recognition.
 * @param {Blob} blob       WAV, 16 kHz mono
 * @param {string} key      the API key
 * @param {string|undefined} lang  language code, none for automatic detection
 * @param {string[]} keyterms
 * @param {(p:number) => void} [onUp]  upload fraction 0…1, when the total is known
 * @param {{count:number|null}|null} [speakers]  tell the speakers apart (as many as `count`,
 *   when known); none: the request is the one without speakers, field for field
 * @returns {Promise<any>}  the parsed answer; rejects with a {@link Rejection}
 */
export function scribe(blob, key, lang, keyterms, onUp, speakers = null) {
  return new Promise((resolve, reject) => {
    const fd = new FormData();
    fd.append('model_id', STT_MODEL);
    fd.append('file', blob, 'ton.wav');
    fd.append('timestamps_granularity', 'word');
    fd.append('tag_audio_events', 'false');
    if (lang) fd.append('language_code', lang);
    for (const t of keyterms) fd.append('keyterms', t);
    if (speakers) {
      fd.append('diarize', 'true');
      if (speakers.count !== null) fd.append('num_speakers', String(speakers.count));
    }

    const x = new XMLHttpRequest();
    x.open('POST', API + '/v1/speech-to-text');
    x.setRequestHeader('xi-api-key', key);
    x.timeout = STT_TIMEOUT_MS;
    x.upload.onprogress = (e) => { if (e.lengthComputable && e.total > 0) onUp?.(e.loaded / e.total); };
    x.onload = () => {
      const body = parse(x.responseText);
      if (x.status >= 200 && x.status < 300 && body !== undefined) resolve(body);
      else reject(rejection(x.status, body));
    };
    x.onerror = () => reject({ status: 0, msg: NO_CONNECTION });
    x.ontimeout = () => reject({ status: 0, msg: NO_ANSWER });
    x.onabort = () => reject({ status: -1, msg: 'Abgebrochen.' });
    x.onloadend = () => { if (open === x) open = null; };
    open = x;
    x.send(fd);
  });
}

/** Aborts the open speech-to-text request, if any; its promise rejects with status −1. */
export function abortScribe() {
  open?.abort();
}

/** @param {string} key @param {string} path */
function get(key, path) {
  return fetch(API + path, { headers: { 'xi-api-key': key } });
}

/**
 * Checks a key against the service.
 * A key limited to speech-to-text may not read the user record (401
 * "missing_permissions"); that proves nothing against the key, so it counts as unknown.
 * @param {string} key
 * @returns {Promise<'ok'|'rejected'|'unknown'>}
 */
export async function checkKey(key) {
  try {
    const r = await get(key, '/v1/user');
    if (r.ok) return 'ok';
    if (r.status !== 401) return 'unknown';
    const body = parse(await r.text());
    return body?.detail?.status === 'missing_permissions' ? 'unknown' : 'rejected';
  } catch {
    return 'unknown';
  }
}

/**
 * The key's subscription record, or null on any failure.
 * @param {string} key
 * @returns {Promise<{character_limit?:number, character_count?:number, tier?:string}|null>}
 */
export async function subscription(key) {
  try {
    const r = await get(key, '/v1/user/subscription');
    return r.ok ? await r.json() : null;
  } catch {
    return null;
  }
}

/** @param {unknown} v @returns {number|undefined} a finite time in seconds, or none */
function time(v) {
  if (typeof v !== 'number' && (typeof v !== 'string' || v.trim() === '')) return undefined;
  const n = Number(v);
  return Number.isFinite(n) ? n : undefined;
}

/** @typedef {{text: string, start?: unknown, end?: unknown, speaker_id?: unknown}} AnswerWord a spoken word of the answer */

/** @param {any} it an item of the answer's word list @returns {it is AnswerWord} */
const isWord = (it) => it?.type === 'word' && typeof it.text === 'string' && it.text.trim() !== '';

/**
 * The recognised words of an answer as timed words, in the answer's order;
 * spacing, sound events and empty words are dropped. A word the answer gives
 * no start or no end is timed from its neighbours, so its text is never lost:
 * it starts where the word before it ends and ends at the next word's first
 * known time. Every word lasts at least 0.06 s. With speakers asked for, each
 * word keeps the speaker the answer names for it; without, every word's
 * "speaker_0" says nothing and is left out.
 * @param {any} res  the speech-to-text answer
 * @param {boolean} [speakers]  whether the request asked for speakers
 * @returns {{w:string, s:number, e:number, sp?:string}[]}
 */
export function fromScribe(res, speakers = false) {
  /** @type {unknown[]} */
  const list = Array.isArray(res?.words) ? res.words : [];
  const kept = list.filter(isWord);
  /** @type {(number|undefined)[]} the first known time after each word: a start, else an end */
  const nextTime = [];
  for (let k = kept.length - 1, upcoming; k >= 0; k--) {
    nextTime[k] = upcoming;
    upcoming = time(kept[k].start) ?? time(kept[k].end) ?? upcoming;
  }
  /** @type {{w:string, s:number, e:number, sp?:string}[]} */
  const out = [];
  kept.forEach((it, k) => {
    const next = nextTime[k];
    const s = time(it.start) ?? out[out.length - 1]?.e ?? Math.max(0, (next ?? 0.06) - 0.06);
    const e = time(it.end) ?? (next !== undefined && next > s ? next : s);
    /** @type {{w:string, s:number, e:number, sp?:string}} */
    const word = { w: it.text.trim(), s, e: Math.max(e, s + 0.06) };
    if (speakers && typeof it.speaker_id === 'string' && it.speaker_id !== '') word.sp = it.speaker_id;
    out.push(word);
  });
  return out;
}
