// The ASS file that carries the look: one style from the style record (and one per speaker),
// one event per subtitle with the painter's line breaks and size and its speaker's name, and,
// with the active word on, the spoken word coloured over it. Reading such a file back gives
// its texts, times and speakers' names. No DOM.
import { clockParts, pad } from './clock.js';
import { wordTimes, wordsWithin } from './spoken.js';
import { rgbOf, dec2, shownCues } from './titleLook.js';
import { lineParagraphs } from './speakers.js';
import { readableOn } from './wordModes.js';
import { wordEvents } from './assWords.js';

/** @typedef {import('./titleLook.js').TitleStyle} TitleStyle */
/** @typedef {import('./titleLook.js').Frame} Frame */
/** @typedef {import('./titleLook.js').Placed} Placed */
/** @typedef {import('./cues.js').Cue} Cue */
/** @typedef {import('./cues.js').TimedWord} TimedWord */
/** @typedef {import('./speakers.js').Pictures} Pictures */
/** @typedef {import('./speakers.js').Picture} Picture */
/** @typedef {{s:number, e:number, t:string, n?:string}} AssCue a subtitle read back; n: the Name field */

const STYLE_NAME = 'Vexlo';
/** Between the names of a subtitle's speakers in its Name field (a comma would end the field). */
export const NAMES_SEP = ' / ';
const STYLE_FIELDS = 'Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, '
  + 'Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, '
  + 'Alignment, MarginL, MarginR, MarginV, Encoding';
const EVENT_FIELDS = 'Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text';
/** The painter's box reaches this share of the inner margin beyond the text on either side. */
const BOX_REACH = 0.7;
/** Zero-width, so a backslash it follows is drawn as a backslash and starts no code. */
const WORD_JOINER = '\u2060';

/**
 * Seconds as an ASS time, h:mm:ss.cc (hundredths, rounded).
 * @param {number} sec
 */
export function assTime(sec) {
  const { h, m, s, f } = clockParts(Math.max(0, sec), 100);
  return `${h}:${pad(m, 2)}:${pad(s, 2)}.${pad(f, 2)}`;
}

/** @param {number} n */
const hex2 = (n) => n.toString(16).toUpperCase().padStart(2, '0');

/**
 * A "#RRGGBB" colour in the style's form &HAABBGGRR, where alpha 00 is opaque.
 * @param {string} hex
 * @param {number} [opacity] 0 to 1
 */
export function assColour(hex, opacity = 1) {
  const [r, g, b] = rgbOf(hex);
  return '&H' + [Math.round((1 - opacity) * 255), b, g, r].map(hex2).join('');
}

/** A colour in the override tags' form &HBBGGRR&. @param {string} hex */
const tagColour = (hex) => assColour(hex).replace(/^&H00/, '&H') + '&';

/**
 * Subtitle text as event text: braces and backslashes stay characters, so a cue that holds
 * "{" or "\N" shows them instead of losing words to an override block or a line break.
 * @param {string} text
 */
export function assText(text) {
  return text.replace(/\\/g, '\\' + WORD_JOINER).replace(/[{}]/g, (c) => '\\' + c);
}

/**
 * A subtitle's lines cut into words and the blanks between them, each escaped once.
 * @param {string[]} lines
 * @returns {{text: string, word: boolean}[][]}
 */
function piecesOf(lines) {
  return lines.map((line) => line.split(/(\s+)/).filter(Boolean).map((t) => ({ text: assText(t), word: /\S/.test(t) })));
}

/**
 * The lines as event text with the k-th word (counted over all lines) wrapped in the given tags.
 * @param {{text: string, word: boolean}[][]} pieces @param {number} k @param {string} before @param {string} after
 */
function markWord(pieces, k, before, after) {
  let n = 0;
  return pieces.map((line) => line.map((p) => (p.word && n++ === k ? before + p.text + after : p.text)).join('')).join('\\N');
}

/**
 * Everything the file needs to know about the look, computed once.
 * @param {TitleStyle} style @param {Frame} frame @param {Placed} oneLine a one-line subtitle at full size
 */
