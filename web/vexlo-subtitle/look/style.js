// The subtitle look: one record, kept in local storage and read by the painter,
// the fit test, the stage, the pickers, the SRT writer and the export.
import { guarded, pageStore } from '../store/local.js';
import { WORD_MODES } from '../engine/wordModes.js';

/** Storage key of the style record. */
export const STYLE_KEY = 'vexlo-subtitle-style';

/** Fonts offered in the list, in list order: label and CSS family list. */
export const FONTS = {
  sf: { label: 'SF Pro', family: '-apple-system,"SF Pro Display","Helvetica Neue",Helvetica,Arial,sans-serif' },
  helv: { label: 'Helvetica Neue', family: '"Helvetica Neue",Helvetica,Arial,sans-serif' },
  avenir: { label: 'Avenir Next', family: '"Avenir Next",Avenir,"Helvetica Neue",sans-serif' },
  futura: { label: 'Futura', family: 'Futura,"Century Gothic","Avenir Next",sans-serif' },
  benzin: { label: 'Benzin · Orbikon', family: 'Benzin,"Helvetica Neue",sans-serif' },
  impact: { label: 'Impact', family: 'Impact,"Haettenschweiler","Arial Black",sans-serif' },
  georgia: { label: 'Georgia', family: 'Georgia,"Times New Roman",serif' },
  mono: { label: 'Courier', family: '"Courier New",Courier,monospace' },
  custom: { label: 'Eigene Schrift', family: '"VexloCustom",sans-serif' },
};

/** The family list of a font key; unknown keys draw with "sf". @param {string} key */
export function family(key) {
  return (Object.hasOwn(FONTS, key) ? FONTS[/** @type {keyof typeof FONTS} */ (key)] : FONTS.sf).family;
}

/** Lines allowed per subtitle; a missing or zero count means 2. @param {{lines?: number}} st */
export function allowedLines(st) {
  return st.lines || 2;
}

/**
 * @typedef {{x:number, y:number, w:number, h:number}} Area fractions of the video frame
 * @typedef {{font:string, weight:string, size:number, color:string, bg:string, align:string,
 *   upper:boolean, box:Area, place:string, shadow:number, olColor:string, olw:number,
 *   bxColor:string, bxa:number, bxMode:string, shColor:string, lines:number,
 *   hl:string, hlColor:string, spColors:boolean, spNames:boolean}} StyleSettings
 *   hl: how the word being spoken shows: "off" not at all, "color" in hlColor, "box" on a box in
 *   hlColor, "grow" larger, "word" with the words after it not drawn yet; spColors: each
 *   speaker's text in its own colour instead of `color`; spNames: the speaker's name before
 *   the first subtitle after each change of speaker
 */

/** The colour fields of the record, each "#RRGGBB". */
export const COLOUR_KEYS = /** @type {const} */ (['color', 'olColor', 'bxColor', 'shColor', 'hlColor']);
/** @typedef {typeof COLOUR_KEYS[number]} ColourKey */

/** @returns {StyleSettings} a fresh record with the default look */
export function defaultStyle() {
  return {
    font: 'sf', weight: '700', size: 100, color: '#FFFFFF', bg: 'shadow', align: 'center', upper: false,
    box: { x: 0.08, y: 0.74, w: 0.84, h: 0.18 }, place: 'bottom',
    shadow: 100, olColor: '#000000', olw: 100, bxColor: '#000000', bxa: 70, bxMode: 'line',
    shColor: '#000000', lines: 2, hl: 'off', hlColor: '#FFD60A', spColors: false, spNames: false,
  };
}

/** @typedef {(v: any) => boolean} Check a stored field's test; it may be given anything */

/** @param {...(string|number)} values @returns {Check} */
const oneOf = (...values) => (v) => values.includes(v);
/** @param {number} lo @param {number} hi @returns {Check} */
const within = (lo, hi) => (v) => typeof v === 'number' && v >= lo && v <= hi;
/** @type {Check} */
const isHex = (v) => typeof v === 'string' && /^#[0-9a-f]{6}$/i.test(v);
/** @type {Check} */
const isArea = (b) =>
  b !== null && typeof b === 'object' &&
  ['x', 'y', 'w', 'h'].every((k) => Number.isFinite(b[k])) &&
  b.w > 0 && b.h > 0 && b.x >= 0 && b.y >= 0 && b.x + b.w <= 1 + 1e-9 && b.y + b.h <= 1 + 1e-9;

/**
 * What each stored field must be to be used; anything else falls back to the default.
 * @type {Record<keyof StyleSettings, Check>}
 */
