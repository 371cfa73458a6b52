// The script box and laying the user's script onto the recognised timing.
import { $ } from '../dom.js';
import { getState, change, subscribe } from '../work.js';
import { say } from '../frame/status.js';
import { tokens, trimWs, norm, scriptWords, matchPercent } from '../engine/script.js';
import { alignJob } from '../engine/alignJob.js';
import { tableFor, tokenNames, namedTokens } from '../engine/speakers.js';
import { cutWork } from './recut.js';
import { fixLatestCut } from './autoFix.js';

const ASK = 'Deinen Text auf die Untertitel legen? Deine Korrekturen in der Liste gehen dabei verloren.';
const NO_MEMORY = 'Der Text ist zu lang, um ihn auf die Stimme zu legen. Bitte einen kürzeren Text nehmen.';
/** Below this share of placed words the script probably belongs to another video. */
const DOUBTFUL = 60;

/**
 * The share of the script (whole percent) that the last application placed on recognised
 * words, or null; a recognition run without a script sets it back to null.
 * @type {number|null}
 */
export let lastMatch = null;

/** The script: the box's content without leading and trailing white space. */
export function scriptText() {
  return trimWs(/** @type {HTMLTextAreaElement} */ ($('script')).value);
}

/**
 * The speaker a loaded subtitle file names for each line of the script that is not empty,
 * null where it names none; null for a script that names nobody.
 * @type {(string|null)[]|null}
 */
let voices = null;

/**
 * Keeps the speakers a loaded file names for the script's lines; they count while the script
 * has that many lines.
 * @param {(string|null)[]|null} names
 */
export function setVoices(names) {
  voices = names;
}

/**
 * The script's tokens, given the speakers the loaded file names for their lines, and the
 * table with a speaker for every name it did not know.
 * @param {string} text @param {readonly import('../work.js').Speaker[]} table
 */
function scriptTokens(text, table) {
  const toks = tokens(text);
  const names = tokenNames(toks, voices);
  return names ? namedTokens(toks, names, table) : { toks, table };
}

/** Shows the apply button exactly when there are recognised words and a script. */
export function scriptUI() {
  $('applyScript').hidden = !(getState().heard?.length && scriptText());
}

/** Counts applications, so that one finishing after a newer one started is dropped. */
let generation = 0;

/**
 * Aligns script tokens to recognised words: the map at once for a usual script, or a
 * promise of it for a very large one, aligned off the page thread (null when a newer
 * application started meanwhile).
 * @param {import('../engine/script.js').Token[]} toks
 * @param {readonly import('../engine/script.js').TimedWord[]} heard
 * @returns {Int32Array|Promise<Int32Array|null>}
 * @throws when the alignment does not fit in memory (a large script rejects instead)
 */
function align(toks, heard) {
  const mine = ++generation;
  const job = alignJob(toks.map((t) => norm(t.w)), heard.map((h) => norm(h.w)));
  if (!(job instanceof Promise)) return job;
  return job.then((map) => (map && mine === generation ? map : null));
}

/**
 * The script laid on words just recognised, as a recognition run does it: it asks nothing
 * and says nothing; the share placed goes into `lastMatch`.
 * @param {readonly import('../engine/script.js').TimedWord[]} heard
 * @returns {Promise<{words: import('../engine/script.js').TimedWord[], match: number,
 *   speakers: readonly import('../work.js').Speaker[]}|null>}
 *   null without a script, or when a newer application took over; speakers: the table of the
 *   heard words with the speakers the script names
 * @throws (rejects) when the alignment does not fit in memory
 */
export async function scriptOn(heard) {
  lastMatch = null;
  const { toks, table } = scriptTokens(scriptText(), tableFor(heard));
  if (!toks.length || !heard.length) return null;
  const map = await align(toks, heard);
  if (!map) return null;
  lastMatch = matchPercent(map);
  return { words: scriptWords(/** @type {import('../engine/script.js').TimedWord[]} */ (heard), toks, map), match: lastMatch, speakers: table };
}

/**
 * Lays the script on the recognised words and cuts the cues anew. Manual mode asks before
 * discarding hand corrections and reports the match share; automatic mode does neither. A
 * usual script is done when this returns; a very large one is aligned off the page thread
 * and applied when the returned promise settles, unless a newer application started or the
 * recognised words changed meanwhile. Hand corrections made while it was aligned are never
 * dropped without the question.
 * @param {boolean} [auto]
 * @returns {Promise<void>} settles once the script lies on the words (or was dropped)
 * @throws when the alignment does not fit in memory (a large script rejects instead);
 *   no state has changed then
 */
export function applyScript(auto = false) {
  const text = scriptText();
  const start = getState();
  const heard = start.heard;
  if (!text || !heard?.length) return Promise.resolve();
  if (!auto && start.edited && !window.confirm(ASK)) return Promise.resolve();
  const { toks, table } = scriptTokens(text, start.speakers);
  if (!toks.length) return Promise.resolve();
  const job = align(toks, heard);
  if (!(job instanceof Promise)) {
    take(heard, toks, job, auto, table);
    return Promise.resolve();
  }
  return job.then((map) => {
    if (!map) return;
    const now = getState();
    if (now.heard !== heard) return;
    if (now !== start && now.edited && !window.confirm(ASK)) return;
    take(heard, toks, map, auto, table);
  });
}

/**
 * Makes the script words the timeline, cuts them (one step) and reports.
 * @param {readonly import('../engine/script.js').TimedWord[]} heard
 * @param {import('../engine/script.js').Token[]} toks
 * @param {Int32Array} map
 * @param {boolean} auto
 * @param {readonly import('../work.js').Speaker[]} table the speakers, those the script names included
 */
function take(heard, toks, map, auto, table) {
  const words = scriptWords(/** @type {import('../engine/script.js').TimedWord[]} */ (heard), toks, map);
  lastMatch = matchPercent(map);
  const changed = change('Eigener Text angelegt', (w) => {
    // names given while a large script was being aligned stay
    const added = table.filter((s) => !w.speakers.some((k) => k.id === s.id));
    return { words, ...cutWork(words, [...w.speakers, ...added]) };
  });
  if (changed) fixLatestCut();
  if (auto) return;
  const doubtful = lastMatch < DOUBTFUL;
  say(`Dein Text liegt jetzt auf der Stimme · ${lastMatch} % der Wörter sicher zugeordnet.`
    + (doubtful ? ' Stimmt der Text zum Video?' : ''), doubtful ? 'err' : 'ok');
}

/**
 * The button and file loads apply in manual mode; a script too large for memory is the
 * only failure, and it leaves everything as it was.
 */
export async function applyByHand() {
  try {
    await applyScript(false);
  } catch (e) {
    console.error('Skript:', e);
    say(NO_MEMORY, 'err');
  }
}

/** Wires the script box and the apply button; the button follows the recognised words. */
export function bindScript() {
  $('script').addEventListener('input', () => {
    if (!scriptText()) voices = null; // a box emptied by hand holds another script next
    scriptUI();
  });
  $('applyScript').addEventListener('click', applyByHand);
  subscribe((now, before, how) => {
    if (how === 'reset') voices = null; // another video: the loaded file's speakers were the last one's
    if (now.heard !== before.heard) scriptUI();
  });
}
