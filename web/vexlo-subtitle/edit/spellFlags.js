// Spelling in the video's language. The cue fields ask the web view's own checker (their
// box carries `lang` and `spellcheck`; the shell turns WebKit's checking on for the
// language chosen under "Sprache im Video"). "Rechtschreibung prüfen" flags the cues with a
// word the shell's checker (Hunspell through enchant) does not know; words of "Namen &
// Begriffe", of the script and of the replace list are never flagged.
import { $ } from '../dom.js';
import { getState, subscribe } from '../work.js';
import { guarded, pageStore } from '../store/local.js';
import { langCode } from '../engine/languages.js';
import { wordsOf, unknownIn } from '../engine/spellWords.js';
import { counted } from '../engine/text.js';
import { replacePairs, onPairs } from './replaceList.js';

/** Storage key of the check box "Rechtschreibung prüfen"; "1" when it is on. */
export const SPELL_KEY = 'vexlo-subtitle-spelling';
/** Words asked about at once. */
const BATCH = 2000;
/** How long typing must pause before the new words are asked about, in ms. */
const TYPING_SETTLES = 400;
/** @type {ReturnType<typeof setTimeout>|undefined} */
let askTimer;

/** The language code in force ('' for none: automatic, or a language without dictionary). */
let lang = '';
/** The checker's answers per language: word → unknown. @type {Map<string, Map<string, boolean>>} */
const answers = new Map();
/** Words on their way to the checker, per language. @type {Map<string, Set<string>>} */
const asking = new Map();
/** The user's own words, lower case. @type {Set<string>} */
let own = new Set();
/** @type {Set<() => void>} */
const listeners = new Set();

const bridge = () => globalThis.__shellBridge;
const box = () => /** @type {HTMLInputElement} */ ($('spellOn'));
const on = () => box().checked && !!lang;

/** Calls fn whenever the flags may have changed without the cues changing. @param {() => void} fn */
export function onSpellChange(fn) {
  listeners.add(fn);
}

const changed = () => {
  for (const fn of listeners) fn();
};

/**
 * The words of a cue text the checker does not know, once each; none while the check is off.
 * @param {string} text
 * @returns {string[]}
 */
export function unknownWords(text) {
  if (!on()) return [];
  const known = answers.get(lang);
  return unknownIn(text, (w) => known?.get(w), own);
}

/** Asks the checker about the words of the cues it has not answered for yet. */
async function askNew() {
  const invoke = bridge()?.invoke;
  if (!on() || typeof invoke !== 'function') return;
  const code = lang;
  const known = answers.get(code) ?? new Map();
  answers.set(code, known);
  const waiting = asking.get(code) ?? new Set();
  asking.set(code, waiting);
  const fresh = [...new Set(getState().cues.flatMap((c) => wordsOf(c.t)))]
    .filter((w) => !known.has(w) && !waiting.has(w) && !own.has(w.toLowerCase()));
  for (let k = 0; k < fresh.length; k += BATCH) {
    const words = fresh.slice(k, k + BATCH);
    for (const w of words) waiting.add(w);
    try {
      const res = /** @type {{unknown?: unknown}} */ (await invoke('spell_check', { lang: code, words }));
      const bad = new Set(Array.isArray(res?.unknown) ? res.unknown : []);
      for (const w of words) known.set(w, bad.has(w));
    } catch (e) {
      console.warn('Spelling check:', e);
    } finally {
      for (const w of words) waiting.delete(w);
    }
  }
  if (fresh.length && code === lang) changed();
}

/** The words the user wrote: names and terms, the script, both sides of the replace list. */
function readOwn() {
  const texts = [/** @type {HTMLInputElement} */ ($('terms')).value, /** @type {HTMLTextAreaElement} */ ($('script')).value,
    ...replacePairs().flatMap((p) => [p.from, p.to])];
  own = new Set(texts.flatMap(wordsOf).map((w) => w.toLowerCase()));
  changed();
  // a word taken out of the user's own ones is asked about now
  void askNew();
}

/** The language chosen under "Sprache im Video" to the fields and to the shell's checker. */
async function useLanguage() {
  const code = langCode(/** @type {HTMLSelectElement} */ ($('lang')).value) ?? '';
  const cues = $('cues');
  cues.lang = code;
  cues.spellcheck = code !== '';
  const invoke = bridge()?.invoke;
  let found = '';
  if (typeof invoke === 'function' && code) {
    try {
      const res = /** @type {{dictionary?: unknown}} */ (await invoke('spell_language', { lang: code }));
      found = typeof res?.dictionary === 'string' ? res.dictionary : '';
    } catch {
      found = ''; // a browser's bridge without the command: the fields' own checker only
    }
  }
  lang = found ? code : '';
  box().disabled = !found;
  box().parentElement?.setAttribute('title', found ? 'Unbekannte Wörter in der Liste markieren'
    : code ? 'Für diese Sprache gibt es hier kein Wörterbuch.' : 'Nur mit einer gewählten Sprache und in der Desktop-App.');
  changed();
  void askNew();
}

/**
 * Shows how many words of the list are unknown ("· 2 unbekannte Wörter", empty when none).
 * @param {readonly import('../work.js').Cue[]} cues
 */
export function showSpelling(cues) {
  const n = on() ? new Set(cues.flatMap((c) => unknownWords(c.t))).size : 0;
  $('cspell').textContent = n ? `· ${counted(n, 'unbekanntes Wort', 'unbekannte Wörter')}` : '';
}

/** Wires the language, the check box and the user's own words; new cue texts are asked about as they come. */
export function bindSpelling() {
  const store = guarded(pageStore);
  box().checked = store.get(SPELL_KEY) === '1';
  box().addEventListener('change', () => {
    store.set(SPELL_KEY, box().checked ? '1' : '0');
    changed();
    void askNew();
  });
  $('lang').addEventListener('change', () => void useLanguage());
  for (const id of ['terms', 'script']) $(id).addEventListener('input', readOwn);
  onPairs(readOwn);
  subscribe(() => {
    clearTimeout(askTimer);
    askTimer = setTimeout(() => void askNew(), TYPING_SETTLES);
  });
  readOwn();
  void useLanguage();
}
