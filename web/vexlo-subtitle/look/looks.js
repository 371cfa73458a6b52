// Looks ("Stile"): the style record kept under a name, three that come with the app, the list
// the user keeps in local storage, and the small JSON file a look travels in to another
// computer. A look holds every field of the style but the line count, which belongs to the
// cut of the subtitles, not to their look. Stored and loaded looks are data: every field is
// checked as the stored style's fields are. No DOM.
import { guarded, pageStore } from '../store/local.js';
import { defaultStyle, styleOf, hasArea } from './style.js';

/** Storage key of the user's looks. */
export const LOOKS_KEY = 'vexlo-subtitle-looks';
/** The member that marks a look file, and its format's version. */
const FILE_MARK = 'vexloLook';
const FILE_VERSION = 1;
/** Longest name of a look, in code units. */
export const NAME_MAX = 60;
/** Largest look file read, in bytes: a look is well under 1 KiB. */
export const FILE_MAX = 64 * 1024;

/**
 * @typedef {import('./style.js').StyleSettings} StyleSettings
 * @typedef {Omit<StyleSettings, 'lines'>} LookStyle the look of a style: all of it but the line count
 * @typedef {{name: string, style: LookStyle, builtIn: boolean}} Look
 */

/**
 * The look of a style record: a checked copy without the line count.
 * @param {unknown} st
 * @returns {LookStyle}
 */
export function lookOf(st) {
  const { lines, ...look } = styleOf(st);
  return look;
}

/**
 * A look's name as the list shows it: blanks of any kind as single blanks, control characters
 * out, trimmed, at most NAME_MAX long.
 * @param {unknown} name
 */
export function cleanName(name) {
  if (typeof name !== 'string') return '';
  // eslint-disable-next-line no-control-regex
  return name.replace(/[\u0000-\u001f\u007f-\u009f]/g, ' ').replace(/\s+/g, ' ').trim().slice(0, NAME_MAX).trim();
}

const base = defaultStyle();

/** The looks that come with the app; they cannot be deleted. @type {readonly Look[]} */
export const BUILT_IN = Object.freeze([
  {
    // Broadcast: calm white text on a dark box per line, at the bottom.
    name: 'Fernsehen',
    style: lookOf({ ...base, font: 'helv', size: 95, bg: 'box', bxColor: '#000000', bxa: 75, bxMode: 'line', hl: 'off' }),
  },
  {
    // Short-video captions: capitals with a heavy outline in the middle of the picture, clear of
    // the parts the apps cover (safeZones.js), the spoken word on a yellow box.
    name: 'Reel',
    style: lookOf({
      ...base, font: 'sf', size: 125, upper: true, bg: 'outline', olColor: '#000000', olw: 140,
      hl: 'box', hlColor: '#FFD60A', place: '', box: { x: 0.13, y: 0.41, w: 0.74, h: 0.18 },
    }),
  },
  {
    // Interview: a light cut with a soft shadow, aligned left as a lower third.
    name: 'Interview',
    style: lookOf({ ...base, font: 'avenir', weight: '400', size: 90, bg: 'shadow', shadow: 140, align: 'left', hl: 'off' }),
  },
].map((look) => Object.freeze({ ...look, builtIn: true })));

/** @param {string} name */
const isBuiltInName = (name) => BUILT_IN.some((look) => look.name.toLowerCase() === name.toLowerCase());

/**
 * A look from a stored or loaded value, or null when it is none: it needs a name and a style
 * record with an area; fields out of range fall back one by one, as a stored style's do.
 * @param {unknown} v
 * @returns {Look|null}
 */
function lookFrom(v) {
  if (!v || typeof v !== 'object') return null;
  const { name, style } = /** @type {{name?: unknown, style?: unknown}} */ (v);
  const clean = cleanName(name);
  if (!clean || !hasArea(style)) return null;
  return { name: clean, style: lookOf(style), builtIn: false };
}

/**
 * The user's looks from their stored value: the usable ones, in order, the first of any name
 * (names are told apart without regard to letter case); none named like a built-in look.
 * @param {unknown} stored
 * @returns {Look[]}
 */
export function readLooks(stored) {
  if (!Array.isArray(stored)) return [];
  /** @type {Look[]} */
  const out = [];
  for (const entry of stored) {
    const look = lookFrom(entry);
    if (look && !isBuiltInName(look.name) && !findLook(out, look.name)) out.push(look);
  }
  return out;
}

