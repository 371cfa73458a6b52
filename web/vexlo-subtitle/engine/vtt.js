// The WebVTT file for web players and video platforms: the same cues and line breaks as the
// SRT file, in the format's own header, time form and escaping. No DOM.
import { msClock } from './clock.js';
import { srtLines } from './srt.js';
import { shownCues } from './titleLook.js';

/** The characters a cue payload may not carry as they are, with their references. */
const RESERVED = /** @type {Record<string, string>} */ ({ '&': '&amp;', '<': '&lt;', '>': '&gt;' });

/**
 * A cue text as WebVTT payload: markup characters escaped, and no empty line inside, since an
 * empty line would end the cue early.
 * @param {string} text already broken into lines
 */
function payload(text) {
  return text.replace(/[&<>]/g, (c) => RESERVED[c]).split('\n').filter((l) => l.trim() !== '').join('\n');
}

/**
 * A voice span: the text said by the named speaker. The name may not end the tag early or
 * start a reference.
 * @param {string|null} name @param {string} text payload already
 */
function voiced(name, text) {
  return name === null ? text : `<v ${name.replace(/[&<>]/g, (c) => RESERVED[c]).replace(/\s+/g, ' ')}>${text}</v>`;
}

/**
 * A subtitle's payload with its speakers as voice spans: one speaker's text in one span,
 * several speakers' parts each in a span of its own, led by "- ".
 * @param {import('./speakers.js').Picture} pic
 * @param {number|string} [lines]
 */
function voicedPayload(pic, lines) {
  const { parts } = pic;
  if (parts.length < 2) return voiced(parts[0].name, payload(srtLines(parts[0].text, lines)));
  return parts.map((p) => voiced(p.name, payload(`- ${p.text}`))).join(Number(lines) === 1 ? ' ' : '\n');
}

/**
 * The WebVTT file's text: the header, then one cue per subtitle whose text is not blank, in
 * list order, with times as hh:mm:ss.mmm and the SRT file's line breaks. UTF-8 without a byte
 * order mark, LF line ends. Null when there is no such subtitle. With the speakers'
 * picture, each speaker's text is a voice span of its name.
 * @param {ReadonlyArray<import('./speakers.js').Cue>} cues
 * @param {number|string} [lines] the style's line count
 * @param {import('./speakers.js').Pictures} [picture] how each subtitle shows its speakers
 * @returns {string|null}
 */
export function vttFile(cues, lines, picture) {
  const blocks = shownCues(cues).map((c) => `${msClock(c.s, '.')} --> ${msClock(c.e, '.')}\n`
    + (picture ? voicedPayload(picture(c), lines) : payload(srtLines(c.t, lines))));
  return blocks.length ? 'WEBVTT\n\n' + blocks.join('\n\n') + '\n' : null;
}
