/** How long the temporary link stays in the document after its click. */
const LINK_MS = 1000;
/** The object address outlives the link so that a slow download start can still read it. */
const URL_MS = 60000;

/**
 * Hands a finished file to the web view's download facility under the given name, through a
 * temporary link that is clicked at once and removed a second later.
 * @param {Blob} blob
 * @param {string} name  the suggested file name
 */
export function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  setTimeout(() => a.remove(), LINK_MS);
  setTimeout(() => URL.revokeObjectURL(url), URL_MS);
}
