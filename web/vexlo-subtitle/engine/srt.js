// The subtitle text formats: the SRT file we write, the file names we save under, and the
// clean-up that turns SRT, WebVTT or ASS files into a plain script. No DOM.
import { WS } from './script.js';
import { msClock } from './clock.js';
import { parseAss, NAMES_SEP } from './ass.js';

/** Texts longer than this go onto two lines in the SRT file, whatever the cutting preset. */
const SRT_LINE_MAX = 42;

/**
 * Seconds as an SRT time, HH:MM:SS,mmm (hours grow past two digits from 100 hours on).
 * Milliseconds are rounded first, so 59.9996 s is 00:01:00,000.
 * @param {number} sec
 */
export function srtTime(sec) {
  return msClock(sec, ',');
}

/**
 * A cue text as one SRT line, or as two lines of the most even lengths (the earliest of
 * equally even splits) when it is longer than 42 characters and two lines are allowed.
 * @param {string} text
 * @param {number|string} [lines]  the style's line count; anything but 1 allows two
 */
export function srtLines(text, lines = 2) {
  const t = text.trim();
  if (Number(lines) === 1 || t.length <= SRT_LINE_MAX) return t;
  const pieces = t.split(' ');
  let best = -1;
  let bestDiff = Infinity;
  let first = -1; // length of pieces[0..i) joined, built up as i grows
  for (let i = 1; i < pieces.length; i++) {
    first += pieces[i - 1].length + 1;
    const diff = Math.abs(first - (t.length - first - 1));
    if (diff < bestDiff) [best, bestDiff] = [i, diff];
  }
  if (best < 0) return t;
  return pieces.slice(0, best).join(' ') + '\n' + pieces.slice(best).join(' ');
}

/**
 * A subtitle's picture as lines of a subtitle file: one speaker's text as `srtLines` breaks
 * it, several speakers' parts each on a line of its own (all on one in single-line mode).
 * @param {import('./speakers.js').Picture} pic
 * @param {number|string} [lines]  the style's line count
 */
export function pictureLines(pic, lines) {
  if (pic.parts.length < 2) return srtLines(pic.text, lines);
  return Number(lines) === 1 ? pic.text.replace(/\n/g, ' ') : pic.text;
}

/**
 * The SRT file's text, byte order mark first: one numbered block per cue whose text is not
 * blank, in list order; null when there is no such cue. With the speakers' picture, each
 * block holds the text as the picture shows it (names before it where they are shown, the
 * parts of several speakers on lines of their own).
 * @param {ReadonlyArray<import('./speakers.js').Cue>} cues
 * @param {number|string} [lines]  the style's line count
 * @param {import('./speakers.js').Pictures} [picture] how each subtitle shows its speakers
 * @returns {string|null}
 */
export function srtFile(cues, lines, picture) {
  const blocks = cues
    .filter((c) => c.t.trim() !== '')
    .map((c, k) => `${k + 1}\n${srtTime(c.s)} --> ${srtTime(c.e)}\n${picture ? pictureLines(picture(c), lines) : srtLines(c.t, lines)}`);
  return blocks.length ? '\uFEFF' + blocks.join('\n\n') + '\n' : null;
}

/**
 * A file name without its last extension; "Video" when there is no name.
 * @param {string|null|undefined} name
 */
export function base(name) {
  return name ? name.replace(/\.[^.]+$/, '') : 'Video';
}

const TIMING = '-->';
const CUE_NUMBER = new RegExp(`^[${WS}]*[0-9]+[${WS}]*$`, 'u');
const BLOCK_HEADER = /^(NOTE|STYLE|REGION)\b/;
const TAG = /<[^>]+>/g;
const BRACED = /\{[^}]+\}/g;

/**
 * The spoken lines of an SRT or WebVTT text: cue numbers, timing lines, the WEBVTT header and
 * the headers of NOTE, STYLE and REGION blocks go, as do markup tags and {…} codes. Each
 * former cue stays a paragraph.
 * @param {string} text
 */
