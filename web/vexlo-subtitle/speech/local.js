// The engine on this computer: whisper.cpp in the desktop shell. Free, so it asks nothing;
// a model not yet on disk is fetched first, with the run's progress box; then the shell
// decodes the video's sound itself and recognises it. Nothing leaves the computer but
// the model download.
import { say } from '../frame/status.js';
import { videoFacts } from '../facts.js';
import { fromScribe } from './scribe.js';
import { videoSeconds } from './costUI.js';
import { chosenModel, refreshModels } from './modelPanel.js';
import { asAnswer, modelJobText, runText, timeLeft, workTime } from './models.js';
import { bridge, followJob, MODEL_JOB, RECOGNISE_JOB } from './shellJob.js';
import { CANCELLED } from './engine.js';

const NO_LIST = 'Die Modelle dieses Rechners lassen sich gerade nicht lesen. Bitte die App neu starten.';
const NO_SOUND = 'Das Video hat keinen Ton. Bitte ein Video mit Tonspur wählen.';

/** @type {(() => void)|null} cancels the shell job under way */
let stop = null;

/**
 * A failure whose text is the whole message (a model problem, not the recognition's).
 * @param {string|undefined} text
 */
const whole = (text) => ({ status: 0, msg: text || 'Das Modell ließ sich nicht laden. Bitte noch einmal versuchen.', whole: true });

/**
 * Keeps a started job's cancel for `cancel`; a cancel asked for while the job was starting
 * reaches it at once.
 * @param {import('./engine.js').Job} job
 */
const hold = (job) => (/** @type {() => void} */ fn) => {
  stop = fn;
  if (job.cancelled()) fn();
};

/** @returns {boolean} */
function ready() {
  if (chosenModel().listed) return true;
  say(NO_LIST, 'err');
  return false;
}

/** Nothing to pay and nothing to confirm. @returns {Promise<boolean>} */
const ask = async () => true;

/**
 * Fetches and makes the chosen catalogue model, showing it in the run's progress box.
 * @param {string} id @param {import('./engine.js').Job} job
 */
async function getModel(id, job) {
  job.prog(0, 'Modell wird geladen …');
  const { job: started } = /** @type {{job:string}} */ (await bridge().invoke('local_model_get', { id }));
  const end = await followJob(MODEL_JOB, started, (s) => {
    const done = Number(s.done) || 0, total = Number(s.total) || 0;
    job.prog(total > 0 ? (done / total) * 100 : 0, modelJobText(s.phase === 'convert' ? 'convert' : 'download', done, total));
  }, hold(job));
  stop = null;
  if (end.state === 'cancelled' || job.cancelled()) throw CANCELLED;
  if (end.state !== 'done') throw whole(end.error);
  await refreshModels();
}

/** @param {import('./engine.js').Job} job */
async function words(job) {
  if (videoFacts().peaks?.noSound) throw whole(NO_SOUND);
  // What is on disk now, not when the list was last drawn.
  await refreshModels();
  const { id, model, threads } = chosenModel();
  if (model && !model.installed) await getModel(id, job);
  if (job.cancelled()) throw CANCELLED;
  const { file } = job;
  job.prog(0, 'Erkennung auf diesem Rechner · 0 %');
  const { job: started } = /** @type {{job:string}} */ (await bridge().invoke('local_recognise', {
    file: { name: file.name, size: file.size, modified: file.lastModified },
    model: id,
    language: job.lang ?? null,
    prompt: job.terms.join(', '),
  }));
  const expected = model ? workTime(model, threads, videoSeconds()).secs : 0;
  const t0 = performance.now();
  const end = await followJob(RECOGNISE_JOB, started, (s) => {
    const f = Math.min(1, Math.max(0, Number(s.fraction) || 0));
    job.prog(f * 100, runText(f, timeLeft((performance.now() - t0) / 1000, f, expected)));
  }, hold(job));
  stop = null;
  // The list shows the speed this run measured.
  refreshModels();
  if (end.state === 'cancelled') throw CANCELLED;
  if (end.state !== 'done') throw { status: 0, msg: end.error };
  return fromScribe(asAnswer(end.words));
}

/** Stops the download or the recognition under way; the shell ends it within a second. */
function cancel() {
  stop?.();
}

/** @type {import('./engine.js').Engine} */
export const local = { ready, ask, words, cancel };
