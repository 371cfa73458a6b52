/** The two recognition settings that travel with each request: language and key terms. */
import { $ } from '../dom.js';
import { langCode } from '../engine/languages.js';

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
