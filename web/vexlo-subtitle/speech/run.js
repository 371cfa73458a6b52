/**
 * The recognition run behind "Untertitel erstellen": the checks every engine shares, the
 * engine's own questions, its words handed over to the work, and the closing message.
 * The list, the timeline and the preview follow the work by themselves.
 */
import { S } from '../state.js';
import { $, showText, passFocus } from '../dom.js';
import { getState, takeHeard } from '../work.js';
import { say } from '../frame/status.js';
import { fmtT } from '../frame/time.js';
import { clean } from '../engine/cues.js';
import { lang, terms, speakerSetting } from './settings.js';
import { doneText, failText } from './outcome.js';
import { cloud } from './cloud.js';
import { local } from './local.js';
import { engineNow } from './engineChoice.js';

/** The engine that hears the next run. @returns {import('./engine.js').Engine} */
const engine = () => (engineNow() === 'local' ? local : cloud);

/**
 * Sets the run's progress bar and text.
 * @param {number} pct  0…100, clamped
 * @param {string} text
 */
export function prog(pct, text) {
  $('tbar').style.width = Math.max(0, Math.min(100, pct)) + '%';
  showText($('ttxt'), text);
}

/** Shows or hides the run's progress; the keyboard goes to its cancel button and back. @param {boolean} on */
function showRun(on) {
  const go = /** @type {HTMLButtonElement} */ ($('go'));
  const box = $('tbox');
  if (on) {
    box.hidden = false;
    passFocus(go, $('tcancel'));
  }
  go.disabled = on || !S.file;
  if (!on) {
    passFocus(box, go);
    box.hidden = true;
    $('tbar').style.width = '0';
  }
}

/**
 * The checks and questions before anything starts.
 * @param {import('./engine.js').Engine} by
 * @returns {Promise<boolean>}
 */
async function ask(by) {
  if (S.busy) { say('Bitte warten, bis der Export fertig ist.', 'err'); return false; }
  if (!S.file) { say('Bitte zuerst ein Video wählen.', 'err'); return false; }
  if (!by.ready()) return false;
  const { cues, edited } = getState();
  if (cues.length && edited && !confirm('Neu erstellen? Deine Korrekturen gehen dabei verloren.')) return false;
  return by.ask();
}

/** One recognition run, from the checks to the closing message. */
async function run() {
  const by = engine();
  const file = S.file;
  if (!(await ask(by)) || !file) return;
  const asked = speakerSetting();
  /** @type {import('./engine.js').Job} */
  const job = {
    file, lang: lang(), terms: terms(), speakers: asked.on ? { count: asked.count } : null, cancelled: () => S.cancelReq, prog,
  };

  S.cancelReq = false;
  showRun(true);
  prog(0, 'Ton wird aus dem Video gelesen …');
  say('');
  const t0 = performance.now();
  try {
    const shaped = await takeHeard('Untertitel erstellt', clean(await by.words(job)));
    const done = getState();
    if (!done.words?.length) {
      say('Im Video wurde keine Sprache erkannt. Stimmt die Sprache links?', 'err');
    } else {
      prog(100, 'Fertig');
      say(doneText(done.cues.length, fmtT((performance.now() - t0) / 1000), shaped.match, shaped.replaced, shaped.hints), 'ok');
    }
  } catch (err) {
    console.error('Erkennung:', err);
    say(...failText(err));
  } finally {
    showRun(false);
  }
}

/** Cancel: the engine stops what it waits for; what it cannot stop is dropped when it ends. */
function cancel() {
  S.cancelReq = true;
  $('ttxt').textContent = 'Wird abgebrochen …';
  engine().cancel();
}

/** Binds the create button and the run's cancel button. */
export function bindRun() {
  $('go').addEventListener('click', async () => {
    if (S.running) return;
    // Covers the questions too, so a second press (by keyboard behind the dialog) starts nothing.
    S.running = true;
    try {
      await run();
    } finally {
      S.running = false;
    }
  });
  $('tcancel').addEventListener('click', cancel);
}
