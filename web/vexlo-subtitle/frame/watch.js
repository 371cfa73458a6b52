import { sightAfter, watched } from './sight.js';

/** @type {Array<(watched: boolean) => void>} */
const listeners = [];
/** Whether the page is watched now; null until its events are followed. */
let inSight = /** @type {boolean|null} */ (null);

/**
 * Reads the page's sight once and follows its window's focus and its visibility from then on.
 * @returns {boolean} whether it is watched now
 */
function follow() {
  const hidden = () => document.visibilityState === 'hidden';
  /** @type {import('./sight.js').Sight} */
  let sight = { shown: !hidden(), focused: !hidden() && document.hasFocus() };
  /** @param {Event} e */
  const update = (e) => {
    // Elements' own focus and blur do not bubble to the window; only the window's count.
    if (e.type !== 'visibilitychange' && e.target !== window) return;
    sight = sightAfter(sight, /** @type {'focus'|'blur'|'visibilitychange'} */ (e.type), hidden());
    if (watched(sight) === inSight) return;
    inSight = watched(sight);
    for (const listener of listeners) listener(inSight);
  };
  window.addEventListener('focus', update);
  window.addEventListener('blur', update);
  document.addEventListener('visibilitychange', update);
  return watched(sight);
}

/**
 * Tells `listener` whenever the page comes into sight or goes out of it (its window
 * focused and the page shown, or not), and returns whether it is in sight now.
 * @param {(watched: boolean) => void} listener
 * @returns {boolean}
 */
export function onWatched(listener) {
  if (inSight === null) inSight = follow();
  listeners.push(listener);
  return inSight;
}
