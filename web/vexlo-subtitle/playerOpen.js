// Opening a file in a video element of its own, before it takes the stage: from the
// shell's address where the shell serves the file, else from an object URL, tried again
// while the web view fails or stays silent.
import { fileRecord, playerAddress } from './playerMath.js';

/**
 * How long each try to read a video's metadata may go without any sign of progress,
 * in ms. WebKitGTK reads a whole file before its metadata where that comes last
 * (minutes for a few GB, with progress all along), and sometimes stops without a
 * word or fails once, then gives the metadata on the next try.
 */
const LOAD_TRIES_MS = [10000, 20000, 40000];

/** What metadataWidth gives for a video element that went silent, or that failed. */
export const STALLED = -1;
export const FAILED = -2;

/**
 * Resolves with the picture width once a video element knows its metadata (0 for a
 * file without a picture), FAILED on an error, or STALLED when it has gone `limit` ms
 * without reading on.
 * @param {HTMLVideoElement} v
 * @param {number} limit
 * @returns {Promise<number>}
 */
function metadataWidth(v, limit) {
  return new Promise((resolve) => {
    let timer = setTimeout(() => done(), limit);
    const alive = () => {
      clearTimeout(timer);
      timer = setTimeout(() => done(), limit);
    };
    const done = () => {
      clearTimeout(timer);
      v.removeEventListener('loadedmetadata', done);
      v.removeEventListener('error', done);
      v.removeEventListener('progress', alive);
      resolve(v.error ? FAILED : v.readyState >= HTMLMediaElement.HAVE_METADATA ? v.videoWidth : STALLED);
    };
    v.addEventListener('loadedmetadata', done);
    v.addEventListener('error', done);
    v.addEventListener('progress', alive);
  });
}

/** Stops a video element's loading and lets its media pipeline go. @param {HTMLVideoElement} v */
export function release(v) {
  v.removeAttribute('src');
  v.load();
}

/** Gives up an address a video was read from: an object URL holds the file. @param {string} url */
export function forget(url) {
  if (url.startsWith('blob:')) URL.revokeObjectURL(url);
}

/**
 * Where the web view's player reads a file the shell knows (chosen in its file chooser,
 * dropped onto its window or named on its command line): an address of the shell's that
 * answers by byte ranges, so the web view copies nothing. Null in a browser and for a file
 * the shell does not know.
 * @param {File} file
 * @returns {Promise<string|null>}
 */
async function shellAddress(file) {
  const bridge = globalThis.__shellBridge;
  if (!bridge) return null;
  try {
    return playerAddress(await bridge.invoke('media_url', { file: fileRecord(file) }));
  } catch {
    return null; // not a file the user handed to the shell: read through an object URL
  }
}

/**
 * Opens a file in a new, detached video element, tried again with a new element, a new
 * URL and a longer limit while it fails or stays silent. Metadata without a picture is an
 * answer: another try would only give it again. The element that opens becomes the stage's
 * video, so a file the web view cannot show (a broken file, sound only, or a picture codec
 * it lacks such as HEVC) leaves the previous video, its cues and its buttons exactly as
 * they were, and a file is read once. A new element each time also because WebKitGTK's
 * element, given one blob URL after another, sometimes stops reading a later one. The
 * shell's address is tried first; once it fails, the tries after it read an object URL.
 * A file known to have a picture (the player coming back to it) that opens without one
 * has not been read right: WebKitGTK sometimes gives a fresh element metadata before the
 * picture's caps, and that is tried again like a failure.
 * @param {File} file
 * @param {() => boolean} wanted whether the file is still wanted; a newer load ends the tries
 * @param {boolean} [picture] whether the file is known to have a picture
 * @returns {Promise<{video: HTMLVideoElement|null, url: string, width: number}>} the element
 *   and URL that opened, or null and '' with the last width as metadataWidth gives it
 */
export async function opened(file, wanted, picture = false) {
  let width = FAILED;
  let shell = await shellAddress(file);
  for (const limit of LOAD_TRIES_MS) {
    const url = shell ?? URL.createObjectURL(file);
    const video = document.createElement('video');
    video.playsInline = true;
    video.preload = 'metadata';
    // The shell's address is another origin: its pictures stay readable for the stage's
    // canvases only when fetched as CORS requests, which the shell allows the app.
    if (shell) video.crossOrigin = 'anonymous';
    video.src = url;
    width = await metadataWidth(video, limit);
    if (width > 0) return { video, url, width };
    release(video);
    forget(url);
    if ((width === 0 && !picture) || !wanted()) break;
    if (width === FAILED) shell = null;
  }
  return { video: null, url: '', width };
}
