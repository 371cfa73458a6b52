// Who speaks: the work's table of speakers (name and colour by id), the speakers of words and
// subtitles, the dash convention of a subtitle two speakers share ("- " before each one's
// part), and what the picture and the subtitle files show of them. Pure: no DOM, no page state.

/**
 * @typedef {{id:string, name:string, color:string}} Speaker
 * @typedef {{w:string, s:number, e:number, br?:boolean, sp?:string}} TimedWord
 * @typedef {{s:number, e:number, t:string, sp?:readonly string[]}} Cue
 *   sp: the ids of the speakers in the order they speak; a subtitle of one speaker has one
 * @typedef {{sp:string|null, text:string}} Turn one speaker's part of a subtitle
 */

/**
 * Speaker colours that stay apart from each other and from white text on video; speakers
 * beyond them get hues spread by the golden angle.
 */
export const PALETTE = Object.freeze(['#FFD60A', '#5AC8FA', '#FF9F0A', '#34C759', '#FF6FB5', '#BF5AF2', '#FF453A', '#A2E635']);
/** The most speakers the service tells apart in one request. */
export const MAX_SPEAKERS = 32;

/** The name a speaker has until the user gives one: "Sprecher 1", "Sprecher 2" … @param {number} n */
export const defaultName = (n) => `Sprecher ${n}`;

/** @param {number} h hue in degrees @returns {string} a bright "#RRGGBB" of that hue */
function hueColour(h) {
  const f = (/** @type {number} */ n) => {
    const k = (n + h / 60) % 6;
    const v = 1 - 0.62 * Math.max(0, Math.min(k, 4 - k, 1));
    return Math.round(v * 255).toString(16).padStart(2, '0');
  };
  return `#${f(5)}${f(3)}${f(1)}`.toUpperCase();
}

/**
 * The first palette colour no speaker of the table has; past the palette, a hue of its own.
 * @param {readonly Speaker[]} table
 */
function freeColour(table) {
  const used = new Set(table.map((s) => s.color.toUpperCase()));
  const free = PALETTE.find((c) => !used.has(c));
  return free ?? hueColour((table.length * 137.508) % 360);
}

/**
 * A speaker to add to the table: an id and a default name no other entry has, the next colour.
 * @param {readonly Speaker[]} table
 * @param {string} [id] the id the words give it; a fresh one when none
 * @returns {Speaker}
 */
export function newSpeaker(table, id) {
  const ids = new Set(table.map((s) => s.id));
  const names = new Set(table.map((s) => s.name));
  let own = id ?? '';
  for (let k = 0; !own || (id === undefined && ids.has(own)); k++) own = `speaker_${k}`;
  let n = table.length + 1;
  while (names.has(defaultName(n))) n++;
  return { id: own, name: defaultName(n), color: freeColour(table) };
}

/**
 * The table for words: the entries of `known` that the words (or the cues) still name, in
 * the table's order, and after them a new entry for each id it lacks, in the order the ids
 * are first heard. Returns `known` itself when that is what it holds.
 * @param {readonly {sp?:string|readonly string[]}[]} items words or cues
 * @param {readonly Speaker[]} [known]
 * @param {{keep?: boolean}} [o] keep: entries nothing names stay too
 * @returns {readonly Speaker[]}
 */
export function tableFor(items, known = [], { keep = false } = {}) {
  const named = new Set();
  for (const it of items) for (const id of idsOf(it)) named.add(id);
  const table = keep ? [...known] : known.filter((s) => named.has(s.id));
  const have = new Set(table.map((s) => s.id));
  for (const id of named) {
    if (have.has(id)) continue;
    table.push(newSpeaker(table, id));
    have.add(id);
  }
  return table.length === known.length && table.every((s, i) => s === known[i]) ? known : table;
}

/** @param {{sp?:string|readonly string[]}} it @returns {readonly string[]} */
function idsOf(it) {
  const { sp } = it;
  if (typeof sp === 'string') return [sp];
  return Array.isArray(sp) ? sp : [];
}

