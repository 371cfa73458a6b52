// The rule profile the user chose ("Standard", "Social" or "Eigene" with six numbers of
// their own), kept in local storage and read field by field, so a damaged or older record
// never breaks the check: what does not pass keeps the standard value.
import { STANDARD, SOCIAL } from '../engine/rules.js';
import { guarded, pageStore } from '../store/local.js';

/** @typedef {import('../engine/rules.js').Limits} Limits */
/** @typedef {'standard'|'social'|'custom'} ProfileKey */
/** @typedef {{profile: ProfileKey, custom: Limits}} RuleRecord */

/** Storage key of the rule record. */
export const RULES_KEY = 'vexlo-subtitle-rules';

/** The fixed profiles; "custom" takes the record's own numbers. */
const FIXED = { standard: STANDARD, social: SOCIAL };

/**
 * The six numbers of "Eigene", with the ranges that make sense for subtitles.
 * @typedef {{key: keyof Limits, label: string, name: string, unit: string, min: number, max: number, step: number}} RuleField
 *   label: the field's label; name: how the message names it; unit: written after the
 *   range in messages; step 1 asks for whole numbers
 * @type {readonly RuleField[]}
 */
export const FIELDS = [
  { key: 'cpl', label: 'Zeichen pro Zeile', name: 'Zeichen pro Zeile', unit: '', min: 10, max: 100, step: 1 },
  { key: 'lines', label: 'Zeilen', name: 'Zeilen', unit: '', min: 1, max: 4, step: 1 },
  { key: 'cps', label: 'Zeichen pro Sekunde', name: 'Zeichen pro Sekunde', unit: '', min: 5, max: 40, step: 0.1 },
  { key: 'minDur', label: 'Kürzeste Dauer (s)', name: 'Kürzeste Dauer', unit: ' Sekunden', min: 0.2, max: 5, step: 0.01 },
  { key: 'maxDur', label: 'Längste Dauer (s)', name: 'Längste Dauer', unit: ' Sekunden', min: 1, max: 30, step: 0.01 },
  { key: 'gapFrames', label: 'Abstand (Frames)', name: 'Abstand', unit: ' Frames', min: 0, max: 12, step: 1 },
];

/** Said when the shortest duration is not below the longest. */
export const DURATION_ORDER = 'Die längste Dauer muss länger sein als die kürzeste.';

/** @param {number} x */
const de = (x) => String(x).replace('.', ',');

/**
 * Why a value does not fit a field, as a German sentence; null when it does.
 * @param {RuleField} field @param {unknown} value
 * @returns {string|null}
 */
export function fieldProblem(field, value) {
  const whole = field.step === 1;
  const fits = typeof value === 'number' && Number.isFinite(value) && value >= field.min && value <= field.max &&
    (!whole || Number.isInteger(value));
  if (fits) return null;
  return `${field.name}: bitte ${whole ? 'eine ganze Zahl' : 'eine Zahl'} von ${de(field.min)} bis ${de(field.max)}${field.unit}.`;
}

/**
 * The first problem of a set of numbers, or null when all six make sense together.
 * @param {Limits} limits
 * @returns {string|null}
 */
export function limitsProblem(limits) {
  for (const field of FIELDS) {
    const problem = fieldProblem(field, limits[field.key]);
    if (problem) return problem;
  }
  return limits.minDur < limits.maxDur ? null : DURATION_ORDER;
}

/** @returns {RuleRecord} */
export function defaultRules() {
  return { profile: 'standard', custom: { ...STANDARD } };
}

/**
 * The record from its stored JSON text: the profile when it is one of the three, and each
 * number of "Eigene" that fits its field; everything else keeps its standard value. Two
 * durations that contradict each other both fall back.
 * @param {string|null} text
 * @returns {RuleRecord}
 */
export function parseRules(text) {
  const rec = defaultRules();
  let stored;
  try {
    stored = JSON.parse(text ?? '');
  } catch {
    return rec;
  }
  if (!stored || typeof stored !== 'object') return rec;
  if (['standard', 'social', 'custom'].includes(stored.profile)) rec.profile = stored.profile;
  const custom = stored.custom && typeof stored.custom === 'object' ? stored.custom : {};
  for (const field of FIELDS) {
    if (fieldProblem(field, custom[field.key]) === null) rec.custom[field.key] = custom[field.key];
  }
  if (rec.custom.minDur >= rec.custom.maxDur) {
    rec.custom.minDur = STANDARD.minDur;
    rec.custom.maxDur = STANDARD.maxDur;
  }
  return rec;
}

/**
 * The limits a record puts in force.
 * @param {RuleRecord} rec
 * @returns {Limits}
 */
export function limitsOf(rec) {
  return rec.profile === 'custom' ? rec.custom : FIXED[rec.profile];
}

/** The record in force on the page. @type {RuleRecord} */
let current = defaultRules();
/** @type {Set<(rec: RuleRecord) => void>} */
const listeners = new Set();

/** The record in force. @returns {Readonly<RuleRecord>} */
export const ruleRecord = () => current;

/**
 * Loads the stored record; a missing or failing store leaves the standard profile.
 * @param {Parameters<typeof guarded>[0]} [store] the store, asked for at each use
 */
export function loadRules(store = pageStore) {
  current = parseRules(guarded(store).get(RULES_KEY));
}

/**
 * Puts a record in force, stores it (a failing store is ignored: the record stays in force
 * for the page's life) and tells every listener.
 * @param {RuleRecord} rec
 * @param {Parameters<typeof guarded>[0]} [store] the store, asked for at each use
 */
export function setRules(rec, store = pageStore) {
  current = { profile: rec.profile, custom: { ...rec.custom } };
  guarded(store).set(RULES_KEY, JSON.stringify(current));
  for (const fn of listeners) fn(current);
}

/**
 * Calls fn whenever another record is put in force.
 * @param {(rec: RuleRecord) => void} fn
 * @returns {() => void} ends the subscription
 */
export function onRules(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/**
 * The numbers of a profile in one line, for the hint under the switch.
 * @param {Limits} limits
 */
export function profileHint(limits) {
  const lines = limits.lines === 1 ? '1 Zeile' : `${limits.lines} Zeilen`;
  const frames = limits.gapFrames === 1 ? '1 Frame' : `${limits.gapFrames} Frames`;
  return `${limits.cpl} Zeichen pro Zeile · ${lines} · ${de(limits.cps)} Zeichen pro Sekunde · ${de(limits.minDur)} bis ${de(limits.maxDur)} s · ${frames} Abstand`;
}
