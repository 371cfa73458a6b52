/**
 * The local engine's models as the page shows them: sizes, the time a video would take,
 * and the time left in a run. Pure: node runs it as it is.
 */
import { fmtT } from '../frame/time.js';

/**
 * A model as the shell lists it (local_models). bytes: the engine's model on disk, or what
 * it will take once made; download: what is fetched to make it; speed: seconds of work per
 * second of sound measured on this machine, null before a run measured it.
 * @typedef {{id:string, label:string, bytes:number, download?:number, installed:boolean, speed:number|null}} Model
 * @typedef {{name:string, bytes:number, speed?:number|null}} Custom
 * @typedef {{models: Model[], custom: Custom|null, threads: number}} ModelList
 */

/** The id of the model the user picked from a folder. */
export const CUSTOM = 'custom';

/** A model of this size takes about this long per second of sound on two cores (whisper.cpp, 16-bit). */
const REF_BYTES = 487.6e6;
const REF_SPEED = 0.3;
/** Loading the model and decoding the sound cost this much per second of sound, whatever the model. */
const FLOOR_SPEED = 0.04;
/** More threads than this add little: the work waits on memory. */
const MAX_THREADS = 8;

/**
 * "151 MB", "1,5 GB": sizes in decimal units, German commas.
 * @param {number} bytes
 */
export function sizeText(bytes) {
  const n = Number(bytes) || 0;
  if (n >= 1e9) return (n / 1e9).toLocaleString('de-DE', { maximumFractionDigits: 1 }) + ' GB';
  return Math.max(1, Math.round(n / 1e6)).toLocaleString('de-DE') + ' MB';
}

/**
 * The speed a model of `bytes` can be expected to have with `threads`, before any run
 * measured it: the work grows with the weights, and with the threads it shrinks, less
 * than in proportion.
 * @param {number} bytes
 * @param {number} threads
 * @returns {number} seconds of work per second of sound
 */
export function guessSpeed(bytes, threads) {
  const t = Math.min(MAX_THREADS, Math.max(1, Math.floor(Number(threads) || 1)));
  return Math.max(FLOOR_SPEED, REF_SPEED * (Number(bytes) || 0) / REF_BYTES) * (2 / t) ** 0.8;
}

/**
 * How long a model takes for `seconds` of sound here, and whether the figure was measured.
 * @param {{bytes:number, speed?:number|null}} model
 * @param {number} threads
 * @param {number} seconds
 * @returns {{secs:number, measured:boolean}}
 */
export function workTime(model, threads, seconds) {
  const measured = typeof model.speed === 'number' && model.speed > 0;
  const speed = measured ? /** @type {number} */ (model.speed) : guessSpeed(model.bytes, threads);
  return { secs: speed * Math.max(0, seconds), measured };
}

/**
 * The text of a model's choice: name, size on disk, and for a loaded video the time it takes.
 * @param {{label:string, bytes:number, speed?:number|null}} model
 * @param {number} threads
 * @param {number} seconds  the loaded video's length, 0 without one
 */
export function modelText(model, threads, seconds) {
  const parts = [model.label, sizeText(model.bytes)];
  if (seconds > 0) {
    const { secs, measured } = workTime(model, threads, seconds);
    parts.push((measured ? 'ca. ' : 'geschätzt ') + fmtT(Math.max(1, Math.round(secs))));
  }
  return parts.join(' · ');
}

/**
 * What the chosen model's line says: whether it is here yet, and what the time beside it means.
 * @param {{installed?:boolean, download?:number, speed?:number|null}} model
 * @param {number} seconds  the loaded video's length, 0 without one
 */
export function modelNote(model, seconds) {
  const fetch = model.installed === false
    ? 'Wird vor der ersten Erkennung von Hugging Face geladen (' + sizeText(model.download ?? 0) + ').'
    : 'Ist auf diesem Rechner.';
  if (!(seconds > 0)) return fetch;
  const measured = typeof model.speed === 'number' && model.speed > 0;
  return fetch + (measured ? ' Die Zeit für dieses Video ist auf diesem Rechner gemessen.'
    : ' Die Zeit für dieses Video ist geschätzt, bis eine Erkennung sie misst.');
}

/** Below this share the run's own progress says nothing about the rest: the sound has been
 * searched for speech, and Whisper reports only once per 30 s of it. */
const TELLING = 0.1;

/**
 * The time left in a run: from how far it got once that says something, else from the
 * expected work.
 * @param {number} elapsed  seconds since the recognition started
 * @param {number} fraction  0…1 done
 * @param {number} expected  seconds the whole work is expected to take
 * @returns {number} seconds
 */
export function timeLeft(elapsed, fraction, expected) {
  if (fraction >= TELLING && elapsed > 0) return Math.max(0, (elapsed * (1 - fraction)) / fraction);
  return Math.max(0, expected - elapsed);
}

/**
 * The progress text of a local recognition.
 * @param {number} fraction  0…1
 * @param {number} left  seconds
 */
export function runText(fraction, left) {
  const pct = Math.floor(Math.min(1, Math.max(0, fraction)) * 100);
  return 'Erkennung auf diesem Rechner · ' + pct + ' % · noch ca. ' + fmtT(Math.ceil(left));
}

/**
 * The progress text of getting a model ready.
 * @param {'download'|'convert'} phase
 * @param {number} done
 * @param {number} total
 */
export function modelJobText(phase, done, total) {
  const pct = total > 0 ? Math.floor((Math.min(done, total) / total) * 100) : 0;
  if (phase === 'convert') return 'Modell wird vorbereitet · ' + pct + ' %';
  return 'Modell wird geladen · ' + pct + ' % (' + sizeText(done) + ' von ' + sizeText(total) + ')';
}

/**
 * The shell's words as timed words in the shape the service's answer has, so that they are
 * mapped exactly as its words are.
 * @param {unknown} words  [{w, s, e}] as local_recognise_status gives them
 * @returns {{words: {type:'word', text:unknown, start:unknown, end:unknown}[]}}
 */
export function asAnswer(words) {
  const list = Array.isArray(words) ? words : [];
  return { words: list.map((x) => ({ type: 'word', text: x?.w, start: x?.s, end: x?.e })) };
}
