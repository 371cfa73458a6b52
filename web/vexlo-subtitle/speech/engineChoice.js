/**
 * Which engine hears the next run: the ElevenLabs service or the engine on this computer.
 * The choice is kept under `vexlo-subtitle-engine`; without one, a user with an ElevenLabs
 * key keeps ElevenLabs and everyone else starts with this computer, where it can run.
 */
import { guarded, pageStore } from '../store/local.js';

/** @typedef {'cloud'|'local'} EngineId */

export const ENGINE_KEY = 'vexlo-subtitle-engine';

/**
 * The engine to show as chosen.
 * @param {string|null} stored  the kept choice, if any
 * @param {boolean} hasKey  an ElevenLabs key is stored
 * @param {boolean} localOk  this computer can recognise (the desktop app with its engine)
 * @returns {EngineId}
 */
export function pickEngine(stored, hasKey, localOk) {
  if (stored === 'local' && localOk) return 'local';
  if (stored === 'cloud') return 'cloud';
  return localOk && !hasKey ? 'local' : 'cloud';
}

const store = guarded(pageStore);

/** @type {EngineId} */
let current = 'cloud';
/** @type {Set<(id: EngineId) => void>} */
const listeners = new Set();

/** The engine chosen now. @returns {EngineId} */
export const engineNow = () => current;

/** The kept choice, or null. @returns {string|null} */
export const storedEngine = () => store.get(ENGINE_KEY);

/**
 * Makes `id` the choice; `keep` stores it (a choice the user made, not the default).
 * @param {EngineId} id
 * @param {boolean} [keep]
 */
export function setEngine(id, keep = false) {
  current = id;
  if (keep) store.set(ENGINE_KEY, id);
  for (const fn of listeners) fn(id);
}

/**
 * Calls fn whenever the choice changes.
 * @param {(id: EngineId) => void} fn
 */
export function onEngine(fn) {
  listeners.add(fn);
}
