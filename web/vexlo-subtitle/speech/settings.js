/**
 * The recognition settings that travel with each request: language, key terms, and whether
 * (and how many) speakers are to be told apart; the last is kept in local storage.
 */
import { $ } from '../dom.js';
import { langCode } from '../engine/languages.js';
import { guarded, pageStore } from '../store/local.js';
import { MAX_SPEAKERS } from '../engine/speakers.js';

/** Storage key of the speaker setting. */
export const DIARIZE_KEY = 'vexlo-subtitle-diarize';

/**
 * Whether the service is to tell speakers apart, and how many there are when the user knows.
 * @typedef {{on: boolean, count: number|null}} SpeakerSetting
 */

export { LANG, langCode } from '../engine/languages.js';

/**
 * Key terms from the names-and-terms text: pieces between commas, semicolons and
 * line breaks, trimmed; a piece counts when it is not empty, shorter than 50
 * characters and at most 5 words; the first 100 in order, duplicates kept.
 * @param {string} text
 * @returns {string[]}
 */
export function splitTerms(text) {
  return String(text ?? '')
    .split(/[,;\r\n]/)
    .map((p) => p.trim())
    .filter((p) => p && p.length < 50 && p.split(/\s+/).length <= 5)
    .slice(0, 100);
}

/** @returns {string[]} the key terms of the field `terms` as it is now */
export function terms() {
  return splitTerms(/** @type {HTMLInputElement} */ ($('terms')).value);
}

/** @returns {string|undefined} the language code of the select `lang` as it is now */
export function lang() {
  return langCode(/** @type {HTMLSelectElement} */ ($('lang')).value);
}

/**
 * The number of speakers the field "Anzahl" asks for: a whole number from 1 to 32 (rounded and
 * kept within those), or none when the field is empty or holds no number.
 * @param {unknown} value
 * @returns {number|null}
 */
export function speakerCount(value) {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? Math.min(MAX_SPEAKERS, Math.max(1, Math.round(n))) : null;
}

/**
 * The speaker setting from its stored JSON text; off when missing or unreadable.
 * @param {string|null} text
 * @returns {SpeakerSetting}
 */
export function parseSpeakerSetting(text) {
  let v;
  try {
    v = JSON.parse(text ?? 'null');
  } catch {
    v = null;
  }
  return { on: v?.on === true, count: speakerCount(v?.count) };
}

const box = () => /** @type {HTMLInputElement} */ ($('diarize'));
const countField = () => /** @type {HTMLInputElement} */ ($('spkCount'));

/** @returns {SpeakerSetting} the speaker setting as the controls hold it now */
export function speakerSetting() {
  return { on: box().checked, count: speakerCount(countField().value) };
}

function showCount() {
  $('spkRow').hidden = !box().checked;
}

/**
 * Puts the stored speaker setting into its controls and stores every change of them; a
 * missing or failing store starts with it off.
 * @param {{getItem(k:string):string|null, setItem(k:string,v:string):void}|null} [store]
 */
export function bindSpeakerSetting(store) {
  const kept = guarded(store === undefined ? pageStore : () => store);
  const stored = parseSpeakerSetting(kept.get(DIARIZE_KEY));
  box().checked = stored.on;
  countField().value = stored.count === null ? '' : String(stored.count);
  showCount();
  const save = () => kept.set(DIARIZE_KEY, JSON.stringify(speakerSetting()));
  box().addEventListener('change', () => {
    showCount();
    save();
  });
  countField().addEventListener('change', () => {
    const n = speakerCount(countField().value);
    countField().value = n === null ? '' : String(n);
    save();
  });
}
