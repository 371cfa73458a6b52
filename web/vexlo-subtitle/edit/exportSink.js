// Where the exported video is written while it is made. The muxer writes pieces at
// byte positions; a sink takes them without ever holding the whole file in the page:
// in the desktop shell straight into the Downloads folder, in a browser into the
// origin-private file system, and only where neither exists into memory.

/**
 * Largest piece sent over the shell bridge in one call (Base64 makes it 4/3 larger).
 * Each piece's Base64 text stays in the web view until its collector runs: pieces of
 * 4 MiB held a 10-minute export about 150 MiB higher than pieces of 1 MiB, at the same speed.
 */
export const PIECE = 1 << 20;
/** Pieces that may wait for the disk before the muxer is held back. */
const QUEUE = 2;
/** Names of export files in the origin-private file system start with this. */
const OPFS_PREFIX = 'vexlo-export-';
/** Export files of earlier page lives older than this are left-overs (a closed tab, a crash). */
const OPFS_STALE_MS = 3600 * 1000;

/**
 * @typedef {import('../../vendor/mediabunny.js').StreamTargetChunk} Write the muxer's piece at its byte position
 * @typedef {{name:string, size:number, file:Blob|null, drop():Promise<void>}} Saved
 *   name: the file's final name; file: the finished file where the page holds a
 *   handle to it (browsers), null where it is already in the Downloads folder (shell);
 *   drop: frees the page's copy once it is no longer offered
 * @typedef {{kind:'shell'|'opfs'|'memory', writable:WritableStream<Write>,
 *   finish():Promise<Saved>, abort():Promise<void>}} Sink
 */

/** @typedef {Pick<ShellBridge, 'invoke'>} Bridge the shell's bridge, as far as a sink uses it */

const SINK_ERROR = 'SinkError';
const STOPPED = 'stopped';

/**
 * An error of a file that cannot be written; its message is the user's to read.
 * @param {string} text
 */
export function sinkError(text) {
  const e = new Error(text);
  e.name = SINK_ERROR;
  return e;
}

/**
 * An export the shell's media process ended (it crashed or stalled); its message says
 * what happened to which file and what to do, whole.
 * @param {string} text
 */
export function stoppedError(text) {
  const e = sinkError(text);
  e.cause = STOPPED;
  return e;
}

/**
 * @param {unknown} e
 * @returns {e is Error}
 */
export const isStopped = (e) => e instanceof Error && e.cause === STOPPED;

/**
 * Whether an error is a file that could not be written (not a fault of the export).
 * @param {unknown} e
 * @returns {e is Error}
 */
export const isSinkError = (e) => e instanceof Error && e.name === SINK_ERROR;

const kept = () => Promise.resolve();

/**
 * Base64 of bytes, by the engine's own encoder.
 * @param {Uint8Array<ArrayBuffer>} bytes
 * @returns {Promise<string>}
 */
export function toBase64(bytes) {
  // Uint8Array.prototype.toBase64 is newer than the DOM types this page is checked with.
  const native = /** @type {{toBase64?: () => string}} */ (/** @type {unknown} */ (bytes)).toBase64;
  if (typeof native === 'function') return Promise.resolve(native.call(bytes));
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => {
      const url = /** @type {string} */ (r.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    r.onerror = () => reject(r.error);
    r.readAsDataURL(new Blob([bytes]));
  });
}

const queued = () => new CountQueuingStrategy({ highWaterMark: QUEUE });

/**
 * The shell's streamed download file; null when this shell has no such command.
 * @param {string} name
 * @param {Bridge} bridge
 * @returns {Promise<Sink|null>}
 */