/**
 * The ids of a subtitle's speakers, in the order they speak; none for a subtitle nobody was
 * given.
 * @param {Cue} cue
 * @returns {readonly string[]}
 */
export const cueSpeakers = (cue) => cue.sp ?? [];

/**
 * The speaker most of the words share, the first of them on a tie; null when none has one.
 * @param {readonly TimedWord[]} words
 */
export function mainSpeaker(words) {
  /** @type {Map<string, number>} */
  const votes = new Map();
  let best = null;
  for (const w of words) {
    if (w.sp === undefined) continue;
    const n = (votes.get(w.sp) ?? 0) + 1;
    votes.set(w.sp, n);
    if (best === null || n > (votes.get(best) ?? 0)) best = w.sp;
  }
  return best;
}

/**
 * The name a speaker goes by: the one given, or its default name while that is blank.
 * @param {readonly Speaker[]} table @param {string|null} id
 * @returns {string|null} null for an id the table does not know
 */
export function nameOf(table, id) {
  const k = table.findIndex((s) => s.id === id);
  return k < 0 ? null : table[k].name.trim() || defaultName(k + 1);
}

/**
 * The colour of a subtitle's first speaker, null for a subtitle nobody speaks.
 * @param {readonly Speaker[]} table @param {Cue} cue
 */
export function cueColour(table, cue) {
  const id = cueSpeakers(cue)[0];
  return id === undefined ? null : table.find((s) => s.id === id)?.color ?? null;
}

/** How many subtitles each speaker speaks in. @param {readonly Cue[]} cues @returns {Map<string, number>} */
export function cueCounts(cues) {
  const counts = new Map();
  for (const c of cues) for (const id of new Set(cueSpeakers(c))) counts.set(id, (counts.get(id) ?? 0) + 1);
  return counts;
}

const LEAD = /^\s*-\s+/;
const TURN = /\s+-\s+/g;

/**
 * The parts of a subtitle by speaker, with where each part's text stands in `cue.t`. A
 * subtitle of several speakers reads "- one's part - the other's part"; where the user has
 * typed fewer dashes than there are speakers, the speakers left over have no part.
 * @param {Cue} cue
 * @returns {{sp:string|null, from:number, to:number}[]}
 */
export function turnSpans(cue) {
  const ids = cueSpeakers(cue);
  if (ids.length < 2) return [{ sp: ids[0] ?? null, from: 0, to: cue.t.length }];
  const lead = LEAD.exec(cue.t);
  let from = lead ? lead[0].length : 0;
  const spans = [];
  for (const m of cue.t.slice(from).matchAll(TURN)) {
    if (spans.length === ids.length - 1) break;
    const at = from + /** @type {number} */ (m.index);
    spans.push({ sp: ids[spans.length], from, to: at });
    from = at + m[0].length;
  }
  spans.push({ sp: ids[spans.length], from, to: cue.t.length });
  return spans;
}

/** The parts of a subtitle by speaker. @param {Cue} cue @returns {Turn[]} */
export function turnsOf(cue) {
  return turnSpans(cue).map(({ sp, from, to }) => ({ sp, text: cue.t.slice(from, to) }));
}

/**
 * Text and speakers of a subtitle made of parts: each part trimmed, empty parts dropped, a
 * part nobody was given joined to its neighbour, neighbouring parts of one speaker joined
 * with a blank. One speaker's parts are plain text; several speakers' use the dash convention.
 * @param {readonly Turn[]} turns
 * @returns {{t:string, sp?:string[]}}
 */
export function fromTurns(turns) {
  /** @type {Turn[]} */
  const kept = [];
  for (const turn of turns) {
    const text = turn.text.trim();
    if (!text) continue;
    const last = kept[kept.length - 1];
    if (last && (turn.sp === null || last.sp === null || turn.sp === last.sp)) {
      kept[kept.length - 1] = { sp: last.sp ?? turn.sp, text: `${last.text} ${text}` };
    } else {
      kept.push({ sp: turn.sp, text });
    }
  }
  if (!kept.length) return { t: '' };
  if (kept.length === 1) return kept[0].sp === null ? { t: kept[0].text } : { t: kept[0].text, sp: [kept[0].sp] };
  return { t: kept.map((k) => `- ${k.text}`).join(' '), sp: kept.map((k) => /** @type {string} */ (k.sp)) };
}