function lookOf(style, frame, oneLine) {
  const { W, H, pad: inner } = frame;
  /** The height of a line in a player, which is also the ASS size of its font. @param {number} fs */
  const lineH = (fs) => fs * (frame.ascent + frame.descent);
  // The painter centres the block in the area; a player aligns it to the nearer frame edge.
  const fromBottom = style.box.y + style.box.h / 2 >= 0.5;
  const edgeMargin = (/** @type {Placed} */ p) => {
    const half = (p.lines.length * lineH(p.fs)) / 2;
    return Math.max(1, Math.round(fromBottom ? H - (p.mid + half) : p.mid - half));
  };
  const column = { left: 1, center: 2, right: 3 }[style.align] ?? 2;
  const outline = style.bg === 'outline' ? oneLine.stroke / 2 : style.bg === 'box' ? BOX_REACH * inner : 0;
  const shadow = style.bg === 'shadow' ? oneLine.shadow.offsetY : 0;
  const back = style.bg === 'box' ? assColour(style.bxColor, style.bxa / 100)
    : assColour(style.olColor);
  /** The style line of a style name whose text has this colour. @param {string} name @param {string} color */
  const styleLine = (name, color) => [
    name, frame.font.replace(/,/g, ' '), dec2(lineH(frame.base)),
    assColour(color), assColour(style.hlColor), back,
    assColour(style.shColor, style.bg === 'shadow' ? oneLine.shadow.alpha : 1),
    style.weight === '700' ? -1 : 0, 0, 0, 0, 100, 100, 0, 0,
    style.bg === 'box' ? 3 : 1, dec2(outline), dec2(shadow),
    (fromBottom ? 0 : 6) + column,
    Math.round(style.box.x * W + inner), Math.round(W - (style.box.x + style.box.w) * W + inner),
    edgeMargin(oneLine), 1,
  ].join(',');
  /**
   * Overrides an event needs beyond the style: for a subtitle the painter shrank, the size and
   * the outline and shadow that shrink with it (the box's side margin does not); with boxes,
   * their height, since a style's border pads the line above and below as much as beside it.
   * @param {Placed} p
   */
  const overrides = (p) => {
    let tags = '';
    if (p.fs < frame.base - 1e-6) {
      tags += `\\fs${dec2(lineH(p.fs))}`;
      if (style.bg === 'outline') tags += `\\bord${dec2(p.stroke / 2)}`;
      if (style.bg === 'shadow') tags += `\\shad${dec2(p.shadow.offsetY)}`;
    }
    if (style.bg === 'box') tags += `\\ybord${dec2(Math.max(0, (p.lineBox - lineH(p.fs)) / 2))}`;
    return tags;
  };
  const alphaOf = (/** @type {string} */ colour) => `&H${colour.slice(2, 4)}&`;
  /** @type {import('./assWords.js').WordLook} */
  const words = {
    bg: style.bg,
    hide: '\\1a&HFF&\\3a&HFF&\\4a&HFF&',
    show: `\\1a&H00&\\3a&H00&\\4a${alphaOf(assColour(style.shColor, style.bg === 'shadow' ? oneLine.shadow.alpha : 1))}`,
    boxFill: `\\1c${tagColour(style.bxColor)}\\1a${alphaOf(assColour(style.bxColor, style.bxa / 100))}`,
    boxColour: tagColour(style.hlColor),
    litColour: tagColour(readableOn(style.hlColor, style.color)),
  };
  return { styleLine, edgeMargin, overrides, words };
}

/**
 * The style names of the speakers a file's subtitles name, in the order they first speak: each
 * speaker's name, without the commas a style line cannot hold, and made unique.
 * @param {{pic: Picture}[]} shown
 * @returns {Map<string, {name: string, color: string|null}>} by speaker id
 */
