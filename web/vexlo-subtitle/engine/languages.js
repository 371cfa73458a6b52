// The languages under "Sprache im Video": the select's values and the codes sent for them.

/** Language select value → language code sent to the service; "" (automatic) sends none. @type {Record<string, string>} */
export const LANG = {
  german: 'de', english: 'en', albanian: 'sq', turkish: 'tr', arabic: 'ar', french: 'fr',
  spanish: 'es', italian: 'it', polish: 'pl', russian: 'ru',
};

/**
 * @param {string} value  the language select's value
 * @returns {string|undefined}
 */
export function langCode(value) {
  return Object.hasOwn(LANG, value) ? LANG[value] : undefined;
}