const VALID = {
  font: (v) => Object.hasOwn(FONTS, v) && v !== 'custom', // a loaded font file does not outlive the page
  weight: oneOf('400', '700'),
  size: within(40, 260),
  color: isHex,
  bg: oneOf('none', 'shadow', 'outline', 'box'),
  align: oneOf('left', 'center', 'right'),
  upper: (v) => typeof v === 'boolean',
  box: isArea,
  place: oneOf('top', 'mid', 'bottom', ''),
  shadow: within(20, 250),
  olColor: isHex,
  olw: within(30, 250),
  bxColor: isHex,
  bxa: within(10, 100),
  bxMode: oneOf('line', 'block'),
  shColor: isHex,
  lines: oneOf(1, 2),
  hl: oneOf(...WORD_MODES),
  hlColor: isHex,
  spColors: (v) => typeof v === 'boolean',
  spNames: (v) => typeof v === 'boolean',
};

/**
 * The style record from its stored JSON text: defaults, with the fields of a stored
 * record that has an area copied over them one by one. A field of the wrong type or
 * out of its control's range keeps its default, so a damaged store can never break
 * painting; a record without an area is ignored whole.
 * @param {string|null} text
 * @returns {StyleSettings}
 */
export function parseStyle(text) {
  try {
    return styleOf(JSON.parse(text ?? ''));
  } catch {
    return defaultStyle();
  }
}

/**
 * The style record a stored value stands for, checked field by field as parseStyle checks
 * stored text.
 * @param {unknown} stored
 * @returns {StyleSettings}
 */
export function styleOf(stored) {
  const st = defaultStyle();
  if (!hasArea(stored)) return st;
  /** @type {Record<string, unknown>} the record field by field, each checked before it is taken */
  const fields = st;
  for (const [key, valid] of Object.entries(VALID)) {
    if (Object.hasOwn(stored, key) && valid(stored[key])) fields[key] = stored[key];
  }
  st.box = { x: st.box.x, y: st.box.y, w: st.box.w, h: st.box.h };
  for (const key of COLOUR_KEYS) st[key] = st[key].toUpperCase();
  return st;
}

/**
 * Whether a stored value is a record with an area, the mark of a style record.
 * @param {unknown} v
 * @returns {v is Record<string, any>}
 */
export function hasArea(v) {
  return Boolean(v && typeof v === 'object' && !Array.isArray(v) && /** @type {Record<string, unknown>} */ (v).box);
}

/** The page's style record; every reader uses this one object. @type {StyleSettings} */
export const ST = defaultStyle();

/**
 * The given store, or the page's local storage when none is given, guarded.
 * @param {{getItem(k:string):string|null, setItem(k:string,v:string):void}|null} [store]
 */
const styleStore = (store) => guarded(store === undefined ? pageStore : () => store);

/**
 * Loads the stored style into ST; a missing or failing store leaves the defaults.
 * @param {{getItem(k:string):string|null, setItem(k:string,v:string):void}|null} [store]
 */
export function loadStyle(store) {
  Object.assign(ST, parseStyle(styleStore(store).get(STYLE_KEY)));
}

/**
 * Writes the whole record; a failing store is ignored (the record stays in force in memory).
 * @param {{getItem(k:string):string|null, setItem(k:string,v:string):void}|null} [store]
 */
export function saveST(store) {
  styleStore(store).set(STYLE_KEY, JSON.stringify(ST));
  for (const fn of savedListeners) fn();
}

/** @type {Array<() => void>} */
const savedListeners = [];

/**
 * Calls fn after every write of the style record, whoever changed it.
 * @param {() => void} fn
 */
export function onStyleSaved(fn) {
  savedListeners.push(fn);
}

/**
 * The area of a placement preset, keeping the current height up to 0.3.
 * @param {Area} box current area
 * @param {'top'|'mid'|'bottom'} p
 * @returns {Area}
 */
export function presetArea(box, p) {
  const h = Math.min(box.h, 0.3);
  const y = p === 'top' ? 0.06 : p === 'mid' ? 0.5 - h / 2 : 0.94 - h - 0.02;
  return { x: 0.08, y, w: 0.84, h };
}

/** Area used for portrait videos while the "bottom" preset is chosen. */
export const PORTRAIT_AREA = Object.freeze({ x: 0.1, y: 0.62, w: 0.8, h: 0.16 });

/**
 * After a portrait video has loaded: with the "bottom" preset, move the area to the
 * portrait default. Not saved by itself; the next save stores it.
 */
export function portraitArea() {
  if (ST.place === 'bottom') ST.box = { ...PORTRAIT_AREA };
}

/**
 * Display name of a font file: its name without the last extension ("My.Font.otf" → "My.Font").
 * @param {string} name
 */
export function fontName(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? name : name.slice(0, dot);
}

/**
 * Loads both Benzin faces; failures are ignored (the family list's next entries draw).
 * @returns {Promise<void>}
 */
export async function loadFonts() {
  try {
    await Promise.all([document.fonts.load('700 40px Benzin'), document.fonts.load('400 40px Benzin')]);
  } catch { /* next family in the list draws instead */ }
}