/**
 * The two parts of a subtitle cut at character `at` of its text, each with the speakers whose
 * text it holds; null when one part would hold no text.
 * @param {Cue} cue @param {number} at
 * @returns {[{t:string, sp?:string[]}, {t:string, sp?:string[]}]|null}
 */
export function splitTurns(cue, at) {
  const spans = turnSpans(cue);
  /** @param {number} lo @param {number} hi */
  const part = (lo, hi) => fromTurns(spans.map(({ sp, from, to }) => ({ sp, text: cue.t.slice(Math.max(from, lo), Math.min(to, hi)) })));
  const head = part(0, at);
  const tail = part(at, cue.t.length);
  return head.t && tail.t ? [head, tail] : null;
}

/**
 * Text and speakers of two subtitles joined into one.
 * @param {Cue} a the earlier @param {Cue} b the later
 */
export function joinTurns(a, b) {
  return fromTurns([...turnsOf(a), ...turnsOf(b)]);
}

/**
 * The subtitle given to one speaker (none: to nobody), its parts joined as one speaker's text.
 * @template {Cue} C
 * @param {C} cue @param {string|null} id
 * @returns {C}
 */
export function givenTo(cue, id) {
  const { sp: _had, ...rest } = cue;
  const t = cueSpeakers(cue).length > 1 ? turnsOf(cue).map((x) => x.text.trim()).filter(Boolean).join(' ') : cue.t;
  return /** @type {C} */ (id === null ? { ...rest, t } : { ...rest, t, sp: [id] });
}

// ---------------------------------------------------------------------------------------
// What the picture and the files show.

/**
 * One part of a subtitle as shown: who speaks it (null: nobody given), whether the name goes
 * before it, its text, and the colour it is drawn in (null: the style's text colour).
 * @typedef {{id:string|null, name:string|null, named:boolean, text:string, color:string|null}} Part
 * @typedef {object} Picture
 * @property {string} text what is drawn: one part as it is, several parts each on a line of
 *   its own led by "- ", a name before a part as "Name: "
 * @property {Part[]} parts
 * @property {(string|null)[]|null} tints the colour of each line of `text`, null where the
 *   style's colour stays; null when no part has a colour of its own
 * @property {(k:number) => number} word where the k-th word of the subtitle's own text
 *   stands among the words of `text` (-1 stays -1)
 * @typedef {(cue: Cue) => Picture} Pictures
 * @typedef {{spColors?: boolean, spNames?: boolean}} Switches
 *   spColors: each speaker's parts in its colour; spNames: the name before the first
 *   subtitle after each change of speaker
 */

const same = (/** @type {number} */ k) => k;

/**
 * How each subtitle of a list shows its speakers, with the switches of the style. Names go
 * before the first part of a speaker after a part of another speaker (or of nobody), counted
 * over the subtitles that have a text, in list order.
 * @param {readonly Cue[]} cues
 * @param {readonly Speaker[]} table
 * @param {Switches} switches
 * @returns {Pictures}
 */
export function picturesOf(cues, table, { spColors = false, spNames = false }) {
  const colours = new Map(table.map((s) => [s.id, s.color]));
  /** @type {WeakMap<Cue, Picture>} */
  const made = new WeakMap();
  /** @type {string|null} */
  let before = null;
  for (const cue of cues) {
    if (!cue.t.trim()) continue;
    const spans = turnSpans(cue);
    const parts = spans.map(({ sp, from, to }) => {
      const name = sp === null ? null : nameOf(table, sp) ?? null;
      const named = spNames && name !== null && sp !== before;
      before = sp;
      const color = spColors && sp !== null ? colours.get(sp) ?? null : null;
      return { id: sp, name, named, text: cue.t.slice(from, to).trim(), color };
    });
    made.set(cue, picture(cue, spans, parts));
  }
  return (cue) => made.get(cue) ?? { text: cue.t, parts: [{ id: null, name: null, named: false, text: cue.t, color: null }], tints: null, word: same };
}

