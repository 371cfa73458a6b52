// Final Cut Pro titles: an FCPXML project of the video's size and frame rate with one Basic
// Title per subtitle, connected to a gap as long as the video, each styled like the preview.
// Version 1.3 is the oldest whose titles carry text styles (font, size, colour, stroke,
// shadow, alignment) and parameters such as the position; a project is the document's root
// there, so an import makes exactly one project. No DOM.
import { rgbOf, dec2, shownCues } from './titleLook.js';
import { lineParagraphs } from './speakers.js';

/** @typedef {import('./titleLook.js').TitleStyle} TitleStyle */
/** @typedef {import('./titleLook.js').Frame} Frame */
/** @typedef {import('./titleLook.js').Placed} Placed */
/** @typedef {{num:number, den:number}} Rational seconds = num / den */
/** @typedef {import('./speakers.js').Picture} Picture */

export const FCPXML_VERSION = '1.3';
/** Final Cut Pro's own Basic Title. */
const BASIC_TITLE = '.../Titles.localized/Bumper:Opener.localized/Basic Title.localized/Basic Title.moti';
/** The Basic Title's position parameter: pixels from the frame's centre, y upwards. */
const POSITION_KEY = '9999/999166631/999166633/1/100/101';
/** The direction of a shadow cast straight down, in degrees counterclockwise from the right. */
const DOWN = 270;

/**
 * The whole frames nearest to a time.
 * @param {number} sec @param {Rational} frame one frame's duration
 */
export function toFrames(sec, frame) {
  return Math.round((sec * frame.den) / frame.num);
}

/**
 * A whole number of frames as an FCPXML time: "0s", or "num/dens" on the frame grid.
 * @param {number} frames @param {Rational} frame
 */
export function frameTime(frames, frame) {
  return frames === 0 ? '0s' : `${frames * frame.num}/${frame.den}s`;
}

/** Characters XML 1.0 cannot hold at all. */
const NOT_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;
const ENTITIES = /** @type {Record<string, string>} */ ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' });

