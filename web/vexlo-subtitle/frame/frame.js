import { bindLogo } from './logo.js';
import { vexloMagic } from './magic.js';
import { bindSegs } from './seg.js';

/**
 * The page frame's own start-up, run before the application's: the logo, the sparkle of
 * every main button and every segmented switch.
 */
export function initFrame() {
  bindLogo(document.getElementById('logo'));
  for (const b of document.querySelectorAll('.mbtn')) vexloMagic(/** @type {HTMLButtonElement} */ (b));
  bindSegs();
}
