// Burned-in video export, the page side: the busy state, the progress box, the
// overlay mirror and the hand-over of the finished file. The media work is in
// exportRender.js; where the file is written, in exportSink.js.
import { S } from '../state.js';
import { $, showText, passFocus } from '../dom.js';
import { getState } from '../work.js';
import { say } from '../frame/status.js';
import { fmtT } from '../frame/time.js';
import { segVal } from '../frame/seg.js';
import { download } from '../frame/download.js';
import { shellInfo } from '../frame/shell.js';
import { drawSubs, paint } from '../look/paint.js';
import { ST, loadFonts } from '../look/style.js';
import { parkPlayer } from '../player.js';
import { spokenWord } from '../engine/spoken.js';
import { picturesOf } from '../engine/speakers.js';
import { base } from '../engine/srt.js';
import { markActive, updateBtns } from './list.js';
import { bitRate, linkText, savedText, exportName, noEncoderText, Q_HINTS, NO_ENCODER } from './exportPlan.js';
import { openSink, dropOldExports, isSinkError, isStopped } from './exportSink.js';

const MSG_NO_ENCODER = 'Dieser Browser kann keine Videos exportieren. Bitte Chrome oder Safari nutzen.';
const MSG_RUNNING = 'Export läuft. Bitte das Fenster geöffnet lassen.';
const MSG_DONE = 'Fertig. Das Video mit Untertiteln ist gespeichert.';
const MSG_FAILED = 'Export fehlgeschlagen. Bitte noch einmal versuchen.';
const MSG_CANCELLED = 'Abgebrochen.';
const MSG_WAIT_RUN = 'Bitte warten, bis die Erkennung fertig ist.';
/** Progress figures are written at most this often, in ms. */
const PROGRESS_MS = 500;

/** @type {string|null} object URL behind the current result link */
let resultUrl = null;
/** @type {{drop():Promise<void>}|null} the file behind the current result */
let lastSaved = null;

const hasEncoder = () => typeof VideoEncoder === 'function' && typeof VideoFrame === 'function';

/** Why the export cannot run at all: said as it stands, not as a failure part way. */
class ExportRefusal extends Error {}

/**
 * Why the page's own export cannot run here, or null when it can.
 * @param {import('../frame/shell.js').MediaReport|null|undefined} media the shell's report, none in a browser
 */
function pageExportRefusal(media) {
  return hasEncoder() ? noEncoderText(media) : MSG_NO_ENCODER;
}

/**
 * Progress box, overlay mirror and list mark for the frame being written.
 * @param {readonly {w:string,s:number,e:number}[]|null} words the timeline the cues were cut from
 * @param {import('../look/style.js').StyleSettings} style the look the export paints with
 * @param {import('../engine/speakers.js').Pictures} picture how each subtitle shows its speakers
 * @returns {(t: number, duration: number, cue: import('../engine/cues.js').Cue|null) => void}
 */
function showFrame(words, style, picture) {
  const ov = /** @type {HTMLCanvasElement} */ ($('ov'));
  const octx = ov.getContext('2d');
  /** @type {import('../engine/cues.js').Cue|null|undefined} the cue on show; none yet before the first frame */
  let shown;
  let shownWord = -1;
  let lastShown = -Infinity;
  return (t, duration, cue) => {
    const now = performance.now();
    if (now - lastShown >= PROGRESS_MS) {
      lastShown = now;
      const share = duration > 0 ? Math.min(1, t / duration) : 0;
      $('pbar').style.width = (share * 100).toFixed(2) + '%';
      showText($('ptxt'), 'Exportiert · ' + fmtT(t) + ' / ' + fmtT(duration));
    }
    const word = cue ? spokenWord(cue, words, t) : -1;
    if (cue === shown && word === shownWord) return;
    if (cue !== shown) markActive(cue);
    shown = cue;
    shownWord = word;
    if (octx) {
      octx.clearRect(0, 0, ov.width, ov.height);
      const pic = cue ? picture(cue) : null;
      if (pic) drawSubs(octx, ov.width, ov.height, pic.text, style, pic.word(word), pic.tints);
    }
  };
}

/** Empties the result area and frees the file behind its link. */
function clearResults() {
  $('results').replaceChildren();
  if (resultUrl) URL.revokeObjectURL(resultUrl);
  resultUrl = null;
  lastSaved?.drop();
  lastSaved = null;
}

/**
 * Offers the finished file as a link and hands it to the download facility; a
 * file the shell already wrote into the Downloads folder is named instead.
 * @param {import('./exportSink.js').Saved} saved
 */
