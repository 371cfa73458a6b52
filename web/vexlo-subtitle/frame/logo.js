import { reducedMotion } from './motion.js';

const TOUCH_TURN_MS = 1400;

/**
 * Turns the logo to its sign mark while the mouse is over it and back when it leaves; a
 * touch turns it and, after a moment, back by itself. Nothing is bound with reduced motion.
 * @param {HTMLElement|null} el  the `.ob-logo` link
 */
export function bindLogo(el) {
  if (!el || reducedMotion()) return;
  const c = el.classList;
  /** @type {ReturnType<typeof setTimeout>|undefined} */
  let back;
  el.addEventListener('pointerenter', (ev) => {
    // Touch has its own timed turn below; a lifted finger must not cut it short.
    if (ev.pointerType === 'touch') return;
    c.remove('unspin');
    c.add('spin');
  });
  el.addEventListener('pointerleave', (ev) => {
    if (ev.pointerType === 'touch' || !c.contains('spin')) return;
    c.remove('spin');
    c.add('unspin');
  });
  el.addEventListener('touchstart', () => {
    c.remove('spin', 'unspin');
    c.add('spin');
    clearTimeout(back);
    back = setTimeout(() => {
      c.remove('spin');
      c.add('unspin');
    }, TOUCH_TURN_MS);
  }, { passive: true });
}
