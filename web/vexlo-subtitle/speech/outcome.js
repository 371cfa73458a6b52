/** What a recognition run shows: progress figures and its closing message. Pure. */
import { counted } from '../engine/text.js';

/**
 * Progress while uploading: 3 % to 40 %.
 * @param {number} p  uploaded fraction 0…1
 * @returns {[number, string]}  percent and text
 */
export function sendProgress(p) {
  return [3 + 37 * p, 'Ton wird gesendet · ' + Math.round(p * 100) + ' %'];
}

/**
 * Progress while the service works, paced so the bar never reaches its end before the answer.
 * @param {number} waited  seconds since the upload ended
 * @param {number} duration  video duration in seconds
 * @returns {number} percent
 */
export function waitProgress(waited, duration) {
  const est = Math.max(8, (Number(duration) || 0) / 25);
  return 40 + 58 * Math.min(0.97, waited / est);
}

/** Said when a failure brings no words of its own (WebKit rejects some with nothing but null). */
const UNKNOWN = 'Unbekannter Fehler. Bitte noch einmal versuchen.';
const CREDIT = 'Dein ElevenLabs-Guthaben reicht nicht. Bitte bei ElevenLabs aufladen.';
const KEY = 'ElevenLabs lehnt den Key ab. Bitte links „Ändern“ und den Key neu eingeben (Zugriff auf Speech to Text erlauben).';

/**
 * The status line for a failed run, first match wins. The credit row comes before
 * the key row: the service also reports an exhausted quota as 401 "quota_exceeded",
 * and a user out of credit must not be told that the key is wrong.
 * @param {any} err  a service rejection {status, msg, code}, or an engine error ({msg, whole}: msg
 *   is the whole message)
 * @returns {[string, ''|'err']}  text and kind
 */
export function failText(err) {
  const status = err?.status;
  const said = err?.msg || err?.message || (typeof err === 'string' ? err : '');
  const text = typeof said === 'string' && said.trim() ? said : UNKNOWN;
  if (status === -1) return ['Abgebrochen. Es wurde nichts berechnet.', ''];
  // A sentence of its own (a model that cannot be had, a video without sound) says it all.
  if (err?.whole && said) return [text, 'err'];
  if (status === 402 || err?.code === 'quota_exceeded' || /quota|credit/i.test(text)) return [CREDIT, 'err'];
  if (status === 401) return [KEY, 'err'];
  return ['Erkennung fehlgeschlagen: ' + text, 'err'];
}

/**
 * The status line after a successful run.
 * @param {number} count  cues made
 * @param {string} took  run time, "m:ss"
 * @param {number|null|undefined} match  percent of the user's script placed, when a script was laid on
 * @param {number} replaced  places the replace list corrected (named when there were some)
 * @param {number} hints  cues that still break a rule (always named, 0 too)
 */
export function doneText(count, took, match, replaced, hints) {
  const placed = match != null ? ' · ' + match + ' % deines Textes sicher zugeordnet' : '';
  const fixed = replaced > 0 ? ` · ${counted(replaced, 'Stelle', 'Stellen')} ersetzt` : '';
  return `${count} Untertitel erstellt in ${took}${placed}${fixed} · ${counted(hints, 'Hinweis', 'Hinweise')}. Text anklicken zum Korrigieren.`;
}
