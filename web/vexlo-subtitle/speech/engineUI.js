/**
 * The engine switch `engine` in the "Erkennung" section: ElevenLabs with its key panel, or
 * this computer with its model choice. In a browser, and in a build without the local
 * engine, "Auf diesem Rechner" stays unavailable and its hint says why.
 */
import { $ } from '../dom.js';
import { segSet } from '../frame/seg.js';
import { shellInfo } from '../frame/shell.js';
import { KS } from './keys.js';
import { pickEngine, setEngine, storedEngine, onEngine } from './engineChoice.js';

const NEEDS_APP = 'Auf diesem Rechner: nur in der Desktop-App von Vexlo Subtitle. Dort ist die Erkennung kostenlos, und der Ton verlässt den Rechner nicht.';
const NOT_BUILT = 'Auf diesem Rechner: in dieser Version der App nicht eingebaut.';

/** Whether this computer can recognise: the desktop app with its engine. */
export const localOk = () => shellInfo()?.localEngine === true;

/** @param {import('./engineChoice.js').EngineId} id */
function show(id) {
  segSet('engine', id);
  $('cloudBox').hidden = id !== 'cloud';
  $('localBox').hidden = id !== 'local';
}

/** Binds the switch and shows the engine chosen before (or the default). */
export function bindEngine() {
  const local = /** @type {HTMLButtonElement} */ ($('engine').querySelector('button[data-v="local"]'));
  if (!localOk()) {
    local.disabled = true;
    $('eHintLocal').textContent = shellInfo() ? NOT_BUILT : NEEDS_APP;
  }
  onEngine(show);
  $('engine').addEventListener('change', (e) => {
    const v = /** @type {CustomEvent} */ (e).detail;
    setEngine(v === 'local' ? 'local' : 'cloud', true);
  });
  setEngine(pickEngine(storedEngine(), !!KS.el(), localOk()));
}
