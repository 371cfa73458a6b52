// What the desktop shell tells the page about itself. In a plain browser there
// is no shell: nothing is reported and no notice ever comes.

/**
 * The shell's record of this machine: {platform, version, media}, or null
 * without a shell that reports one.
 * @returns {{platform?: string, version?: string, media?: Record<string, {element: string|null, package: string|null}>|null}|null}
 */
export function shellInfo() {
  const info = globalThis.__shellBridge?.info;
  return info && typeof info === 'object' ? info : null;
}

/**
 * Calls `listener` with every notice the shell pushes to the page.
 * @param {(notice: any) => void} listener
 */
export function onShellNotice(listener) {
  const listen = globalThis.__shellBridge?.listen;
  if (typeof listen === 'function') listen(listener);
}
