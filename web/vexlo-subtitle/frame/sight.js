// Whether anyone may be looking at the page: it is shown (not hidden, not in a minimised
// window) and its window has the focus. Pure: the page's events come in as data.

/** @typedef {{shown: boolean, focused: boolean}} Sight */

/**
 * @param {Sight} sight
 * @returns {boolean} whether animations should run
 */
export function watched(sight) {
  return sight.shown && sight.focused;
}

/**
 * The sight after one of the page's events: `focus` and `blur` of the window, or a
 * change of the document's visibility (`hidden` tells which way it went). A hidden page
 * has no focus either, whatever order the engine reports the two in.
 * @param {Sight} sight
 * @param {'focus'|'blur'|'visibilitychange'} type
 * @param {boolean} hidden the document's visibility now
 * @returns {Sight}
 */
export function sightAfter(sight, type, hidden) {
  if (hidden) return { shown: false, focused: false };
  if (type === 'focus') return { shown: true, focused: true };
  if (type === 'blur') return { shown: true, focused: false };
  return { shown: true, focused: sight.focused };
}
