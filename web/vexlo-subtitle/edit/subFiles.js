// The subtitle file buttons: SRT for Final Cut Pro X, WebVTT, ASS with the style and Final
// Cut Pro titles. Each writes the cue list in its format and hands it to the download
// facility as "<video name> - Untertitel.<extension>".
import { S } from '../state.js';
import { $ } from '../dom.js';
import { getState } from '../work.js';
import { videoFacts } from '../facts.js';
import { say } from '../frame/status.js';
import { download } from '../frame/download.js';
import { ST, loadFonts } from '../look/style.js';
import { frameSize, videoLength } from '../player.js';
import { titleLayout } from '../look/titleLayout.js';
import { srtFile, base } from '../engine/srt.js';
import { vttFile } from '../engine/vtt.js';
import { assFile } from '../engine/ass.js';
import { fcpxmlFile } from '../engine/fcpxml.js';
import { frameDur } from '../engine/frames.js';
import { picturesOf } from '../engine/speakers.js';

const NOTHING = 'Keine Untertitel zum Speichern.';
const FAILED = 'Die Datei ließ sich nicht schreiben. Bitte noch einmal versuchen.';
/**
 * Final Cut needs a frame rate; when the video's is unknown the titles are timed at 30 frames
 * a second, the rate most phones record at, and the message says so.
 */
const FALLBACK_FPS = 30;
const FCP_SAVED = 'Final-Cut-Pro-Titel gespeichert. In Final Cut Pro: Ablage › Importieren › XML.';
const FCP_GUESSED = 'Final-Cut-Pro-Titel gespeichert, mit 30 Bildern pro Sekunde (die Bildrate des Videos ist '
  + 'unbekannt). In Final Cut Pro: Ablage › Importieren › XML.';

/**
 * @typedef {object} SubFormat
 * @property {string} id the button's id
 * @property {string} ext the file name's extension
 * @property {string} type the file's media type
 * @property {() => Promise<{text: string|null, saved: string}>} write the file's text (null
 *   when no subtitle has a text) and the message once it is handed over
 */

/** @type {CanvasRenderingContext2D|null} measures the text for the styled files; made once */
let measuring = null;

/**
 * The painter's layout of the style on the loaded video's frame (1920 × 1080 while its size
 * is unknown, as the fit test assumes), with the style's font loaded first.
 */
async function layout() {
  if (ST.font === 'benzin') await loadFonts();
  measuring ??= document.createElement('canvas').getContext('2d');
  if (!measuring) throw new Error('No 2D context to measure the subtitles with');
  const { w, h } = frameSize();
  return titleLayout(ST, w, h, measuring, $('customOpt').textContent ?? '');
}

/** The work's subtitles and how they show their speakers, in the style as it is now. */
function shown() {
  const { cues, words, speakers } = getState();
  return { cues, words, picture: picturesOf(cues, speakers, ST) };
}

/** @type {SubFormat[]} */
const FORMATS = [
  {
    id: 'srt', ext: 'srt', type: 'application/x-subrip;charset=utf-8',
    write: async () => {
      const { cues, picture } = shown();
      return { text: srtFile(cues, ST.lines, picture), saved: 'SRT gespeichert. In Final Cut Pro X: Ablage › Importieren › Untertitel.' };
    },
  },
  {
    id: 'vtt', ext: 'vtt', type: 'text/vtt;charset=utf-8',
    write: async () => {
      const { cues, picture } = shown();
      return { text: vttFile(cues, ST.lines, picture), saved: 'WebVTT gespeichert.' };
    },
  },
  {
    id: 'ass', ext: 'ass', type: 'text/x-ssa;charset=utf-8',
    write: async () => {
      const { cues, words, picture } = shown();
      return { text: assFile({ cues, words, style: ST, picture, ...await layout() }), saved: 'ASS-Datei mit Stil gespeichert.' };
    },
  },
  {
    id: 'fcpxml', ext: 'fcpxml', type: 'application/xml;charset=utf-8',
    write: async () => {
      const fps = videoFacts().fps;
      const known = frameDur(fps);
      const { cues, picture } = shown();
      const text = fcpxmlFile({
        cues, name: base(S.file?.name) + ' - Untertitel', duration: videoLength(),
        frameDur: known ?? { num: 1, den: FALLBACK_FPS }, style: ST, picture, ...await layout(),
      });
      return { text, saved: known ? FCP_SAVED : FCP_GUESSED };
    },
  },
];

/**
 * Writes the cues in one format and hands the file over.
 * @param {SubFormat} format
 */
async function saveAs(format) {
  try {
    const { text, saved } = await format.write();
    if (text === null) {
      say(NOTHING, 'err');
      return;
    }
    download(new Blob([text], { type: format.type }), `${base(S.file?.name)} - Untertitel.${format.ext}`);
    say(saved, 'ok');
  } catch (e) {
    console.error(`Untertiteldatei (${format.ext}):`, e);
    say(FAILED, 'err');
  }
}

/** The ids of the subtitle file buttons, which are enabled together. */
export const SUB_BUTTONS = FORMATS.map((f) => f.id);

/** Wires the subtitle file buttons. */
export function bindSubFiles() {
  for (const format of FORMATS) $(format.id).addEventListener('click', () => saveAs(format));
}
