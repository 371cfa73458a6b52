// What the desktop shell tells the page about itself. In a plain browser there
// is no shell: nothing is reported and no notice ever comes.

/**
 * Which media elements this machine has: per need (e.g. `h264Encoder`), the element
 * found and the package that brings it.
 * @typedef {Record<string, {element: string|null, package: string|null}>} MediaReport
 */

/**
 * The shell's record of this machine; `videoExport`: the shell makes the burned-in export itself;
 * `soundDecode`: it decodes the sound of a file it was handed; `localEngine`: it recognises
 * speech itself (whisper.cpp).
 * @typedef {{platform?: string, version?: string, media?: MediaReport|null, videoExport?: boolean,
 *   soundDecode?: boolean, localEngine?: boolean}} ShellInfo
 */

/**
 * A notice the shell pushes on its own: `reloaded` after its view crashed, `download`
 * when a download ended (`ok`, the `name` asked for, the name it was `savedAs`, or why not).
 * @typedef {{kind?: string, name?: string, ok?: boolean, savedAs?: string, reason?: string}} ShellNotice
 */

/**
 * The shell's record of this machine, or null without a shell that reports one.
 * @returns {ShellInfo|null}
 */
export function shellInfo() {
  const info = globalThis.__shellBridge?.info;
  return info && typeof info === 'object' ? info : null;
}

/**
 * Calls `listener` with every notice the shell pushes to the page.
 * @param {(notice: ShellNotice) => void} listener
 */
export function onShellNotice(listener) {
  const listen = globalThis.__shellBridge?.listen;
  if (typeof listen === 'function') listen(listener);
}
