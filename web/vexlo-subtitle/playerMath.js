// The player's pure rules: which files it takes, where it first stands, and what it
// reads a file from. No DOM, so node tests them as they are.

/** Fallback picture size while no video is loaded. */
export const NO_VIDEO = { w: 16, h: 9 };

/**
 * The first seek after loading: a frame near the start, inside very short clips too.
 * An unknown duration (NaN) gives 0, as a seek to NaN would throw.
 * @param {number} duration
 */
export function firstFrameTime(duration) {
  return duration > 0 ? Math.min(0.1, duration / 2) : 0;
}

/**
 * The file types the preview accepts: a video MIME type or a known video extension.
 * @param {{name:string,type:string}} file
 */
export function isVideoFile(file) {
  return (file.type || '').startsWith('video/') || /\.(mp4|mov|m4v|webm)$/i.test(file.name || '');
}

/**
 * What the shell knows a file the user handed over by: its name, size and time of change,
 * never a path.
 * @param {{name:string, size:number, lastModified:number}} file
 */
export function fileRecord(file) {
  return { name: file.name, size: file.size, modified: file.lastModified };
}

/**
 * The address the player reads from, out of the shell's answer to `media_url`: where the
 * web view's player reads the file, or the file's address on the app's origin. Null for
 * any other answer.
 * @param {unknown} reply
 * @returns {string|null}
 */
export function playerAddress(reply) {
  if (!reply || typeof reply !== 'object') return null;
  const { player, url } = /** @type {{player?: unknown, url?: unknown}} */ (reply);
  const address = typeof player === 'string' && player ? player : url;
  return typeof address === 'string' && /^(https?|vexlo):\/\//.test(address) ? address : null;
}
