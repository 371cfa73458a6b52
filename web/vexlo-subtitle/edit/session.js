// The session: the work on each video is saved shortly after every change, and comes back
// when the same video (same name and size) is loaded again, after a restart or a crash.
// A store that fails is noted once in the console; the page works on without it.
import { $ } from '../dom.js';
import { getState, change, subscribe } from '../work.js';
import { say } from '../frame/status.js';
import { onVideo } from '../look/stage.js';
import { sessionKey, sessionRecord, storedWork } from '../engine/session.js';
import { readSession, writeSession, dropSession } from './sessionStore.js';
import { scriptUI } from './scriptBox.js';

/** Saving waits this long for more changes, well inside the promised second. */
const SAVE_AFTER_MS = 400;
const RESTORED = 'Untertitel von vorhin wiederhergestellt.';

/** The video whose work is saved now, or null before the first load. @type {{name:string, size:number, duration:number}|null} */
let video = null;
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
  const done = record ? writeSession(record) : dropSession(sessionKey(video.name, video.size));
  done.catch(warnOnce);
}

function saveSoon() {
  if (video && !timer) timer = setTimeout(() => saveNow(), SAVE_AFTER_MS);
}

/**
 * After a new video has loaded: brings back its saved work as one step that undo removes,
 * and its script when the box is empty. Changes made meanwhile win.
 * @param {File} file @param {number} duration
 */
async function restore(file, duration) {
  const mine = { name: file.name, size: file.size, duration };
  video = mine;
  const fresh = getState();
  let stored;
  try {
    stored = storedWork(await readSession(sessionKey(file.name, file.size)));
  } catch (e) {
    warnOnce(e);
    return;
  }
  if (video !== mine || !stored) return;
  const box = scriptBox();
  if (stored.script && !box.value.trim()) {
    box.value = stored.script;
    scriptUI();
  }
  const work = stored.work;
  if (!work || getState() !== fresh) return;
  change('Wiederhergestellt', () => work);
  say(RESTORED, 'ok');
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
  // A new video is coming: what the old one still owes goes to its own record.
  if (timer) saveNow(before);
  video = null;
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
