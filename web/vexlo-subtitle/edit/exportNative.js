// The burned-in export made by the desktop shell: it decodes the source file itself,
// tone-maps HDR, encodes with x264 and writes the file into the Downloads folder. The
// page paints the subtitle pictures with the preview's painter, once per cue and
// spoken word, and hands them over in time order while the shell works.
import { drawSubs } from '../look/paint.js';
import { cueAt } from '../engine/cues.js';
import { wordTimes } from '../engine/spoken.js';
import { pictureSpans } from './exportPlan.js';
import { inkArea } from './exportBlend.js';
import { toBase64, sinkError, stoppedError } from './exportSink.js';

/** The shell's answer when it does not know the loaded file (not chosen through it). */
const UNKNOWN_SOURCE = 'unbekannte Quelle';
/** How the shell's message begins when its media process crashed or stalled before the export could start. */
const STOPPED_LEAD = 'Der Export von „';
/** Largest band of a picture in one bridge message, in bytes of RGBA. */
const BAND_BYTES = 2 << 20;
/** How often the shell is asked how far it got, in ms: the end is seen at most this late. */
const POLL_MS = 100;

/** @typedef {import('./exportSink.js').Saved} Saved */
/** @typedef {Pick<ShellBridge, 'invoke'>} Bridge */

/** @param {number} ms @returns {Promise<void>} */
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Paints each picture and hands it to the shell, in bands small enough for one message.
 * The painter lays a subtitle out over the whole frame, and where its ink lies follows
 * from that layout alone: a pass on a one-pixel canvas finds it, and the picture is then
 * painted onto a canvas of just that part, shifted there. A canvas of the whole frame
 * would hold 33 MiB at 4K for as long as the export runs.
 * @param {Bridge} bridge @param {string} id
 * @param {import('./exportPlan.js').PictureSpan[]} spans
 * @param {number} W @param {number} H
 * @param {import('../look/style.js').StyleSettings} style
 * @param {import('../engine/speakers.js').Pictures} picture how each subtitle shows its speakers
 * @param {() => boolean} halted
 */
async function sendPictures(bridge, id, spans, W, H, style, picture, halted) {
  const layout = /** @type {CanvasRenderingContext2D} */ (
    Object.assign(document.createElement('canvas'), { width: 1, height: 1 }).getContext('2d'));
  const canvas = document.createElement('canvas');
  const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d', { willReadFrequently: true }));
  for (const span of spans) {
    if (halted()) return;
    const pic = picture(span.cue);
    const word = pic.word(span.word);
    const ink = drawSubs(layout, W, H, pic.text, style, word, pic.tints);
    if (!ink) continue;
    const area = inkArea(ink, W, H);
    if (!area.w || !area.h) continue;
    // A new size clears the canvas and resets the context's transform.
    canvas.width = area.w;
    canvas.height = area.h;
    ctx.translate(-area.x, -area.y);
    drawSubs(ctx, W, H, pic.text, style, word, pic.tints);
    const rows = Math.max(2, Math.floor(BAND_BYTES / (area.w * 4)) & ~1);
    for (let y = 0; y < area.h; y += rows) {
      const h = Math.min(rows, area.h - y);
      const rgba = ctx.getImageData(0, y, area.w, h).data;
      const data = await toBase64(new Uint8Array(rgba.buffer, rgba.byteOffset, rgba.byteLength));
      await bridge.invoke('video_export_picture', {
        id, from: span.s, to: span.e, x: area.x, y: area.y + y, w: area.w, h, data, more: y + h < area.h,
      });
    }
  }
}

/**
 * Renders the loaded file with its subtitles in the shell.
 * @param {File} file the loaded video, as the user handed it over
 * @param {readonly import('../engine/cues.js').Cue[]} cues the list as it stands when the export starts
 * @param {readonly {w:string,s:number,e:number}[]|null} words the timeline the cues were cut from
 * @param {number} bps video bit rate
 * @param {{name:string, style:import('../look/style.js').StyleSettings, picture:import('../engine/speakers.js').Pictures,
 *   bridge:Bridge, onFrame:(t:number, duration:number, cue:import('../engine/cues.js').Cue|null) => void, halted:() => boolean}} io
 *   name: the file's name; style: the look as it was when the export started; picture: how
 *   each subtitle shows its speakers in it
 * @returns {Promise<Saved|null|undefined>} null when cancelled; undefined when the shell does not know the file
 */
export async function renderNative(file, cues, words, bps, { name, style, picture, bridge, onFrame, halted }) {
  let started;
  try {
    started = /** @type {{id:string, width:number, height:number, duration:number}} */ (await bridge.invoke('video_export_start', {
      file: { name: file.name, size: file.size, modified: file.lastModified }, name, bitRate: bps,
    }));
  } catch (e) {
    if (String(e) === UNKNOWN_SOURCE) return undefined;
    throw String(e).startsWith(STOPPED_LEAD) ? stoppedError(String(e)) : sinkError(String(e));
  }
  return follow(bridge, started, cues, words, { name, style, picture, onFrame, halted });
}

/**
 * Hands the pictures to a started export and follows it to its end.
 * @param {Bridge} bridge
 * @param {{id:string, width:number, height:number}} started the shell's answer to the start
 * @param {readonly import('../engine/cues.js').Cue[]} cues
 * @param {readonly {w:string,s:number,e:number}[]|null} words
 * @param {{name:string, style:import('../look/style.js').StyleSettings, picture:import('../engine/speakers.js').Pictures,
 *   onFrame:(t:number, duration:number, cue:import('../engine/cues.js').Cue|null) => void, halted:() => boolean}} io
 * @returns {Promise<Saved|null>} null when cancelled
 */
async function follow(bridge, started, cues, words, { name, style, picture, onFrame, halted }) {
  const { id, width: W, height: H } = started;
  const lit = style.hl !== 'off';
  const spans = pictureSpans(cues, (c) => (lit ? wordTimes(c, words) : []));
  let stop = false;
  const stopped = () => stop || halted();
  const pictures = sendPictures(bridge, id, spans, W, H, style, picture, stopped)
    .then(() => bridge.invoke('video_export_pictures_end', { id }))
    // A picture refused because the export ended says nothing the status does not.
    .catch((e) => console.warn('export: pictures', e));
  try {
    for (;;) {
      if (halted()) await bridge.invoke('video_export_cancel', { id });
      const s = /** @type {{state:string, at:number, duration:number, name?:string, size?:number, error?:string, ended?:string}} */ (
        await bridge.invoke('video_export_status', { id }));
      if (s.state === 'running') {
        onFrame(s.at, s.duration, cueAt(cues, s.at));
        await pause(POLL_MS);
        continue;
      }
      if (s.state === 'done') return { name: s.name ?? name, size: s.size ?? 0, file: null, drop: () => Promise.resolve() };
      if (s.state === 'cancelled') return null;
      if (s.ended) throw stoppedError(s.error || 'Export fehlgeschlagen.');
      throw sinkError(s.error || 'Export fehlgeschlagen.');
    }
  } finally {
    stop = true;
    await pictures;
  }
}