/** Text for XML content and attribute values. @param {string} text */
export function xmlText(text) {
  return text.replace(NOT_XML, '').replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

/** A colour as FCPXML writes it: red, green, blue and alpha from 0 to 1. @param {string} hex @param {number} [alpha] */
function colour(hex, alpha = 1) {
  return [...rgbOf(hex).map((c) => c / 255), alpha].map((x) => String(Math.round(x * 1e4) / 1e4)).join(' ');
}

/**
 * The text style of one title: the style record's font, colour, outline or shadow and
 * alignment at the size the painter drew this subtitle.
 * @param {TitleStyle} style @param {Frame} frame @param {Placed} p
 * @param {string} [color] the text's colour, when not the style record's
 */
function textStyle(style, frame, p, color = style.color) {
  const attrs = [
    ['font', frame.font], ['fontSize', dec2(p.fs)], ['fontFace', frame.face], ['fontColor', colour(color)],
  ];
  if (style.bg === 'outline') attrs.push(['strokeColor', colour(style.olColor)], ['strokeWidth', dec2(p.stroke)]);
  if (style.bg === 'shadow') {
    attrs.push(['shadowColor', colour(style.shColor, p.shadow.alpha)],
      ['shadowOffset', `${dec2(p.shadow.offsetY)} ${DOWN}`], ['shadowBlurRadius', dec2(p.shadow.blur)]);
  }
  attrs.push(['alignment', style.align]);
  return attrs.map(([k, v]) => `${k}="${xmlText(v)}"`).join(' ');
}

/**
 * Where a title's text block sits, as the Basic Title's position: its middle, measured from
 * the frame's middle with y upwards.
 * @param {Placed} p @param {Frame} frame @param {string} align
 */
function position(p, frame, align) {
  const widest = Math.max(...p.widths);
  const x = align === 'left' ? p.anchor + widest / 2 : align === 'right' ? p.anchor - widest / 2 : p.anchor;
  return `${dec2(x - frame.W / 2)} ${dec2(frame.H / 2 - p.mid)}`;
}

/**
 * A title's lines in runs of one colour: one run of all lines unless speakers are painted in
 * their colours; a line break between runs ends the run before it.
 * @param {Placed} p @param {Picture|null} pic @param {string} plain the style record's colour
 * @returns {{text:string, color:string}[]}
 */
function colourRuns(p, pic, plain) {
  if (!pic?.tints) return [{ text: p.lines.join('\n'), color: plain }];
  const paras = lineParagraphs(p.lines, pic.text);
  /** @type {{text:string, color:string}[]} */
  const runs = [];
  p.lines.forEach((line, i) => {
    const color = pic.tints?.[paras[i]] ?? plain;
    const last = runs[runs.length - 1];
    if (last && last.color === color) last.text += '\n' + line;
    else {
      if (last) last.text += '\n';
      runs.push({ text: line, color });
    }
  });
  return runs;
}

/**
 * The role of a title that names its first speaker: a subrole of the titles, so Final Cut
 * Pro shows and hides each speaker's titles by role. A dot would start a subrole of its own.
 * @param {Picture|null} pic
 */
function roleOf(pic) {
  const name = pic?.parts.find((part) => part.name !== null)?.name;
  return name ? ` role="titles.${xmlText(name.replace(/\./g, ' ').replace(/\s+/g, ' ').trim())}"` : '';
}

/**
 * The FCPXML document's text: a project named `name` whose format has the video's size and
 * frame duration, a gap as long as the video (or the last subtitle, if that ends later) and
 * one Basic Title per subtitle whose text is not blank, connected above the gap. Every time
 * lies on the frame grid; a title lasts at least one frame, and titles that would overlap on
 * a lane move to the next lane up. With the speakers' picture, each title holds the text as
 * the picture shows it, in its speakers' colours where the picture paints them, and its role
 * names its first speaker. Null when no subtitle has a text.
 * @param {object} doc
 * @param {ReadonlyArray<import('./speakers.js').Cue>} doc.cues
 * @param {string} doc.name the project's name
 * @param {number} doc.duration the video's duration in seconds (0 or NaN when unknown)
 * @param {Rational} doc.frameDur
 * @param {TitleStyle} doc.style
 * @param {Frame} doc.frame
 * @param {import('./titleLook.js').Place} doc.place
 * @param {import('./speakers.js').Pictures} [doc.picture] how each subtitle shows its speakers
 * @returns {string|null}
 */
export function fcpxmlFile({ cues, name, duration, frameDur, style, frame, place, picture }) {
  /** @type {number[]} the frame each lane is free from */
  const laneFree = [];
  const titles = shownCues(cues).flatMap((cue) => {
    const pic = picture ? picture(cue) : null;
    const p = place(pic ? pic.text : cue.t);
    if (!p) return [];
    const start = Math.max(0, toFrames(cue.s, frameDur));
    const end = Math.max(start + 1, toFrames(cue.e, frameDur));
    let lane = laneFree.findIndex((free) => free <= start);
    if (lane < 0) lane = laneFree.push(0) - 1;
    laneFree[lane] = end;
    return [{ p, pic, start, end, lane: lane + 1 }];
  });
  if (!titles.length) return null;
  const videoFrames = Number.isFinite(duration) && duration > 0 ? Math.ceil((duration * frameDur.den) / frameDur.num - 1e-6) : 0;
  const length = frameTime(Math.max(videoFrames, ...titles.map((t) => t.end)), frameDur);
  const body = titles.map(({ p, pic, start, end, lane }, i) => {
    const runs = colourRuns(p, pic, style.color);
    const ids = runs.map((_, j) => `ts${i + 1}${j ? `-${j + 1}` : ''}`);
    return [
      `          <title ref="r2" lane="${lane}" offset="${frameTime(start, frameDur)}" `
        + `duration="${frameTime(end - start, frameDur)}" name="${xmlText(p.lines.join(' '))}"${roleOf(pic)}>`,
      `            <param name="Position" key="${POSITION_KEY}" value="${position(p, frame, style.align)}"/>`,
      `            <text>${runs.map((r, j) => `<text-style ref="${ids[j]}">${xmlText(r.text)}</text-style>`).join('')}</text>`,
      ...runs.map((r, j) => `            <text-style-def id="${ids[j]}"><text-style ${textStyle(style, frame, p, r.color)}/></text-style-def>`),
      '          </title>',
    ].join('\n');
  });
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<!DOCTYPE fcpxml>',
    `<fcpxml version="${FCPXML_VERSION}">`,
    `  <project name="${xmlText(name)}">`,
    '    <resources>',
    `      <format id="r1" frameDuration="${frameTime(1, frameDur)}" width="${frame.W}" height="${frame.H}"/>`,
    `      <effect id="r2" name="Basic Title" uid="${BASIC_TITLE}"/>`,
    '    </resources>',
    `    <sequence format="r1" duration="${length}" tcStart="0s" tcFormat="NDF">`,
    '      <spine>',
    `        <gap name="Gap" offset="0s" start="0s" duration="${length}">`,
    ...body,
    '        </gap>',
    '      </spine>',
    '    </sequence>',
    '  </project>',
    '</fcpxml>',
  ].join('\n') + '\n';
}