/**
 * The look of that name in a list, letter case aside.
 * @param {readonly Look[]} list @param {string} name
 */
export function findLook(list, name) {
  const want = cleanName(name).toLowerCase();
  return list.find((look) => look.name.toLowerCase() === want) ?? null;
}

/**
 * Why a name cannot be given to a new look, or '' when it can (a user look of the name is
 * replaced).
 * @param {string} name
 */
export function nameProblem(name) {
  if (!cleanName(name)) return 'Bitte einen Namen eingeben.';
  if (isBuiltInName(cleanName(name))) return 'Diesen Namen trägt schon ein mitgelieferter Stil.';
  return '';
}

/**
 * A name for a look that comes in from a file without taking another's place: its own, or
 * with " (2)", " (3)" … after it while a built-in or saved look has the name.
 * @param {readonly Look[]} list the user's looks @param {string} name
 */
export function freeName(list, name) {
  const taken = (/** @type {string} */ n) => isBuiltInName(n) || findLook(list, n) !== null;
  const clean = cleanName(name);
  if (!taken(clean)) return clean;
  for (let k = 2; ; k++) {
    const tail = ` (${k})`;
    const candidate = clean.slice(0, NAME_MAX - tail.length).trim() + tail;
    if (!taken(candidate)) return candidate;
  }
}

/**
 * Whether two looks show the same. @param {Look} a @param {Look} b
 */
export function sameLook(a, b) {
  return JSON.stringify(lookOf(a.style)) === JSON.stringify(lookOf(b.style));
}

/**
 * The list with a look of this name and style: in place of one of the same name, else at the end.
 * @param {readonly Look[]} list @param {string} name @param {unknown} style
 * @returns {Look[]}
 */
export function withLook(list, name, style) {
  const look = { name: cleanName(name), style: lookOf(style), builtIn: false };
  const at = list.findIndex((l) => l.name.toLowerCase() === look.name.toLowerCase());
  return at < 0 ? [...list, look] : list.map((l, i) => (i === at ? look : l));
}

/**
 * The list without the user's look of that name; built-in looks are never in it.
 * @param {readonly Look[]} list @param {string} name
 * @returns {Look[]}
 */
export function withoutLook(list, name) {
  const gone = findLook(list, name);
  return list.filter((look) => look !== gone);
}

/**
 * The style record a look makes of the current one: the look's fields, the current line count.
 * @param {Look} look @param {StyleSettings} current
 * @returns {StyleSettings}
 */
export function applied(look, current) {
  return { ...styleOf(look.style), lines: current.lines };
}

/**
 * The given store, or the page's local storage when none is given, guarded.
 * @param {{getItem(k:string):string|null, setItem(k:string,v:string):void}|null} [store]
 */
const looksStore = (store) => guarded(store === undefined ? pageStore : () => store);

/**
 * The user's stored looks; a missing, unreadable or failing store gives none.
 * @param {{getItem(k:string):string|null, setItem(k:string,v:string):void}|null} [store]
 */
export function loadLooks(store) {
  return readLooks(looksStore(store).json(LOOKS_KEY));
}

/**
 * Stores the user's looks.
 * @param {readonly Look[]} list
 * @param {{getItem(k:string):string|null, setItem(k:string,v:string):void}|null} [store]
 * @returns {boolean} whether the store took them
 */
export function saveLooks(list, store) {
  return looksStore(store).set(LOOKS_KEY, JSON.stringify(list.map(({ name, style }) => ({ name, style }))));
}

/**
 * A look as the text of its file.
 * @param {Look} look
 */
export function lookFile(look) {
  return JSON.stringify({ [FILE_MARK]: FILE_VERSION, name: look.name, style: look.style }, null, 2) + '\n';
}

/**
 * The name a look's file is offered under: the look's name without the characters file
 * systems refuse.
 * @param {Look} look
 */
export function lookFileName(look) {
  return `${look.name.replace(/[\\/:*?"<>|]/g, '-')} - Stil.json`;
}

/**
 * The look a file holds, or null when the file is no look: not JSON, not marked as a look of
 * this format, without a name or without a style record with an area.
 * @param {string} text
 * @returns {Look|null}
 */
export function readLookFile(text) {
  let value;
  try {
    value = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object' || value[FILE_MARK] !== FILE_VERSION) return null;
  return lookFrom(value);
}