function speakerStyles(shown) {
  /** @type {Map<string, {name: string, color: string|null}>} */
  const styles = new Map();
  const taken = new Set([STYLE_NAME.toLowerCase()]);
  for (const { pic } of shown) {
    for (const part of pic.parts) {
      if (part.id === null || styles.has(part.id)) continue;
      const plain = (part.name ?? '').replace(/,/g, ' ').replace(/\s+/g, ' ').trim() || STYLE_NAME;
      let name = plain;
      for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${plain} ${n}`;
      taken.add(name.toLowerCase());
      styles.set(part.id, { name, color: part.color });
    }
  }
  return styles;
}

/**
 * The lines of a subtitle as event text, each line whose speaker's colour differs from the
 * line before it led by that colour.
 * @param {Placed} p @param {Picture} pic
 * @param {string} base the event style's text colour @param {string} plain the style record's
 */
function tintedLines(p, pic, base, plain) {
  const colours = lineColours(p, pic, base, plain);
  return p.lines.map((line, i) => (colours?.[i] ?? '') + assText(line)).join('\\N');
}

/**
 * The colour tag each line of a subtitle starts with: its speaker's colour where it differs
 * from the line before it (the first line's from the event style's), else nothing; null
 * when no speaker has a colour of its own.
 * @param {Placed} p @param {Picture} pic
 * @param {string} base the event style's text colour @param {string} plain the style record's
 * @returns {string[]|null}
 */
function lineColours(p, pic, base, plain) {
  if (!pic.tints) return null;
  const paras = lineParagraphs(p.lines, pic.text);
  let current = base;
  return p.lines.map((_, i) => {
    const colour = pic.tints?.[paras[i]] ?? plain;
    const tag = colour === current ? '' : `{\\1c${tagColour(colour)}}`;
    current = colour;
    return tag;
  });
}

/**
 * The ASS file's text, byte order mark first (players on Windows read it as UTF-8 then): the
 * video's size as PlayRes, one style, and one event per subtitle whose text is not blank, in
 * list order. With the active word on, each span in which one word is spoken gets an event on
 * the layer above that fills just that word in its colour, as the preview does. With the
 * speakers' picture, each speaker has a style of its own (in its colour where the picture
 * paints speakers in theirs), each event is in the style of its first speaker, names its
 * speakers in its Name field and holds the text as the picture shows it. Null when no
 * subtitle has a text.
 * @param {object} doc
 * @param {ReadonlyArray<Cue>} doc.cues
 * @param {readonly TimedWord[]|null} doc.words the timeline the cues were cut from
 * @param {TitleStyle} doc.style
 * @param {Frame} doc.frame
 * @param {import('./titleLook.js').Place} doc.place
 * @param {Pictures} [doc.picture] how each subtitle shows its speakers
 * @returns {string|null}
 */
export function assFile({ cues, words, style, frame, place, picture }) {
  const shown = shownCues(cues).flatMap((cue) => {
    const pic = picture ? picture(cue) : null;
    const p = place(pic ? pic.text : cue.t);
    return p ? [{ cue, p, pic }] : [];
  });
  const oneLine = place('X');
  if (!shown.length || !oneLine) return null;
  const look = lookOf(style, frame, oneLine);
  const styles = speakerStyles(shown.flatMap(({ pic }) => (pic ? [{ pic }] : [])));
  const sorted = style.hl !== 'off' && words ? [...words].sort((a, b) => a.s - b.s) : null;
  /**
   * @param {number} layer @param {number} s @param {number} e @param {Placed} p @param {string} text
   * @param {string} [styleName] @param {string} [names] the Name field
   */
  const dialogue = (layer, s, e, p, text, styleName = STYLE_NAME, names = '') =>
    `Dialogue: ${layer},${assTime(s)},${assTime(e)},${styleName},${names},0,0,${look.edgeMargin(p)},,${text}`;
  const events = shown.flatMap(({ cue, p, pic }) => {
    const tags = look.overrides(p);
    const first = pic?.parts.find((part) => part.id !== null);
    const own = first?.id ? styles.get(first.id) : undefined;
    const styleName = own?.name ?? STYLE_NAME;
    const names = pic ? [...new Set(pic.parts.flatMap((part) => (part.name === null ? [] : [part.name.replace(/,/g, ' ')])))]
      .join(NAMES_SEP) : '';
    if (style.hl === 'box' || style.hl === 'grow' || style.hl === 'word') {
      const times = wordTimes(cue, wordsWithin(sorted, cue));
      return wordEvents({ mode: style.hl, cue, times, p, pieces: piecesOf(p.lines), tags, look: look.words,
        drawn: (k) => (pic ? pic.word(k) : k), lineColours: pic ? lineColours(p, pic, own?.color ?? style.color, style.color) : null,
        dialogue: (layer, s, e, text) => dialogue(layer, s, e, p, text, styleName, names) });
    }
    const text = pic ? tintedLines(p, pic, own?.color ?? style.color, style.color) : p.lines.map(assText).join('\\N');
    const events = [dialogue(0, cue.s, cue.e, p, (tags ? `{${tags}}` : '') + text, styleName, names)];
    if (style.hl !== 'color') return events;
    const times = wordTimes(cue, wordsWithin(sorted, cue));
    const pieces = piecesOf(p.lines);
    // only the word's fill: no outline, box or shadow a second time
    const hidden = `{${tags}\\bord0\\shad0\\1a&HFF&}`;
    const lit = `{\\1a&H00&\\1c${tagColour(style.hlColor)}}`;
    times.forEach((w, k) => {
      const s = Math.max(cue.s, w.s);
      const e = Math.min(cue.e, k + 1 < times.length ? times[k + 1].s : cue.e);
      const at = pic ? pic.word(k) : k;
      if (Math.round(s * 100) < Math.round(e * 100)) {
        events.push(dialogue(1, s, e, p, hidden + markWord(pieces, at, lit, '{\\1a&HFF&}'), styleName, names));
      }
    });
    return events;
  });
  return '\uFEFF' + [
    '[Script Info]',
    'ScriptType: v4.00+',
    `PlayResX: ${frame.W}`,
    `PlayResY: ${frame.H}`,
    'WrapStyle: 2',
    'ScaledBorderAndShadow: yes',
    'YCbCr Matrix: None',
    '',
    '[V4+ Styles]',
    `Format: ${STYLE_FIELDS}`,
    `Style: ${look.styleLine(STYLE_NAME, style.color)}`,
    ...[...styles.values()].map((st) => `Style: ${look.styleLine(st.name, st.color ?? style.color)}`),
    '',
    '[Events]',
    `Format: ${EVENT_FIELDS}`,
    ...events,
  ].join('\n') + '\n';
}

const ASS_TIME = /^(\d+):(\d{1,2}):(\d{1,2})(?:\.(\d+))?$/;

/** @param {string} text @returns {number|null} */
function readTime(text) {
  const m = ASS_TIME.exec(text.trim());
  return m ? Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]) + Number(`0.${m[4] ?? 0}`) : null;
}

/** A drawing's scale in an override block (\p1 starts a drawing, \p0 ends it). */
const DRAWING = /\\p(\d+)/g;

/**
 * An event's text as plain text: override blocks and drawings go, \N becomes a line break,
 * \n and \h blanks, escaped braces and backslashes characters again.
 * @param {string} text
 */
function plainText(text) {
  let out = '';
  let drawing = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '{') {
      const close = text.indexOf('}', i);
      if (close < 0) break;
      for (const m of text.slice(i, close).matchAll(DRAWING)) drawing = m[1] !== '0';
      i = close;
    } else if (drawing) {
      continue;
    } else if (c === '\\') {
      const next = text[i + 1];
      if (next === 'N') out += '\n';
      else if (next === 'n' || next === 'h') out += ' ';
      else if (next === '{' || next === '}') out += next;
      else if (next === WORD_JOINER) out += '\\';
      else {
        out += c;
        continue;
      }
      i++;
    } else {
      out += c;
    }
  }
  return out.split('\n').map((l) => l.replace(/\s+/g, ' ').trim()).filter(Boolean).join('\n');
}

/**
 * The subtitles of an ASS file: each Dialogue event's times, plain text and the names in its
 * Name field (styles, override tags and drawings are ignored), in time order. Events that
 * repeat the text of the one before while it still shows are one subtitle, and so is an event
 * that shows one of its words again within its time, so a file whose spoken words were
 * coloured, boxed or grown event by event reads back as its subtitles.
 * @param {string} text
 * @returns {AssCue[]}
 */
export function parseAss(text) {
  let section = '';
  let fields = EVENT_FIELDS.toLowerCase().split(/,\s*/);
  /** @type {AssCue[]} */
  const found = [];
  for (const line of text.replace(/^\uFEFF/, '').split(/\r?\n/)) {
    const head = /^\s*\[(.+)\]\s*$/.exec(line);
    if (head) {
      section = head[1].trim().toLowerCase();
      continue;
    }
    const entry = /^(\w+)\s*:\s?(.*)$/.exec(line);
    if (section !== 'events' || !entry) continue;
    if (entry[1] === 'Format') fields = entry[2].split(',').map((f) => f.trim().toLowerCase());
    if (entry[1] !== 'Dialogue') continue;
    const values = entry[2].split(',');
    const textAt = fields.indexOf('text');
    const s = readTime(values[fields.indexOf('start')] ?? '');
    const e = readTime(values[fields.indexOf('end')] ?? '');
    const t = plainText(values.slice(textAt).join(','));
    const n = (values[fields.indexOf('name')] ?? '').trim();
    if (s !== null && e !== null && t && textAt >= 0) found.push(n && fields.includes('name') ? { s, e, t, n } : { s, e, t });
  }
  found.sort((a, b) => a.s - b.s);
  /** @type {AssCue[]} */
  const cues = [];
  for (const cue of found) {
    const last = cues[cues.length - 1];
    if (last && last.t === cue.t && cue.s <= last.e) last.e = Math.max(last.e, cue.e);
    else if (!(last && cue.s >= last.s && cue.e <= last.e && last.t.split(/\s+/).includes(cue.t))) cues.push({ ...cue });
  }
  return cues;
}