function deliver(saved) {
  lastSaved = saved;
  if (saved.file) {
    resultUrl = URL.createObjectURL(saved.file);
    const a = document.createElement('a');
    a.className = 'btn';
    a.href = resultUrl;
    a.download = saved.name;
    a.textContent = linkText(saved.size);
    $('results').append(a);
    download(saved.file, saved.name);
  } else {
    const note = document.createElement('div');
    note.className = 'hint';
    note.textContent = savedText(saved.name, saved.size);
    $('results').append(note);
  }
  say(MSG_DONE, 'ok');
}

function enterBusy() {
  S.busy = true;
  S.cancelReq = false;
  $('pbox').hidden = false;
  passFocus($('exp'), $('pcancel'));
  /** @type {HTMLButtonElement} */ ($('exp')).disabled = true;
  /** @type {HTMLButtonElement} */ ($('go')).disabled = true;
  const vid = /** @type {HTMLVideoElement} */ ($('vid'));
  if (!vid.paused) vid.pause();
  $('pbar').style.width = '0';
  $('ptxt').textContent = '';
  clearResults();
  say(MSG_RUNNING);
}

function leaveBusy() {
  S.busy = false;
  $('play').textContent = '▶︎ Abspielen';
  /** @type {HTMLButtonElement} */ ($('go')).disabled = false;
  updateBtns();
  passFocus($('pbox'), $('exp'));
  $('pbox').hidden = true;
  $('pbar').style.width = '0';
  paint();
}

/**
 * The export button's handler: renders the loaded video with its subtitles,
 * offers the file as a link and downloads it.
 */
export async function exportVideo() {
  // The work's states are frozen snapshots: edits and deletions in the list while the
  // export runs make a new state and never change the frames still to come. The look is
  // taken as it is now, too: style changes meanwhile are the preview's, not this file's.
  const { cues, words, speakers } = getState();
  const style = structuredClone(ST);
  const picture = picturesOf(cues, speakers, style);
  if (!S.file || !cues.length || S.busy) return;
  if (S.running) { say(MSG_WAIT_RUN, 'err'); return; }
  const bridge = globalThis.__shellBridge;
  // The shell exports natively where it can; the page's own export is the browsers'.
  const native = Boolean(bridge && shellInfo()?.videoExport);
  const media = shellInfo()?.media;
  if (!native) {
    const refusal = pageExportRefusal(media);
    if (refusal) { say(refusal, 'err'); return; }
  }
  const name = base(S.file.name);
  const file = S.file;
  const bps = bitRate(segVal('qual'));
  const onFrame = showFrame(words, style, picture);
  const halted = () => S.cancelReq;
  enterBusy();
  /** Brings the preview's player back. @type {() => Promise<void>} */
  let unpark = () => Promise.resolve();
  try {
    // The export reads the file itself; the preview's player, which holds decoded frames
    // of its own, lets go first, so that the two never hold their memory at once.
    unpark = await parkPlayer();
    if (style.font === 'benzin') await loadFonts();
    /** @type {import('./exportSink.js').Saved|null|undefined} */
    let saved;
    if (native && bridge && file instanceof File) {
      const { renderNative } = await import('./exportNative.js');
      saved = await renderNative(file, cues, words, bps, { name: exportName(name, 'mp4'), style, picture, bridge, onFrame, halted });
      // A file the shell was not handed (a script's) goes the page's own way.
      if (saved === undefined) console.info('export: the shell does not know this file; the page exports it');
    }
    if (saved === undefined) {
      const refusal = pageExportRefusal(media);
      if (refusal) throw new ExportRefusal(refusal);
      // The renderer and the media library behind it load on the first export, not with the page.
      const { render } = await import('./exportRender.js');
      saved = await render(file, cues, words, bps, {
        style,
        picture,
        onFrame,
        halted,
        media,
        open: (ext, type) => openSink(exportName(name, ext), type, bridge),
      });
    }
    if (saved) deliver(saved);
    else say(MSG_CANCELLED);
  } catch (e) {
    if (e instanceof ExportRefusal) {
      say(e.message, 'err');
      return;
    }
    console.error('export failed', e);
    if (isStopped(e)) say(e.message, 'err');
    else if (isSinkError(e)) say('Export fehlgeschlagen: ' + e.message, 'err');
    else say(e instanceof Error && e.message === NO_ENCODER ? MSG_NO_ENCODER : MSG_FAILED, 'err');
  } finally {
    leaveBusy();
    void unpark();
  }
}

/** Wires the quality switch, the export button and its cancel button. */
export function initExport() {
  $('qual').addEventListener('change', () => {
    $('qHint').textContent = Q_HINTS[segVal('qual') ?? ''] ?? '';
  });
  $('exp').addEventListener('click', exportVideo);
  $('pcancel').addEventListener('click', () => { S.cancelReq = true; });
  dropOldExports();
}
