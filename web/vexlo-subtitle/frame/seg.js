// Segmented switches: a `.seg` container with an id, holding buttons that carry `data-v`.

/** @param {Element} box @param {Element|null} chosen */
function mark(box, chosen) {
  for (const b of box.querySelectorAll('button')) {
    const on = b === chosen;
    b.classList.toggle('on', on);
    b.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
}

/**
 * The value of the switch's button that is on.
 * @param {string} id
 * @returns {string|null} null when no button is on (or there is no such switch)
 */
export function segVal(id) {
  const on = document.getElementById(id)?.querySelector('button.on');
  return on ? on.getAttribute('data-v') : null;
}

/**
 * Turns on the button with the value and all others off, without firing "change".
 * A value that no button has leaves none on.
 * @param {string} id
 * @param {string} value
 */
export function segSet(id, value) {
  const box = document.getElementById(id);
  if (!box) return;
  const want = String(value);
  let chosen = null;
  for (const b of box.querySelectorAll('button')) if (b.getAttribute('data-v') === want) { chosen = b; break; }
  mark(box, chosen);
}

/**
 * Binds every `.seg` container under root once. A click on a button turns it on and fires
 * "change" on the container with the value as detail, also when it was on already, so a
 * repeated click repeats the switch's action.
 * @param {ParentNode} [root]
 */
export function bindSegs(root = document) {
  for (const box of root.querySelectorAll('.seg')) {
    if (box.hasAttribute('data-bound')) continue;
    box.setAttribute('data-bound', '');
    box.addEventListener('click', (ev) => {
      const b = /** @type {Element} */ (ev.target).closest('button');
      if (!b || !box.contains(b)) return;
      mark(box, b);
      box.dispatchEvent(new CustomEvent('change', { detail: b.getAttribute('data-v') }));
    });
  }
}