/**
 * @param {Cue} cue @param {{from:number, to:number}[]} spans @param {Part[]} parts
 * @returns {Picture}
 */
function picture(cue, spans, parts) {
  const dashed = parts.length > 1;
  const tints = parts.some((p) => p.color !== null) ? parts.map((p) => p.color) : null;
  if (!dashed && !parts[0].named) return { text: cue.t, parts, tints, word: same };
  const lines = parts.map((p) => (dashed ? '- ' : '') + (p.named ? `${p.name}: ` : '') + p.text);
  // Where each word of the subtitle's own text lands: words of a part keep their order after
  // the part's dash and name; a dash typed between parts is the dash of the part after it.
  /** @type {number[]} */
  const at = [];
  let drawn = 0;
  const starts = parts.map((p) => {
    const start = drawn;
    drawn += (dashed ? 1 : 0) + (p.named ? words(`${p.name}:`) : 0) + words(p.text);
    return start;
  });
  const counted = parts.map(() => 0);
  for (const m of cue.t.matchAll(/\S+/g)) {
    const i = /** @type {number} */ (m.index);
    const k = spans.findIndex((s) => i >= s.from && i < s.to);
    if (k < 0) {
      const next = spans.findIndex((s) => s.from > i);
      at.push(next < 0 ? -1 : dashed ? starts[next] : -1);
      continue;
    }
    const p = parts[k];
    at.push(starts[k] + (dashed ? 1 : 0) + (p.named ? words(`${p.name}:`) : 0) + counted[k]++);
  }
  return { text: lines.join('\n'), parts, tints, word: (k) => (k < 0 ? -1 : at[k] ?? -1) };
}

/** @param {string} text */
const words = (text) => text.split(/\s+/).filter(Boolean).length;

/**
 * The paragraph of text each laid-out line begins in, counting the words of both in order.
 * @param {readonly string[]} lines @param {string} text "\n" separates paragraphs
 * @returns {number[]}
 */
export function lineParagraphs(lines, text) {
  /** @type {number[]} the count of words up to the end of each paragraph */
  const ends = [];
  let total = 0;
  for (const para of text.split('\n')) ends.push((total += words(para)));
  let seen = 0;
  return lines.map((line) => {
    const para = ends.findIndex((end) => end > seen);
    seen += words(line);
    return Math.max(0, para);
  });
}

// ---------------------------------------------------------------------------------------
// Speakers a script names.

/**
 * Tokens given the speakers their lines name: each name the table does not know yet gets a
 * speaker of its own (names compared trimmed, in any letter case).
 * @template {{w:string}} T
 * @param {T[]} toks
 * @param {(string|null)[]} names the name of each token, null where the script names none
 * @param {readonly Speaker[]} table
 * @returns {{toks: (T & {sp?: string})[], table: readonly Speaker[]}}
 */
export function namedTokens(toks, names, table) {
  /** @type {Speaker[]} */
  const out = [...table];
  /** @param {string} name */
  const idOf = (name) => {
    const key = name.trim().toLowerCase();
    const found = out.find((s) => s.name.trim().toLowerCase() === key);
    if (found) return found.id;
    const made = { ...newSpeaker(out), name: name.trim() };
    out.push(made);
    return made.id;
  };
  const named = toks.map((t, k) => {
    const name = names[k];
    return name ? { ...t, sp: idOf(name) } : t;
  });
  return { toks: named, table: out.length === table.length ? table : out };
}

/**
 * The name each token's line was given, from one name (or null) per line of the script that
 * is not empty; null when the script no longer has that many lines (it was edited since).
 * @param {readonly {br:boolean}[]} toks every line's last token carries the line break
 * @param {readonly (string|null)[]|null} voices
 * @returns {(string|null)[]|null}
 */
export function tokenNames(toks, voices) {
  if (!voices || toks.filter((t) => t.br).length !== voices.length) return null;
  let line = 0;
  return toks.map((t) => {
    const name = voices[line];
    if (t.br) line++;
    return name;
  });
}
