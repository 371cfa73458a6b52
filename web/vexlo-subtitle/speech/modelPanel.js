/**
 * The model choice of the local engine: tiny, base and small with their size on disk and
 * the time they take for the loaded video here, the model picked from a folder, and
 * "Modell aus Ordner wählen …" with a progress box of its own while the shell makes it.
 */
import { $, showText } from '../dom.js';
import { guarded, pageStore } from '../store/local.js';
import { CUSTOM, modelText, modelNote, modelJobText, sizeText } from './models.js';
import { bridge, followJob, MODEL_JOB } from './shellJob.js';
import { onEngine, engineNow } from './engineChoice.js';
import { videoSeconds } from './costUI.js';
import { onVideoFacts } from '../facts.js';

/** @typedef {import('./models.js').ModelList} ModelList */

export const MODEL_KEY = 'vexlo-subtitle-model';
/** Chosen when nothing was: the size that recognises German well at a fraction of the video's length. */
const DEFAULT_MODEL = 'small';

const store = guarded(pageStore);

/** The shell's list, or null while none has come (or it failed). @type {ModelList|null} */
let list = null;
/** @type {(() => void)|null} the running pick's cancel */
let stopPick = null;
/** The video length the times were last written for. */
let shownSecs = -1;

/** The model of the list with this id, with the custom one shaped like the others. @param {string} id */
function entry(id) {
  if (!list) return null;
  if (id === CUSTOM) {
    const c = list.custom;
    return c ? { id: CUSTOM, label: 'Eigenes Modell: ' + c.name, bytes: c.bytes, installed: true, speed: c.speed ?? null } : null;
  }
  return list.models.find((m) => m.id === id) ?? null;
}

/**
 * The model the next run uses as the shell last listed it, and the threads it runs with.
 * @returns {{id: string, model: import('./models.js').Model|null, threads: number, listed: boolean}}
 *   listed: the shell's list has come; model: null when the chosen one is not on it
 */
export function chosenModel() {
  const id = /** @type {HTMLSelectElement} */ ($('model')).value || store.get(MODEL_KEY) || DEFAULT_MODEL;
  return { id, model: entry(id), threads: list?.threads ?? 1, listed: !!list };
}

/** Writes the options for the list as it stands, keeping the choice. */
function render() {
  const select = /** @type {HTMLSelectElement} */ ($('model'));
  if (!list) return;
  const want = select.value || store.get(MODEL_KEY) || DEFAULT_MODEL;
  const secs = videoSeconds();
  shownSecs = secs;
  const rows = list.models.map((m) => [m.id, modelText(m, list?.threads ?? 1, secs)]);
  const custom = entry(CUSTOM);
  if (custom) rows.push([CUSTOM, modelText(custom, list.threads, secs)]);
  const options = rows.map(([value, text]) => Object.assign(document.createElement('option'), { value, textContent: text }));
  select.replaceChildren(...options);
  select.value = rows.some(([v]) => v === want) ? want : DEFAULT_MODEL;
  const chosen = entry(select.value);
  $('mInfo').textContent = chosen ? modelNote(chosen, secs) : '';
}

/** Asks the shell for its models and shows them; a failure leaves the list as it was. */
export async function refreshModels() {
  try {
    list = /** @type {ModelList} */ (await bridge().invoke('local_models', {}));
    render();
  } catch (e) {
    console.warn('Modelle:', e);
    note(String(e || 'Die Modelle lassen sich nicht lesen.'), 'err');
  }
}

/** @param {string} text @param {'err'|'ok'|''} [kind] */
function note(text, kind = '') {
  const line = $('mMsg');
  line.textContent = text;
  line.className = kind ? 'msg ' + kind : 'msg';
}

/** @param {boolean} on */
function showPick(on) {
  $('mbox').hidden = !on;
  /** @type {HTMLButtonElement} */ ($('pickModel')).disabled = on;
  if (!on) $('mbar').style.width = '0';
}

/** "Modell aus Ordner wählen …": the shell's chooser, then the model made from what was picked. */
async function pick() {
  note('');
  let started;
  try {
    started = /** @type {{job:string}|null} */ (await bridge().invoke('local_model_pick', {}));
  } catch (e) {
    note(String(e), 'err');
    return;
  }
  if (!started) return;
  showPick(true);
  try {
    const end = await followJob(MODEL_JOB, started.job, (s) => {
      const done = Number(s.done) || 0, total = Number(s.total) || 0;
      $('mbar').style.width = (total > 0 ? Math.min(100, (done / total) * 100) : 0) + '%';
      showText($('mtxt'), modelJobText(s.phase === 'download' ? 'download' : 'convert', done, total));
    }, (stop) => { stopPick = stop; });
    if (end.state === 'done') {
      await refreshModels();
      /** @type {HTMLSelectElement} */ ($('model')).value = CUSTOM;
      store.set(MODEL_KEY, CUSTOM);
      const c = list?.custom;
      note(c ? '✓ ' + c.name + ' ist bereit (' + sizeText(c.bytes) + ').' : '✓ Das Modell ist bereit.', 'ok');
    } else if (end.state === 'failed') {
      note(end.error || 'Das Modell ließ sich nicht übernehmen.', 'err');
    } else {
      note('Abgebrochen.');
    }
  } catch (e) {
    note(String(e), 'err');
  } finally {
    stopPick = null;
    showPick(false);
  }
}

/** Binds the model choice; the list is asked for once the local engine is chosen. */
export function bindModels() {
  const select = /** @type {HTMLSelectElement} */ ($('model'));
  select.addEventListener('change', () => {
    store.set(MODEL_KEY, select.value);
    render();
  });
  $('pickModel').addEventListener('click', pick);
  $('mcancel').addEventListener('click', () => stopPick?.());
  // A new video has a new length: the times are written anew (its facts come with every video).
  onVideoFacts(() => { if (videoSeconds() !== shownSecs) render(); });
  onEngine((id) => { if (id === 'local') refreshModels(); });
  if (engineNow() === 'local') refreshModels();
}
