// The SRT button: writes the cue list as an SRT file and hands it to the download facility.
import { S } from '../state.js';
import { $ } from '../dom.js';
import { getState } from '../work.js';
import { say } from '../frame/status.js';
import { download } from '../frame/download.js';
import { ST } from '../look/style.js';
import { srtFile, base } from '../engine/srt.js';

const SRT_TYPE = 'application/x-subrip;charset=utf-8';

/** Saves the cues with a text as "<video name> - Untertitel.srt". */
export function saveSrt() {
  const text = srtFile(getState().cues, ST.lines);
  if (text === null) {
    say('Keine Untertitel zum Speichern.', 'err');
    return;
  }
  download(new Blob([text], { type: SRT_TYPE }), base(S.file?.name) + ' - Untertitel.srt');
  say('SRT gespeichert. In Final Cut Pro X: Ablage › Importieren › Untertitel.', 'ok');
}

/** Wires the SRT button. */
export function bindSrt() {
  $('srt').addEventListener('click', saveSrt);
}