async function shellSink(name, bridge) {
  let opened;
  try {
    opened = await bridge.invoke('download_open', { name });
  } catch (e) {
    if (/^unbekannter befehl/i.test(String(e))) return null;
    throw sinkError(String(e));
  }
  const { id } = /** @type {{id:string}} */ (opened);
  /** @param {string} cmd @param {object} args */
  const call = (cmd, args) => bridge.invoke(cmd, args).catch((e) => { throw sinkError(String(e)); });
  const writable = new WritableStream({
    async write({ data, position }) {
      for (let at = 0; at < data.length; at += PIECE) {
        const piece = data.subarray(at, at + PIECE);
        await call('download_write', { id, at: position + at, data: await toBase64(piece) });
      }
    },
  }, queued());
  return {
    kind: 'shell',
    writable,
    async finish() {
      const done = /** @type {{name:string, size:number}} */ (await call('download_close', { id }));
      return { name: done.name, size: done.size, file: null, drop: kept };
    },
    async abort() {
      await writable.abort().catch(() => {});
      await bridge.invoke('download_abort', { id }).catch((e) => console.warn('export: abort', e));
    },
  };
}

/**
 * A file in the origin-private file system; null where the engine has none.
 * @param {string} name the name the finished file is offered under
 * @param {string} type
 * @returns {Promise<Sink|null>}
 */
async function opfsSink(name, type) {
  if (typeof navigator === 'undefined' || !navigator.storage?.getDirectory) return null;
  let dir, handle, writable;
  const tmp = OPFS_PREFIX + Date.now() + '-' + Math.random().toString(36).slice(2);
  try {
    dir = await navigator.storage.getDirectory();
    handle = await dir.getFileHandle(tmp, { create: true });
    if (typeof handle.createWritable !== 'function') {
      await dir.removeEntry(tmp).catch(() => {});
      return null;
    }
    writable = await handle.createWritable();
  } catch (e) {
    console.warn('export: no private file system', e);
    if (dir && handle) await dir.removeEntry(tmp).catch(() => {});
    return null;
  }
  return {
    kind: 'opfs',
    writable,
    async finish() {
      const file = await handle.getFile();
      const drop = () => dir.removeEntry(tmp).catch(() => {});
      return { name, size: file.size, file: new File([file], name, { type }), drop };
    },
    async abort() {
      await writable.abort().catch(() => {});
      await dir.removeEntry(tmp).catch(() => {});
    },
  };
}

/**
 * The whole file in memory: only where no file system can be written.
 * @param {string} name
 * @param {string} type
 * @returns {Sink}
 */
function memorySink(name, type) {
  /** @type {Array<[number, Uint8Array]>} */
  let writes = [];
  let end = 0;
  const writable = new WritableStream({
    write({ data, position }) {
      writes.push([position, data]);
      end = Math.max(end, position + data.length);
    },
  });
  return {
    kind: 'memory',
    writable,
    async finish() {
      const out = new Uint8Array(end);
      for (const [at, data] of writes) out.set(data, at);
      writes = [];
      return { name, size: end, file: new File([out], name, { type }), drop: kept };
    },
    async abort() {
      await writable.abort().catch(() => {});
      writes = [];
    },
  };
}

/**
 * The best place this engine offers for an export file.
 * @param {string} name suggested file name
 * @param {string} type MIME type of the file
 * @param {Bridge|undefined} bridge the shell's, where there is one
 * @returns {Promise<Sink>}
 */
export async function openSink(name, type, bridge) {
  return (bridge && (await shellSink(name, bridge))) || (await opfsSink(name, type)) || memorySink(name, type);
}

/** Removes export files that earlier page lives left in the origin-private file system. */
export async function dropOldExports() {
  if (typeof navigator === 'undefined' || !navigator.storage?.getDirectory) return;
  try {
    const dir = await navigator.storage.getDirectory();
    for await (const [entry, handle] of dir.entries()) {
      if (!entry.startsWith(OPFS_PREFIX) || handle.kind !== 'file') continue;
      const file = await handle.getFile();
      if (Date.now() - file.lastModified > OPFS_STALE_MS) await dir.removeEntry(entry);
    }
  } catch (e) {
    console.warn('export: old files not removed', e);
  }
}
