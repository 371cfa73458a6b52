// The ElevenLabs engine: the user's key, the cost held against the monthly limit and
// confirmed, the sound sent as WAV, the answer booked and mapped to timed words.
import { $ } from '../dom.js';
import { say } from '../frame/status.js';
import { KS } from './keys.js';
import { scribe, abortScribe, fromScribe } from './scribe.js';
import { LEDGER } from './cost.js';
import { costUI, confirmCost, estimate, videoSeconds, withinLimit } from './costUI.js';
import { credits } from './keyPanel.js';
import { sendProgress, waitProgress } from './outcome.js';
import { soundFor } from './soundJob.js';
import { CANCELLED } from './engine.js';

const TICK_MS = 250;

/** The cost of the run asked for, booked once the service has answered. @type {{eur:number, usd:number}|null} */
let asked = null;

/** @returns {boolean} */
function ready() {
  if (KS.el()) return true;
  say('Bitte zuerst links deinen ElevenLabs-Key eingeben.', 'err');
  $('keyBox').scrollIntoView({ behavior: 'smooth', block: 'center' });
  // The panel may show a key another tool of the family has removed meanwhile: no field then.
  document.getElementById('kIn')?.focus({ preventScroll: true });
  return false;
}

/** The limit and the cost dialog. @returns {Promise<boolean>} */
async function ask() {
  const cost = estimate();
  asked = null;
  if (!withinLimit(cost.eur) || !(await confirmCost(cost.eur, cost.usd))) return false;
  asked = cost;
  return true;
}

/**
 * Sends the sound and waits for the answer, moving the bar: 3–40 % while uploading,
 * then a paced 40–96 % while the service works.
 * @param {Blob} blob @param {import('./engine.js').Job} job
 */
async function recognise(blob, job) {
  const secs = videoSeconds();
  let ticker = 0;
  const onUp = (/** @type {number} */ p) => {
    if (ticker) return;
    job.prog(...sendProgress(p));
    if (p < 1) return;
    const t0 = performance.now();
    ticker = setInterval(() => {
      job.prog(waitProgress((performance.now() - t0) / 1000, secs), 'ElevenLabs erkennt die Sprache …');
    }, TICK_MS);
  };
  try {
    return await scribe(blob, KS.el()?.key ?? '', job.lang, job.terms, onUp, job.speakers);
  } finally {
    clearInterval(ticker);
  }
}

/** @param {import('./engine.js').Job} job */
async function words(job) {
  // The sound decoded since the video loaded, or still being decoded: the run joins it.
  const blob = await soundFor(job.file, job.cancelled);
  if (!blob || job.cancelled()) throw CANCELLED;
  job.prog(3, 'Ton wird an ElevenLabs gesendet …');
  const answer = await recognise(blob, job);
  // The service has done the work: book it now, whatever the rest of the run brings.
  if (asked) LEDGER.addSpent(asked.eur);
  asked = null;
  costUI();
  credits();
  return fromScribe(answer, job.speakers !== null);
}

/** @type {import('./engine.js').Engine} */
export const cloud = { ready, ask, words, cancel: abortScribe };
