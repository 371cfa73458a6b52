/**
 * The page element with this id. The ids the page code asks for are all in index.html,
 * so a missing one is a fault of the page: it fails here, at the call, with its name.
 * @param {string} id
 * @returns {HTMLElement}
 */
export function $(id) {
  const el = document.getElementById(id);
  if (!el) throw new Error(`The page has no element #${id}`);
  return el;
}
