// The session: the work on each video is saved shortly after every change, and comes back
// when the same video (same name, size and length) is loaded again, after a restart or a
// crash. A store that fails is noted once in the console; the page works on without it.
import { $ } from '../dom.js';
import { getState, change, subscribe } from '../work.js';
import { say } from '../frame/status.js';
import { onVideo } from '../player.js';
import { sessionKey, lengthKey, sameLength, sessionRecord, storedWork, droppedText } from '../engine/session.js';
import { readSession, writeSession, dropSession } from '../store/db.js';
import { scriptUI } from './scriptBox.js';

/** Saving waits this long for more changes, well inside the promised second. */
const SAVE_AFTER_MS = 400;
const RESTORED = 'Untertitel von vorhin wiederhergestellt.';
const DAMAGED = 'Die gespeicherte Arbeit an diesem Video war beschädigt.';

/**
 * The video whose work is saved now and the key of its record; null before the first load
 * and while a new video's record is being looked up.
 * @type {{key:string, name:string, size:number, duration:number}|null}
 */
let video = null;
/** The file whose record is being looked up; a newer load replaces it. @type {File|null} */
let loading = null;
let timer = 0;
let warned = false;

/** @param {unknown} e */
function warnOnce(e) {
  if (warned) return;
  warned = true;
  console.warn('Die Sitzung wird nicht gespeichert; die Seite arbeitet ohne Sicherung weiter.', e);
}

function scriptBox() {
  return /** @type {HTMLTextAreaElement} */ ($('script'));
}

/**
 * Writes the work of the current video now (or forgets its record when there is nothing).
 * @param {import('../work.js').Work} [work]
 */
function saveNow(work = getState()) {
  clearTimeout(timer);
  timer = 0;
  if (!video) return;
  const record = sessionRecord(video, work, scriptBox().value, Date.now());
  const done = record ? writeSession(record) : dropSession(video.key);
  done.catch(warnOnce);
}

function saveSoon() {
  if (video && !timer) timer = setTimeout(() => saveNow(), SAVE_AFTER_MS);
}

/**
 * The record of a video and its key: the one under its name and size, unless that
 * belongs to another video of the same name and size but another length.
 * @param {File} file @param {number} duration
 * @returns {Promise<{key: string, stored: unknown}>}
 */
async function recordOf(file, duration) {
  const key = sessionKey(file.name, file.size);
  const stored = await readSession(key);
  if (stored === undefined || sameLength(stored, duration)) return { key, stored };
  const own = lengthKey(file.name, file.size, duration);
  return { key: own, stored: await readSession(own) };
}

/**
 * After a new video has loaded: brings back its saved work as one step that undo removes,
 * and its script when the box is empty (it is, unless a script was typed before the first
 * video, or while the record was being looked up). Changes made meanwhile win, and are
 * saved once the video's record is known.
 * @param {File} file @param {number} duration
 */
async function restore(file, duration) {
  loading = file;
  const fresh = getState();
  const typed = scriptBox().value;
  let found = { key: sessionKey(file.name, file.size), stored: /** @type {unknown} */ (undefined) };
  try {
    found = await recordOf(file, duration);
  } catch (e) {
    warnOnce(e);
  }
  if (loading !== file) return;
  loading = null;
  video = { key: found.key, name: file.name, size: file.size, duration };
  const stored = storedWork(found.stored);
  const box = scriptBox();
  if (stored?.script && !box.value.trim()) {
    box.value = stored.script;
    scriptUI();
  }
  const work = stored?.work;
  if (!stored || !work || getState() !== fresh) {
    if (stored && !work && droppedText(stored.dropped)) say(DAMAGED + droppedText(stored.dropped), 'err');
    if (getState() !== fresh || box.value !== typed || box.value !== (stored?.script ?? '')) saveSoon();
    return;
  }
  change('Wiederhergestellt', () => work);
  say(RESTORED + droppedText(stored.dropped), 'ok');
}

/**
 * @param {import('../work.js').Work} now @param {import('../work.js').Work} before
 * @param {import('../work.js').How} how
 */
function onWork(now, before, how) {
  if (how !== 'reset') {
    saveSoon();
    return;
  }
  // A new video is coming: what the old one still owes goes to its own record, and its
  // script leaves the box with it. A script typed before the first video stays for that one.
  if (timer) saveNow(before);
  const previous = video ?? loading;
  video = null;
  loading = null;
  if (previous && scriptBox().value) {
    scriptBox().value = '';
    scriptUI();
  }
}

/** Saves after every change and script edit, restores after each load, and flushes on leaving. */
export function bindSession() {
  subscribe(onWork);
  onVideo(restore);
  scriptBox().addEventListener('input', saveSoon);
  addEventListener('pagehide', () => { if (timer) saveNow(); });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden' && timer) saveNow();
  });
}
