// The pure side of the engine on this computer: which engine is chosen, the model texts,
// the time a model takes and the time left, and the shell's words mapped as the service's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pickEngine } from '../../web/vexlo-subtitle/speech/engineChoice.js';
import {
  sizeText, guessSpeed, workTime, modelText, modelNote, timeLeft, runText, modelJobText, asAnswer,
} from '../../web/vexlo-subtitle/speech/models.js';
import { fromScribe } from '../../web/vexlo-subtitle/speech/scribe.js';
import { failText } from '../../web/vexlo-subtitle/speech/outcome.js';

test('the engine shown: the kept choice where it can run, else this computer for users without a key', () => {
  /** @type {Array<[string|null, boolean, boolean, string]>} stored, key, local available, chosen */
  const cases = [
    [null, false, true, 'local'],
    [null, true, true, 'cloud'],
    [null, false, false, 'cloud'],
    ['local', true, true, 'local'],
    ['local', false, false, 'cloud'],
    ['cloud', false, true, 'cloud'],
    ['something', false, true, 'local'],
  ];
  for (const [stored, key, ok, want] of cases) assert.equal(pickEngine(stored, key, ok), want, JSON.stringify([stored, key, ok]));
});

test('model sizes read in decimal units with German commas', () => {
  /** @type {Array<[number, string]>} */
  const cases = [[77691713, '78 MB'], [487601967, '488 MB'], [971030468, '971 MB'], [1.55e9, '1,6 GB'], [3e9, '3 GB'], [0, '1 MB']];
  for (const [bytes, text] of cases) assert.equal(sizeText(bytes), text, String(bytes));
});

test('a model\'s time: measured where a run measured it, else guessed from its size and the threads', () => {
  const small = { bytes: 487601967, speed: null };
  assert.deepEqual(workTime({ ...small, speed: 0.2 }, 4, 600), { secs: 120, measured: true });
  const guess = workTime(small, 2, 600);
  assert.equal(guess.measured, false);
  assert.ok(Math.abs(guess.secs - 180) < 0.01, 'small on two threads: 0.3 s per second of sound');
  // Bigger models take longer; more threads take less, up to eight.
  assert.ok(guessSpeed(77691713, 4) < guessSpeed(147951465, 4) && guessSpeed(147951465, 4) < guessSpeed(487601967, 4));
  assert.ok(guessSpeed(487601967, 8) < guessSpeed(487601967, 2));
  assert.equal(guessSpeed(487601967, 14), guessSpeed(487601967, 8));
  assert.ok(guessSpeed(1, 2) > 0, 'even the smallest model loads and decodes');
});

test('a model choice shows its size and, with a video, its time; its note says what the time is', () => {
  const base = { label: 'Base', bytes: 147951465, download: 294439047, installed: false, speed: null };
  assert.equal(modelText(base, 4, 0), 'Base · 148 MB');
  assert.match(modelText(base, 4, 600), /^Base · 148 MB · geschätzt \d+:\d\d$/);
  assert.equal(modelText({ ...base, speed: 0.1 }, 4, 600), 'Base · 148 MB · ca. 1:00');
  assert.equal(modelNote(base, 0), 'Wird vor der ersten Erkennung von Hugging Face geladen (294 MB).');
  assert.match(modelNote({ ...base, installed: true, speed: 0.1 }, 600), /^Ist auf diesem Rechner\. .*gemessen\.$/);
});

test('the time left comes from how far the run got, once that says something', () => {
  const cases = [
    [10, 0.5, 100, 10],
    [30, 0.75, 100, 10],
    [2, 0.01, 40, 38],
    // Searching the sound for speech is the first 5 %: the rest is not told by it.
    [20, 0.05, 30, 10],
    [50, 0, 40, 0],
  ];
  for (const [elapsed, fraction, expected, left] of cases) {
    assert.ok(Math.abs(timeLeft(elapsed, fraction, expected) - left) < 1e-9, JSON.stringify([elapsed, fraction, expected]));
  }
  assert.equal(runText(0.426, 70.2), 'Erkennung auf diesem Rechner · 42 % · noch ca. 1:11');
  assert.equal(runText(1.2, 0), 'Erkennung auf diesem Rechner · 100 % · noch ca. 0:00');
  assert.equal(modelJobText('download', 485515234, 971030468), 'Modell wird geladen · 50 % (486 MB von 971 MB)');
  assert.equal(modelJobText('download', 0, 0), 'Modell wird geladen · 0 % (1 MB von 1 MB)');
  assert.equal(modelJobText('convert', 1, 4), 'Modell wird vorbereitet · 25 %');
});

test('the shell\'s words become timed words exactly as the service\'s words do', () => {
  const shell = [
    { w: ' Hallo ', s: 0.5, e: 0.5 },
    { w: '', s: 0.6, e: 0.7 },
    { w: 'Welt', s: 0.8, e: 1.2 },
    { w: 'ohne', s: null, e: 1.5 },
    null,
  ];
  assert.deepEqual(fromScribe(asAnswer(shell)), [
    { w: 'Hallo', s: 0.5, e: 0.56 },
    { w: 'Welt', s: 0.8, e: 1.2 },
    { w: 'ohne', s: 1.2, e: 1.5 },
  ]);
  assert.deepEqual(fromScribe(asAnswer(undefined)), []);
});

test('a failure whose text is the whole message is shown as it is, other local failures as recognition failures', () => {
  const whole = 'Auf dem Datenträger ist kein Platz mehr für das Modell (es braucht noch 971 MB). Bitte Platz schaffen und noch einmal versuchen.';
  assert.deepEqual(failText({ status: 0, msg: whole, whole: true }), [whole, 'err']);
  assert.deepEqual(failText({ status: 0, msg: 'Das Video hat keinen Ton.' }), ['Erkennung fehlgeschlagen: Das Video hat keinen Ton.', 'err']);
  assert.deepEqual(failText({ status: 0, msg: '', whole: true }), ['Erkennung fehlgeschlagen: Unbekannter Fehler. Bitte noch einmal versuchen.', 'err']);
  assert.deepEqual(failText({ status: -1, msg: 'Abgebrochen.', whole: true }), ['Abgebrochen. Es wurde nichts berechnet.', '']);
});
