/**
 * Shows one message in the page's status line; it stays until the next call.
 * @param {string} text  an empty text clears the line
 * @param {'err'|'ok'|''} [kind]  error or success look; none (or '') for a neutral line
 */
export function say(text, kind) {
  const el = document.getElementById('msg');
  if (!el) return;
  el.textContent = text || '';
  el.className = kind ? 'msg ' + kind : 'msg';
}