export function parseSubs(text) {
  return spokenLines(text)
    .map(plainLine)
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

/**
 * The lines of an SRT or WebVTT text that hold what is said, markup still in them.
 * @param {string} text
 */
function spokenLines(text) {
  const lines = text.replace(/\r/g, '').split('\n');
  const header = lines.findIndex((l) => l.startsWith('WEBVTT'));
  if (header >= 0) lines[header] = '';
  return lines.filter((l) => !CUE_NUMBER.test(l) && !l.includes(TIMING) && !BLOCK_HEADER.test(l));
}

/** @param {string} line */
const plainLine = (line) => line.replace(TAG, '').replace(BRACED, '').trim();

/**
 * Whether a file may hold a script: by its name ending or a text media type.
 * @param {{name: string, type: string}} file
 */
export function isScriptFile(file) {
  return /\.(txt|srt|vtt|ass)$/i.test(file.name) || file.type.startsWith('text/');
}

const ASS_HEADER = /^\s*\[Script Info\]/i;

/** @param {string} name @param {string} text */
const isAss = (name, text) => /\.ass$/i.test(name) || ASS_HEADER.test(text);

/**
 * The script in a file's text: subtitle files lose numbers, timings and markup; an ASS file
 * gives the texts of its events, each subtitle a paragraph.
 * @param {string} name
 * @param {string} text  already decoded
 */
export function scriptOf(name, text) {
  if (isAss(name, text)) return parseAss(text).map((c) => c.t).join('\n\n');
  return /\.(srt|vtt)$/i.test(name) || text.includes(TIMING) ? parseSubs(text) : text;
}

/** A WebVTT voice span's start tag, with its classes, and the voice's name. */
const VOICE = /<v(?:\.[^\s>]*)?\s+([^>]*[^\s>])\s*>/;

/**
 * A line a speaker is named for as the script takes it: without the dash that led one of
 * several speakers' parts, and without the name the picture showed before it.
 * @param {string} line trimmed @param {string} name
 */
function ownLine(line, name) {
  const bare = line.replace(/^-\s+/, '');
  const lead = bare.slice(0, name.length + 1);
  return lead.toLowerCase() === `${name.toLowerCase()}:` && /^\s/.test(bare.slice(name.length + 1)) ? bare.slice(name.length + 1).trim() : bare;
}

/**
 * The script in a file's text, and the speakers its WebVTT voice spans or ASS Name fields
 * name: one name (or null) for each line of the script that is not empty; none when the file
 * names nobody. The lines of a named speaker lose the dash and the name the subtitle showed.
 * @param {string} name
 * @param {string} text already decoded
 * @returns {{text: string, voices: (string|null)[]|null}}
 */
export function readScript(name, text) {
  /** @type {{line: string, voice: string|null}[][]} the script's paragraphs */
  const paras = [];
  if (isAss(name, text)) {
    for (const cue of parseAss(text)) {
      const names = cue.n ? cue.n.split(NAMES_SEP).map((n) => n.trim()).filter(Boolean) : [];
      const lines = cue.t.split('\n');
      // several speakers: each of their parts starts a line with a dash
      const turns = lines.filter((l) => /^-\s/.test(l)).length === names.length && names.length > 1;
      let k = -1;
      paras.push(lines.map((line) => {
        if (turns && /^-\s/.test(line)) k++;
        const voice = names.length ? names[turns ? Math.max(0, k) : 0] : null;
        return { line, voice };
      }));
    }
  } else if (/\.vtt$/i.test(name) || /^\uFEFF?WEBVTT/.test(text)) {
    /** @type {{line: string, voice: string|null}[]} */
    let para = [];
    for (const raw of spokenLines(text)) {
      const line = plainLine(raw);
      if (!line) {
        if (para.length) paras.push(para);
        para = [];
        continue;
      }
      para.push({ line, voice: VOICE.exec(raw)?.[1].trim() ?? null });
    }
    if (para.length) paras.push(para);
  }
  if (!paras.some((p) => p.some((l) => l.voice))) return { text: scriptOf(name, text), voices: null };
  const lines = paras.map((p) => p.map(({ line, voice }) => ({ line: voice ? ownLine(line, voice) : line, voice })).filter((l) => l.line));
  return {
    text: lines.filter((p) => p.length).map((p) => p.map((l) => l.line).join('\n')).join('\n\n'),
    voices: lines.flat().map((l) => l.voice),
  };
}
