/**
 * Makes a drop zone of a label that holds a hidden file input: dropping or choosing hands
 * over one file (the first). The zone checks no file type; the callback does.
 * @param {HTMLElement} el  the label element
 * @param {(file: File) => void} cb
 */
export function vexloDrop(el, cb) {
  if (!el) return;
  const input = /** @type {HTMLInputElement|null} */ (el.querySelector('input[type=file]'));
  el.addEventListener('dragover', (ev) => {
    ev.preventDefault();
    el.classList.add('over');
  });
  el.addEventListener('dragleave', () => el.classList.remove('over'));
  el.addEventListener('drop', (ev) => {
    // Without this the web view would open the dropped file itself and leave the page.
    ev.preventDefault();
    el.classList.remove('over');
    const f = ev.dataTransfer?.files?.[0];
    if (f) cb(f);
  });
  if (input) {
    input.addEventListener('change', () => {
      const f = input.files?.[0];
      // Emptying the input lets the same file be chosen again and reported again.
      input.value = '';
      if (f) cb(f);
    });
  }
}
